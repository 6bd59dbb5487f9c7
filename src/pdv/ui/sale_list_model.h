#pragma once
// The counter's item list: the rows of the sale view as the screen shows them
// (ID, Produto, QTD, Preço, Sub Total), replaced as a whole on every refresh.
#include "pdv/sale_entry.h"

#include <QAbstractTableModel>
#include <vector>

namespace mercalo {

class SaleListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColId, ColProduto, ColQtd, ColPreco, ColSubTotal, ColCount };

    using QAbstractTableModel::QAbstractTableModel;

    /// Replaces the rows, ordered by `column` (ascending).
    void setRows(std::vector<pdv::SaleRow> rows, int column);
    const pdv::SaleRow& row(int i) const { return rows_.at(static_cast<size_t>(i)); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    /// Display text, Qt::UserRole the raw value (what the list is ordered by), alignment.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariant raw(const pdv::SaleRow& r, int column) const;
    std::vector<pdv::SaleRow> rows_;
};

} // namespace mercalo
