#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mercalo {

struct UiContext;

/// "Código do Supervisor": the maintenance operator sets the installation's
/// supervisor code (11 digits, typed twice); it is stored protected.
class TF_codigo_supervisor : public QDialog {
    Q_OBJECT
public:
    explicit TF_codigo_supervisor(UiContext& ctx, QWidget* parent = nullptr);

    QLineEdit* edtCodigo;
    QLineEdit* edtConfirma;
    QPushButton* btnSalvar;
    QLabel* lblSituacao;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void salvar();

    UiContext& ctx_;
};

} // namespace mercalo
