#pragma once
// "Configurar SAT": every setting of the SAT settings file and the device commands.
#include "fiscal/cfe_venda.h"
#include "fiscal/sat_library.h"

#include <QMainWindow>
#include <QStringList>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace mercalo {

struct UiContext;

class TF_SAT : public QMainWindow {
    Q_OBJECT
public:
    /// `settingsPath` empty: the file named after the executable.
    explicit TF_SAT(UiContext& ctx, QWidget* parent = nullptr, QString settingsPath = {});
    ~TF_SAT() override;

    QString settingsPath() const { return path_; }
    fiscal::SatLibrary& device() { return sat_; }
    /// Folder of the extract templates; empty: the usual template lookup.
    void setReportsDir(const QString& dir) { reportsDir_ = dir; }
    /// The sale "Gerar Venda" builds and whose ped_NF "Enviar Venda" records;
    /// the items are read from the database when the sale data is built.
    void setVenda(const QString& codigoVenda, const fiscal::CfeVendaInput& dados);

public slots:
    void lerParams();
    void salvarParams();
    void inicializar();
    void ativarSAT();
    void bloquearSAT();
    void desbloquearSAT();
    void trocarCodigoAtivacao();
    void consultarSAT();
    void consultarStatusOperacional();
    void consultarNumeroSessao();
    void extrairLogs();
    void comunicarCertificado();
    void associarAssinatura();
    void atualizarSoftware();
    void testeFimAFim();
    void gerarXmlRede();
    void configurarRede();
    void lerXmlRede();
    void carregarXml();
    void validarXmlGerado();
    void limpar();
    void gerarVenda();
    void enviarVenda();
    void imprimirExtratoVenda();
    void imprimirExtratoVendaResumido();
    void gerarXmlCancelamento();
    void enviarCancelamento();
    void imprimirExtratoCancelamento();

private:
    struct Setting;
    void build();
    void addMenu();
    void updateRede();
    /// The network settings as the device takes them; `mascarar` hides the passwords for display.
    QString redeXml(bool mascarar) const;
    /// Reads a CF-e file chosen by the operator, refusing huge, broken or hostile ones (message shown).
    std::optional<QString> lerArquivoCFe(const QString& titulo);
    void imprimir(const QString& xml, bool cancelamento, const QString& modelo);
    fiscal::CfeEmitente emitente() const;
    void log(const QString& line);
    void showAnswer(const fiscal::SatAnswer& a);
    bool ensureLinked();
    template <typename F> void command(F&& f);
    QWidget* control(const QString& name) const;
    QString text(const QString& name) const;

    UiContext& ctx_;
    QString path_;
    QString reportsDir_;
    QString codigoVenda_;
    fiscal::CfeVendaInput venda_;
    fiscal::SatLibrary sat_;
    std::vector<Setting> settings_;
    QTabWidget* config_ = nullptr;
    QTabWidget* results_ = nullptr;
    QPushButton* bInicializar_ = nullptr;
    QPushButton* btSalvarParams_ = nullptr;
    QPlainTextEdit* mLog_ = nullptr;
    QPlainTextEdit* mVendaEnviar_ = nullptr;
    QPlainTextEdit* mRecebido_ = nullptr;
    QPlainTextEdit* mCancelamentoEnviar_ = nullptr;
    QPlainTextEdit* mRede_ = nullptr;
    QLabel* panelSessao_ = nullptr;
    QLabel* panelCodigo_ = nullptr;
};

} // namespace mercalo
