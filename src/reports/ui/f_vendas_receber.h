#pragma once
// "Vendas a Receber": per customer the open store-credit sales, what he paid
// against them and the balance; partial payments and the settlement.
#include "reports/vendas_receber.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace mercalo {

struct UiContext;
class CurrencyEdit;

namespace print {
class ReportOutput;
}

class TF_vendas_receber : public QDialog {
    Q_OBJECT
public:
    explicit TF_vendas_receber(UiContext& ctx, QWidget* parent = nullptr);
    ~TF_vendas_receber() override;

    /// Folder of the report templates; empty: the usual template lookup.
    QString reportsDir;
    /// Where the payment receipt goes (the preview window by default).
    void setOutput(std::unique_ptr<print::ReportOutput> output);

    /// Filter button: rebuilds the figures and lists the customers.
    void Filtrar();
    void PesquisarTodos();
    void AbaterValor();
    /// The customer of the grid's current row (0 when none).
    int clienteAtual() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildUi();
    void linhaAtual();
    void mostraHistorico();
    /// Offers the customer's receipt of a payment just recorded.
    void ofereceRecibo(int pagamentoId);

    UiContext& ctx_;
    std::unique_ptr<print::ReportOutput> output_;
    QList<reports::DevedorRow> rows_;
    QStandardItemModel* model_ = nullptr;
    QStandardItemModel* historico_ = nullptr;
    bool primeiraVez_ = true;

public:
    QLineEdit* edt_cliente;
    QPushButton* btn_filtrar;
    QLineEdit* edt_clid_id;
    QLineEdit* edt_saldo_devedor;
    CurrencyEdit* edt_abater_valor;
    QComboBox* cbFormaPagamento;
    QPushButton* btn_abater_valor;
    QTableView* cxGrid1;
    QLineEdit* edt_total_devedor;
    QPushButton* btn_pesquisar_todos;
    QTableView* gridHistorico;
};

} // namespace mercalo
