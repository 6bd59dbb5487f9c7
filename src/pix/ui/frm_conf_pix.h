#pragma once
// The company's PIX settings: payment provider, client certificate, the shop's key.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace mercalo {

struct UiContext;

class TfrmConfPix : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConfPix(UiContext& ctx, QWidget* parent = nullptr);

    QLineEdit *edtURLBase, *edtURLToken, *edtClientId, *edtClientSecret;
    QLineEdit *edtCertificado, *edtSenhaCertificado, *edtCA;
    QLineEdit *edtChave, *edtNome, *edtCidade;
    QSpinBox* edtExpiracao; // seconds a charge stays payable
    QPushButton *btnCertificado, *btnTestar, *btnGravar, *btnCancelar;
    QLabel* lblTeste;

public slots:
    void escolherCertificado();
    /// Checks the static code and obtains a token; says what works.
    void testar();
    void gravar();

private:
    void carregar();
    UiContext& ctx_;
};

} // namespace mercalo
