#pragma once
// NFC-e settings of this workstation: environment, series, CSC, certificate.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace mercalo {

struct UiContext;

class TfrmConfNFCe : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConfNFCe(UiContext& ctx, QWidget* parent = nullptr);

    QComboBox* cbDocumentoFiscal; // the company's choice: SAT or NFC-e
    QComboBox* cbAmbiente;
    QSpinBox* edtSerie;
    QLineEdit *edtIdCSC, *edtCSC;
    QLineEdit *edtCertificado, *edtSenhaCertificado;
    QPushButton *btnCertificado, *btnTestar;
    QLabel* lblCertificado;
    QLineEdit *edtUF, *edtIE, *edtCodMunicipio, *edtNumero;
    QComboBox* cbCRT;                       // the company's regime (empresa.emp_crt)
    QLineEdit *edtCstIbsCbs, *edtClassTrib; // the company's IBS/CBS defaults
    QTableWidget* gridAliquotas;            // IBS/CBS rates by start date
    QPushButton *btnAddAliquota, *btnDelAliquota;
    QLineEdit *edtRespCNPJ, *edtRespContato, *edtRespEmail, *edtRespFone;
    QLineEdit *edtURLQRCode, *edtURLConsulta;
    QPushButton *btnGravar, *btnCancelar;

public slots:
    void escolherCertificado();
    /// Loads the certificate typed and shows its holder and expiry; warns when it is near.
    void testar();
    void gravar();

private:
    void carregar();
    UiContext& ctx_;
};

} // namespace mercalo
