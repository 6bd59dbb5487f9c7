#pragma once
// "Tela de PDV": the counter. One open sale at a time, items by scanner,
// typed code, product picker or miscellaneous value; the list and totals are
// re-read from the database after every change.
#include "pdv/conf_pdv.h"
#include "pdv/drawer_key.h"
#include "pdv/fiscal_sequence.h"
#include "pdv/payment.h"
#include "pdv/sale_alteration.h"
#include "pdv/sale_entry.h"

#include <QHash>
#include <QKeySequence>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTableView;
class QTimer;

namespace mercalo {

struct UiContext;
class CurrencyEdit;
namespace pdv {
struct ClosingInput;
}
class SaleChangeActions;
class ScreenReportOutput;
class SaleListModel;

class TF_pdv : public QWidget, public pdv::SaleAlterationTarget {
    Q_OBJECT
public:
    explicit TF_pdv(UiContext& ctx, QWidget* parent = nullptr);
    ~TF_pdv() override;

    // State other screens read and set.
    QString CODIGO_VENDA;
    QString ACAO;
    double TOTAL_PEDIDO = 0;
    double TOTAL_PEDIDO_PRAZO = 0;
    int Seq_Item = 0;
    QString VENDA_DESCONTO = QStringLiteral("N");
    double VALOR_DESCONTO_RATEIO = 0;
    QString VT_ESTOQUE = QStringLiteral("N");
    int COD_FORMA_PAG = 1;
    int CANCELA_VENDA = 0;
    int REMOVE_ITEM = 0;
    int FColumn = 0; // list column the refresh orders by

    /// Starts a new sale for the customer in the customer boxes.
    void ProcedureIniciarVenda();
    /// Enables the entry controls, the list, the payment group and the remove/cancel buttons.
    void ProcedureLiberaCampos();
    /// Looks up the barcode box (the search timer's tick).
    void ProcedureBuscaProduto();
    /// Re-reads the list and the totals of CODIGO_VENDA. False (and the
    /// screen as it was) when the database could not be read.
    bool ProcedureUpdateListagem(bool mostraErro = true);
    /// Queues the automatic start: walk-in customer, new sale, store-credit
    /// check, payment boxes reset. Runs after the caller's handler has finished;
    /// a request made while one is pending is not queued again.
    void VendaAutomatica();
    /// Reads ConfPDV.ini and the drawer printer of ConfGaveta.ini into the screen.
    void LerIni();
    /// Writes ConfPDV.ini from the screen. Returns false when it cannot be written.
    bool GerarIni(QString* error = nullptr);
    /// Hands an existing sale to the counter for alteration (sales movements):
    /// ACAO "Alterar Venda", the sale's code, customer and totals; `fechada`
    /// when its stock was already taken (VT_ESTOQUE "S").
    void AlterarVenda(const QString& codigo, int cliente, bool fechada) override;
    void prepareAlteration(int cliente) override;
    void focusCustomer() override;
    /// Customer lookup by the code box (Enter, leaving the code or name box).
    void BuscaCliente();
    /// Runs the store-credit check of the current customer (hidden button).
    void VerificaCrediario();

    /// The drawer printer read from ConfGaveta.ini.
    const pdv::GavetaPdv& gaveta() const { return gaveta_; }
    /// The name this counter holds its sales under.
    const QString& counterId() const { return entry_.counter(); }
    /// Current customer (the one a park or close writes).
    int clienteAtual() const { return clienteId_; }
    QMenu* popupMenu() const { return PopupMenu1; }
    /// The item list as shown: columns ID, Produto, QTD, Preço, Sub Total.
    SaleListModel* listModel() const { return model_; }

    /// Balance of the payment boxes against the total (lbl_troco, txt_troco), then the payment form.
    void Totaliza_Venda();
    /// lbl_forma and COD_FORMA_PAG from the boxes.
    void Forma_Pagamento();

    /// Makes the fiscal sequence a paid sale with "Emitir Nota" goes through.
    using FiscalFactory = std::function<std::unique_ptr<pdv::FiscalSequence>(UiContext&, TF_pdv&)>;
    static FiscalFactory& fiscalSequenceFactory();

    // Function-key handlers, one per key; the buttons of the same action call them too.
    void keyDesconto();
    void keyBuscarProduto();
    void keyBuscarCliente();
    void keyBuscarCodBarras();
    void keyAlterarQtd();
    void keyDiversos();
    void keyDinheiro();
    void keyDebito();
    void keyCredito();
    void keyFecharVenda();
    void keyCrediario();
    void keyAbrirGaveta();
    void keyAguardar();
    void keyBuscarCodCliente();
    void keyPix();
    void keyOrcamento();
    void keyDividirPagamento();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void buildUi();
    void buildActions();
    static QString legendEntry(const QKeySequence& key, const QString& text);
    void wireSaleActions();
    pdv::Payments payments() const;
    void setPayments(const pdv::Payments& p);
    double totalNaTela() const;
    /// A sale is open on the screen (neither empty nor the "000000000" of a reset).
    bool temVenda() const;
    pdv::PaymentForm formaAtual() const;
    void quickFill(pdv::QuickFill key, CurrencyEdit* box);
    void resetAposVenda();
    /// The closing itself, once the PIX part is settled (`pixTxid`: the paid charge, empty: by hand).
    void concluirFechamento(const QString& pixTxid);
    /// Charges the PIX box before the closing; false when there is nothing to charge.
    bool cobrarPix(const pdv::ClosingInput& in);
    void formShow();
    void runVendaAutomatica();
    void barrasChanged();
    void diversosEntered();
    void addProduto(const pdv::Produto& p, double qtd);
    void afterItem();
    void resetEntrada();
    bool readQuantidade(double* qtd);
    void showTotals(double total, double prazo);
    void setCrediario(bool on);
    void setEmitirNota(bool on);
    void openProdutoPicker(bool modal);
    void openClientePicker();
    void openRegister(const QString& screen);
    void indisponivel();
    bool isConsumidor() const;
    void setCaixaLivre(bool livre);
    void tickClock();

    UiContext& ctx_;
    pdv::SaleEntry entry_;
    pdv::GavetaPdv gaveta_;
    int clienteId_ = 0;
    QString clienteNome_;
    bool automaticPending_ = false;
    bool shownOnce_ = false;
    bool closing_ = false;
    QHash<int, QAction*> keyActions_; // key combination -> action
    pdv::ConfiguredPrinter printer_;
    std::unique_ptr<ScreenReportOutput> output_;
    SaleChangeActions* changes_ = nullptr;
    bool fechando_ = false;
    bool pixConfirmado_ = false; // the static code's payment confirmed by the cashier

public:
    // Controls, by the names the other screens and the tests use.
    QFrame* panelToolBar;
    QLabel* lbl_operador;
    QLabel* lbl_caixa;
    QLabel* Label8;
    CurrencyEdit* txt_total;
    QCheckBox* cb_oculta_valor;
    QWidget* panelPDV;
    QFrame* Panel3;
    QLineEdit* txt_pro_barras;
    QLineEdit* txt_pro_nome;
    QLineEdit* txt_pro_qtd;
    CurrencyEdit* txt_valor_diversos;
    QCheckBox* cb_crediario;
    QCheckBox* cb_digitar;
    QLineEdit* txt_formaPag1;
    QLineEdit* txt_total_prazo;
    QTableView* DBG_lancamento;
    QFrame* sPanel4;
    QLineEdit* txt_cli_cod;
    QLineEdit* txt_cli_nome;
    QPushButton* btn_aguardar;
    QPushButton* btn_cliente;
    QPushButton* btn_produto;
    QPushButton* btn_impressao;
    QPushButton* btn_venda_iniciar;
    QPushButton* btn_vendas_abertas;
    QGroupBox* group_botoes;
    CurrencyEdit* txt_dinheiro;
    CurrencyEdit* txt_debito;
    CurrencyEdit* txt_credito;
    CurrencyEdit* txt_crediario;
    CurrencyEdit* txt_pix;
    CurrencyEdit* txt_troco;
    QLabel* lbl_troco;
    QGroupBox* rg_Recibo;
    QPushButton* btn_venda_fechar;
    QFrame* panel_pdv_baixo;
    QPushButton* btn_item_remove;
    QPushButton* btn_venda_cancelar;
    QPushButton* btn_div_pagamento;
    QLabel* Label10;
    QLineEdit* txt_cpf;
    QCheckBox* cbEmitiNota;
    QLabel* lbl_data;
    QLabel* lbl_forma;
    QLabel* lbl_teclas;
    QStatusBar* StatusBar1;
    QFrame* panelCodigoAlteracao;
    QLineEdit* edtCodAlteracao;
    QPushButton* BitBtn1;
    QPushButton* btnCancela;
    QMenu* PopupMenu1;
    QTimer* Timer1;
    QTimer* Timer2;

    /// Index of the checked "Recibo de venda?" item (0..3).
    int reciboIndex() const;
    void setReciboIndex(int i);

private:
    SaleListModel* model_;
    QButtonGroup* reciboGroup_;
    QLabel* statusEmpresa_;
    QLabel* statusVersao_;
};

} // namespace mercalo
