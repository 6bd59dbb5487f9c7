#pragma once
// "Contas a Pagar": searches instalments with filters and a summary, creates,
// alters and cancels accounts, settles instalments, files their documents and
// prints the report.
#include "finance/contas_pagar.h"
#include "finance/ui/frm_baixar_parcela.h"

#include <QComboBox>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;

namespace mercalo {

struct UiContext;
class Dm;
namespace print {
class PreparedReport;
}

/// An editable list of names with their ids, refilled from the database each
/// time it takes the focus (previous items kept when the query returns none).
class IdComboBox : public QComboBox {
    Q_OBJECT
public:
    IdComboBox(Dm& dm, std::function<contas::Opcoes()> carregar, QWidget* parent = nullptr);
    /// The id of the chosen item; 0 when the text is empty.
    int id() const { return id_; }
    /// Chooses the item of `id`; an id the list does not hold is kept as an
    /// item of its own, shown as `nome` (or its code when `nome` is empty).
    void setId(int id, const QString& nome = QString());
    void refill();
    /// Empties the text and the id.
    void limpar();

protected:
    void focusInEvent(QFocusEvent* e) override;

private:
    Dm& dm_;
    std::function<contas::Opcoes()> carregar_;
    int id_ = 0;
    int guardadoId_ = 0;
    QString guardadoNome_;
};

class TF_contas_pagar : public QWidget {
    Q_OBJECT
public:
    explicit TF_contas_pagar(UiContext& ctx, QWidget* parent = nullptr);

    /// Action in progress: "Salvar" (new account) or "Alterar".
    QString Acao;
    /// The account on the registration page (0 = none).
    int CONTA = 0;

    /// Queues a search; it runs after the triggering event, in order.
    void pesquisar();
    /// The search itself, at once.
    void executarPesquisa();
    void novaConta();
    void alterar();
    void salvar();
    void excluir();
    void baixarParcela();
    void limparFiltros();
    void enviarDocumento(QChar tipo);
    void abrirDocumento(QChar tipo);
    void configurarDiretorio();
    void relatorio();
    /// The report over the current search result.
    print::PreparedReport prepararRelatorio(const QString& templatePath);

    QMenu* popupMenu() const { return menu_; }
    /// The settlement dialog while it is open.
    TfrmBaixarParcela* dialogoBaixa() const { return baixa_; }
    /// Rows of the last search.
    const QList<QVariantMap>& resultado() const { return rows_; }

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildPesquisa(QWidget* page);
    void buildCadastro(QWidget* page);
    void listarParcelas();
    int detalheAtual() const;
    int contaAtual() const;
    bool checar(bool ok, const QString& msg, QWidget* focus);
    bool gerarParcelas(const contas::Conta& conta);

    UiContext& ctx_;
    bool shown_ = false;
    QList<QVariantMap> rows_;
    QString resumo_;
    QPointer<TfrmBaixarParcela> baixa_;

    QTabWidget* tabs_;
    QDateEdit* dtp_data_ini_;
    QDateEdit* dtp_data_fim_;
    IdComboBox* cbBusca_Unidade_;
    IdComboBox* cbBusca_CentroCusto_;
    QComboBox* edt_status_;
    QRadioButton* rgCodigo_;
    QRadioButton* rgDescricao_;
    QRadioButton* rgFornecedor_;
    QLineEdit* edt_pesquisa_;
    QPushButton* btn_pesquisar_;
    QPushButton* btn_cadastrar_novo_;
    QPushButton* btn_alterar_;
    QPushButton* cxButton2_;
    QPushButton* btnCancelar_;
    QPushButton* btnFechar_;
    QTableView* cxGrid1_;
    QStandardItemModel* model_;
    QLabel* lblResumoValores_;
    QMenu* menu_;

    IdComboBox* cbUnidade_;
    IdComboBox* cbCentroCusto_;
    IdComboBox* cbFornecedores_;
    QLineEdit* edtDescricao_;
    QLineEdit* edtValorTotal_;
    QDateEdit* dtpDataEmissao_;
    QLineEdit* edtQtdParcelas_;
    QDateEdit* dtpDataVencimento_;
    QPushButton* btnVoltar_;
    QPushButton* btn_salvar_;
    QPushButton* btn_cancelar_;
    QPushButton* btn_excluir_;
    QPushButton* btn_baixar_parcelas_;
    QTableView* DBGrid12_;
    QStandardItemModel* parcelasModel_;
    QList<QVariantMap> parcelas_;
    QProgressBar* gauge_;
};

} // namespace mercalo
