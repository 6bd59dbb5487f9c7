#pragma once
// The PIX charge at the counter: the QR code the customer scans, the amount, a
// countdown and "Cancelar". The provider is asked off the interface thread;
// the window never waits on it. Without a provider, the shop's static code and a
// confirmation by hand.
#include "pix/pix_charges.h"
#include "pix/pix_settings.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mercalo {

struct UiContext;

class TF_pix_cobranca : public QDialog {
    Q_OBJECT
public:
    explicit TF_pix_cobranca(UiContext& ctx, QWidget* parent = nullptr);

    /// Charges `valor` for the sale `codigoVenda` (the settings of the session's company).
    void iniciar(const QString& codigoVenda, double valor);
    /// How often the provider is asked whether the charge was paid.
    void setIntervaloConsulta(int ms) { intervalo_ = ms; }

    const QString& txid() const { return cob_.txid; }
    bool estatico() const { return !config_.hasPsp(); }
    /// The payload on screen ("Pix Copia e Cola").
    const QString& payload() const { return payload_; }

    /// "Cancelar" (also Esc and closing the window): removes the charge at the provider.
    void cancelar();

signals:
    /// Paid: close the sale with this charge.
    void pago(const QString& txid);
    /// Static code: the cashier saw the payment arrive.
    void confirmadoManual();
    /// Cancelled, expired or failed: the sale stays open for another payment.
    void encerrada();

protected:
    void reject() override;

private:
    void mostrarCodigo(const QString& payload);
    void consultar();
    void aoResponder(const pix::EstadoPsp& e, const pix::PspResult& erro);
    void tique();
    void terminarPago();
    void terminar(const QString& mensagem);

    UiContext& ctx_;
    pix::PixConfig config_;
    std::shared_ptr<pix::PspClient> psp_;
    pix::Cobranca cob_;
    QString payload_;
    int intervalo_ = 2000;
    int segundos_ = 0;
    bool ocupado_ = false; // a provider call is under way
    bool cancelando_ = false;
    bool terminada_ = false;
    QElapsedTimer relogio_;
    QTimer consulta_;
    QTimer contagem_;

    QLabel* lbl_qrcode;
    QLabel* lbl_valor;
    QLabel* lbl_tempo;
    QLabel* lbl_situacao;
    QLineEdit* edt_copia_cola;
    QPushButton* btn_confirmar;
    QPushButton* btn_cancelar;
};

/// Looks at the provider for Pix received for charges left open or cancelled and attaches
/// them (off the interface thread; messages through the dialogs). Nothing without a provider.
void conciliarPix(UiContext& ctx, QObject* owner);

} // namespace mercalo
