#include "data/calculated_fields.h"

#include "data/money.h"

#include <QSqlField>

namespace mercalo {

double proValorEstoque(double estoque, double custo)
{
    return estoque * custo;
}

double caixaTotal(double dinheiro, double debito, double credito, double crediario, double pix)
{
    return dinheiro + debito + credito + crediario + pix;
}

double caixaTotal(const QSqlRecord& r)
{
    return caixaTotal(r.value("caixa_dinheiro").toDouble(), r.value("caixa_cartao_debto").toDouble(),
                      r.value("caixa_cartao_credito").toDouble(), r.value("caixa_crediario").toDouble(),
                      r.value("caixa_pix").toDouble());
}

SaleItemValues SaleItemValues::fromRecord(const QSqlRecord& r)
{
    SaleItemValues v;
    v.qtd = r.value("iten_qtd_float").toDouble();
    v.preco = r.value("iten_preco").toDouble();
    v.precoPrazo = r.value("iten_preco_prazo").toDouble();
    v.custo = r.value("iten_custo").toDouble();
    v.desconto = r.value("iten_desconto").toDouble();
    v.peso = r.value("pro_peso").toDouble();
    return v;
}

SaleLineFields saleLineFields(const SaleItemValues& v)
{
    // Money of a line is rounded to cents once, so receipts, screens and fiscal documents add up alike.
    const money::LineMoney m = money::lineMoney(v.qtd, v.preco, v.desconto);
    SaleLineFields f{};
    f.valor_iten_desconto = v.preco - v.desconto;
    f.sub_total_desconto = m.liquido;
    f.subTotal = m.bruto;
    f.sub_total_recibo = m.bruto + m.liquido;
    f.iten_desconto_recibo = m.desconto;
    f.subTotalPrazo = money::roundAbnt(v.qtd * v.precoPrazo, 2);
    f.peso_total = v.qtd * v.peso;
    return f;
}

ReportLineFields reportLineFields(const SaleItemValues& v)
{
    const money::LineMoney m = money::lineMoney(v.qtd, v.preco, v.desconto);
    ReportLineFields f{};
    f.iten_desconto_relatorio = m.desconto;
    f.subTotal = m.liquido;
    f.subTotalPrazo = money::roundAbnt(v.qtd * v.precoPrazo, 2);
    const qint64 diff = money::toFixed4(v.preco - v.custo);
    const qint64 product = money::toFixed4(money::fromFixed4(diff) * v.qtd);
    f.sub_total_liquido = money::fromFixed4(product - money::toFixed4(f.iten_desconto_relatorio));
    return f;
}

void CalcQueryModel::addField(const QString& name, Compute compute)
{
    fields_.push_back(Field{name, std::move(compute)});
}

void CalcQueryModel::addSaleLineFields()
{
    auto f = [](const QSqlRecord& r) { return saleLineFields(SaleItemValues::fromRecord(r)); };
    addField("valor_iten_desconto", [f](const QSqlRecord& r) { return f(r).valor_iten_desconto; });
    addField("sub_total_desconto", [f](const QSqlRecord& r) { return f(r).sub_total_desconto; });
    addField("subTotal", [f](const QSqlRecord& r) { return f(r).subTotal; });
    addField("sub_total_recibo", [f](const QSqlRecord& r) { return f(r).sub_total_recibo; });
    addField("iten_desconto_recibo", [f](const QSqlRecord& r) { return f(r).iten_desconto_recibo; });
    addField("subTotalPrazo", [f](const QSqlRecord& r) { return f(r).subTotalPrazo; });
    addField("peso_total", [f](const QSqlRecord& r) { return f(r).peso_total; });
}

void CalcQueryModel::addReportLineFields()
{
    auto f = [](const QSqlRecord& r) { return reportLineFields(SaleItemValues::fromRecord(r)); };
    addField("iten_desconto_relatorio", [f](const QSqlRecord& r) { return f(r).iten_desconto_relatorio; });
    addField("subTotal", [f](const QSqlRecord& r) { return f(r).subTotal; });
    addField("subTotalPrazo", [f](const QSqlRecord& r) { return f(r).subTotalPrazo; });
    addField("sub_total_liquido", [f](const QSqlRecord& r) { return f(r).sub_total_liquido; });
}

int CalcQueryModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Computed columns exist only beside a query's columns; an empty model shows none.
    const int base = QueryModel::columnCount();
    return base == 0 ? 0 : base + int(fields_.size());
}

QVariant CalcQueryModel::data(const QModelIndex& item, int role) const
{
    const int base = QueryModel::columnCount();
    if (!item.isValid() || item.column() < base)
        return QueryModel::data(item, role);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return fields_[item.column() - base].compute(QueryModel::record(item.row()));
}

QVariant CalcQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const int base = QueryModel::columnCount();
    if (orientation == Qt::Horizontal && section >= base && role == Qt::DisplayRole)
        return fields_[section - base].name;
    return QueryModel::headerData(section, orientation, role);
}

QSqlRecord CalcQueryModel::fullRecord(int row) const
{
    QSqlRecord r = QueryModel::record(row);
    const QSqlRecord base = r;
    for (const Field& f : fields_) {
        // A computed field replaces a database column of the same name.
        const QVariant v = f.compute(base);
        if (r.indexOf(f.name) < 0)
            r.append(QSqlField(f.name, v.metaType()));
        r.setValue(f.name, v);
    }
    return r;
}

int CalcQueryModel::fieldIndex(const QString& name) const
{
    const int base = QueryModel::columnCount();
    for (int i = 0; i < int(fields_.size()); ++i)
        if (fields_[i].name == name)
            return base + i;
    return QueryModel::record().indexOf(name);
}

} // namespace mercalo
