#pragma once
// "Movimentação de vendas": the company's sales of a period with filters and
// totals, reprints of a sale's coupon and delivery receipt, the period
// reports, the receivables and the hand-over of a sale to the counter.
#include "reports/vendas_movimentos.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace mercalo {

struct UiContext;

namespace print {
class ReportOutput;
}

class TF_vendasMovimentos : public QWidget {
    Q_OBJECT
public:
    explicit TF_vendasMovimentos(UiContext& ctx, QWidget* parent = nullptr);
    ~TF_vendasMovimentos() override;

    QString CODIGO_VENDA;
    double TOTAL_PERIODO = 0;
    double LUCRO_LIQUIDO = 0;

    /// Folder of the report templates; empty: the usual template lookup.
    QString reportsDir;
    /// Where prepared reports go (the preview window by default).
    void setOutput(std::unique_ptr<print::ReportOutput> output);

    void Buscar();
    void Cancelar();
    void CupomVenda();
    void ReciboVenda();
    void RelatorioVendas();
    void RelatorioProdutos();
    void VendasReceber();
    void AlterarVenda();
    /// "Devolver PIX": gives back, once, the PIX of sales cancelled after it was received.
    void DevolverPix();
    void AtualizaValores();
    /// Expands or collapses the options panel.
    void toggleOpcoes();
    bool opcoesExpandidas() const { return expandido_; }
    /// The filters as shown.
    reports::MovimentosFiltro filtro() const;

    QMenu* popupMenu() const { return menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildUi();
    void carregaOperadores();
    void clearTotais();
    void showTotais(const reports::TotaisPeriodo& t);
    void linhaClicada(int row);
    void abrePickerCliente();
    void relatorio(bool produtos);
    bool carregaVenda(const QString& mensagemSemVenda, print::ReportData* venda);
    void writeLog(const QString& tela);

    UiContext& ctx_;
    std::unique_ptr<print::ReportOutput> output_;
    QList<reports::VendaRow> rows_;
    reports::VendaRow escolhida_; // the row of CODIGO_VENDA when it was clicked
    QList<int> operadorIds_;
    bool expandido_ = false;
    QMenu* menu_ = nullptr;
    QStandardItemModel* model_ = nullptr;

public:
    QPushButton* btnFechar;
    QLabel* lblTitulo;
    QFrame* panelFiltros;
    QComboBox* txt_buscarVendedor;
    QLineEdit* txt_buscarCliente;
    QLineEdit* txt_buscarProduto;
    QComboBox* edt_fechado;
    QComboBox* edt_faturado;
    QComboBox* edt_nf;
    QDateEdit* data_ini;
    QDateEdit* data_fim;
    QPushButton* btnBuscar;
    QPushButton* btn_cancelar;
    QTableView* DBG_listarLancamentos;
    QFrame* panelValores;
    QLineEdit* txt_totalPeriodo;
    QLineEdit* txt_lucro_liquido;
    QLineEdit* edtDinheiro;
    QLineEdit* edtCredito;
    QLineEdit* edtDebito;
    QLineEdit* edtPix;
    QLineEdit* edtCrediario;
    QFrame* panelOpcoes;
    QPushButton* btnOpcoes;
    QPushButton* btnRelVendas;
    QPushButton* btnRelProdutos;
    QPushButton* btnCupom;
    QPushButton* btnRecibo;
    QPushButton* btnVendasReceber;
    QPushButton* btnAlterarVenda;
    QPushButton* btnAtualizaValores;
    QPushButton* btnDevolverPix;
};

} // namespace mercalo
