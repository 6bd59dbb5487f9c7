#pragma once
// Fields computed for each row as it is read, never stored.
#include "data/query_model.h"

#include <QSqlRecord>
#include <QString>
#include <functional>
#include <vector>

namespace mercalo {

/// pro_valor_estoque = stock x cost.
double proValorEstoque(double estoque, double custo);

/// caixa_total = cash + debit + credit + store credit + PIX (cheque, supplies,
/// withdrawals, float and change are not part of it).
double caixaTotal(double dinheiro, double debito, double credito, double crediario, double pix);
double caixaTotal(const QSqlRecord& caixaRow);

/// One sale item as the sale join reads it.
struct SaleItemValues {
    double qtd = 0;        // iten_qtd_float
    double preco = 0;      // iten_preco
    double precoPrazo = 0; // iten_preco_prazo
    double custo = 0;      // iten_custo
    double desconto = 0;   // iten_desconto (per unit)
    double peso = 0;       // pro_peso
    static SaleItemValues fromRecord(const QSqlRecord& r);
};

/// Line fields of the sale view (receipts, sale screen, CF-e).
struct SaleLineFields {
    double valor_iten_desconto; // net unit price
    double sub_total_desconto;  // qtd x net unit price
    double subTotal;            // qtd x price
    double sub_total_recibo;    // qtd x price + sub_total_desconto
    double iten_desconto_recibo;
    double subTotalPrazo;
    double peso_total;
};
SaleLineFields saleLineFields(const SaleItemValues& v);

/// Line fields of the sales report.
struct ReportLineFields {
    double iten_desconto_relatorio;
    double subTotal; // qtd x price - discount of the line
    double subTotalPrazo;
    double sub_total_liquido; // profit of the line, in four-decimal fixed point
};
ReportLineFields reportLineFields(const SaleItemValues& v);

/// A read-only query model with extra columns computed from each row.
class CalcQueryModel : public QueryModel {
public:
    using Compute = std::function<QVariant(const QSqlRecord&)>;
    using QueryModel::QueryModel;

    /// Adds a computed column after the query's columns.
    void addField(const QString& name, Compute compute);
    /// The sale-view fields (valor_iten_desconto ... peso_total).
    void addSaleLineFields();
    /// The sales-report fields (iten_desconto_relatorio ... sub_total_liquido).
    void addReportLineFields();

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& item, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    /// The row with its computed fields appended.
    QSqlRecord fullRecord(int row) const;
    int fieldIndex(const QString& name) const;

private:
    struct Field {
        QString name;
        Compute compute;
    };
    std::vector<Field> fields_;
};

} // namespace mercalo
