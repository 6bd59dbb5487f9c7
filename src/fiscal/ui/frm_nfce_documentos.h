#pragma once
// The company's issued NFC-e: list by period and status, cancel, resend,
// void unused numbers, read the stored XML and ask the service's status.
#include <QDialog>
#include <QPointer>

#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;

namespace mercalo {

struct UiContext;
namespace nfce {
class NfceSender;
}

class TfrmNfceDocumentos : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNfceDocumentos(UiContext& ctx, QWidget* parent = nullptr);

    QDateEdit *edtDataInicial, *edtDataFinal;
    QComboBox* cbStatus;
    QPushButton* btnListar;
    QTableView* gridDocumentos;
    QPushButton *btnCancelarNFCe, *btnReenviar, *btnVerXml, *btnConsultarServico, *btnFechar;
    QSpinBox *edtSerieInut, *edtNumeroInicial, *edtNumeroFinal;
    QLineEdit* edtJustificativaInut;
    QLabel* lblLacunas;
    QPushButton* btnInutilizar;

    /// The id of the selected document, 0 when none.
    int documentoAtual() const;
    /// The open XML viewer, if any.
    QPlainTextEdit* xmlViewer() const;

public slots:
    void listar();
    void cancelar();
    void reenviar();
    void verXml();
    void consultarServico();
    void inutilizar();
    /// Fills the void's range with the first gap of the series.
    void buscarLacunas();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Runs `acao` with a sender built from the NFC-e settings, under the busy
    /// cursor; false (with the problem shown) when the settings cannot be used.
    bool comEmissor(const std::function<void(nfce::NfceSender&)>& acao);
    QString statusAtual() const;
    void atualizarBotoes();
    UiContext& ctx_;
    QStandardItemModel* model_;
    QPointer<QDialog> xmlView_; // null again once the viewer closes
};

} // namespace mercalo
