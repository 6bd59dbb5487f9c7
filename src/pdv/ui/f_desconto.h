#pragma once
#include <QDialog>

class QPushButton;
class QSpinBox;

namespace mercalo {

struct UiContext;

/// "Desconto": a whole percentage spread over every item of the open sale
/// (the sale code comes from saleChangeState(ctx).codigoVenda).
class TF_desconto : public QDialog {
    Q_OBJECT
public:
    explicit TF_desconto(UiContext& ctx, QWidget* parent = nullptr);

    QSpinBox* txt_desconto;
    QPushButton* btn_desconto;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void aplicar();

    UiContext& ctx_;
};

} // namespace mercalo
