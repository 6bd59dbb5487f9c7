#include "pdv/ui/sale_list_model.h"

#include "data/money.h"

#include <algorithm>

namespace mercalo {
namespace {

QString quantidadeTexto(double q)
{
    QString s = money::formatNumber(q, 4);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char(',')))
        s.chop(1);
    return s;
}

} // namespace

void SaleListModel::setRows(std::vector<pdv::SaleRow> rows, int column)
{
    if (column < 0 || column >= ColCount)
        column = ColId;
    beginResetModel();
    rows_ = std::move(rows);
    std::stable_sort(rows_.begin(), rows_.end(), [this, column](const pdv::SaleRow& a, const pdv::SaleRow& b) {
        const QVariant x = raw(a, column);
        const QVariant y = raw(b, column);
        if (column == ColProduto)
            return x.toString() < y.toString();
        return x.toDouble() < y.toDouble();
    });
    endResetModel();
}

int SaleListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SaleListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColCount;
}

QVariant SaleListModel::raw(const pdv::SaleRow& r, int column) const
{
    switch (column) {
    case ColId:
        return r.itenId;
    case ColProduto:
        return r.proNome;
    case ColQtd:
        return r.qtd;
    case ColPreco:
        return r.f.valor_iten_desconto;
    case ColSubTotal:
        return r.f.sub_total_desconto;
    default:
        return {};
    }
}

QVariant SaleListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const pdv::SaleRow& r = rows_[static_cast<size_t>(index.row())];
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (c) {
        case ColId:
            return QString::number(r.itenId);
        case ColProduto:
            return r.proNome;
        case ColQtd:
            return quantidadeTexto(r.qtd);
        case ColPreco:
            return money::formatNumber(r.f.valor_iten_desconto, 2);
        case ColSubTotal:
            return money::formatNumber(r.f.sub_total_desconto, 2);
        }
        return {};
    case Qt::UserRole:
        return raw(r, c);
    case Qt::TextAlignmentRole:
        if (c == ColQtd)
            return int(Qt::AlignCenter);
        if (c == ColPreco || c == ColSubTotal)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant SaleListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[] = {"ID", "Produto", "QTD", "Preço", "Sub Total"};
    return section >= 0 && section < ColCount ? QString::fromUtf8(titles[section]) : QVariant();
}

} // namespace mercalo
