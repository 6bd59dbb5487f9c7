#pragma once
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace mercalo {

struct UiContext;

/// The company's alteration code, embedded in the main window.
class TF_cod_alteracao : public QWidget {
    Q_OBJECT
public:
    explicit TF_cod_alteracao(UiContext& ctx, QWidget* parent = nullptr);

    QLineEdit* edtCodigo;
    QPushButton* btnSalvar;
    QPushButton* btnFechar;

protected:
    void showEvent(QShowEvent* event) override;

private:
    UiContext& ctx_;
};

} // namespace mercalo
