#include "data/query_model.h"

#include <QSqlDatabase>
#include <QSqlDriver>

namespace mercalo {

namespace {

constexpr int kPage = 256;
constexpr const char* kEpoch = "mercaloLinkEpoch";

qulonglong epochOf(const QSqlDriver* d)
{
    return d ? d->property(kEpoch).toULongLong() : 0;
}

} // namespace

void closeLink(QSqlDatabase& db)
{
    if (QSqlDriver* d = db.driver())
        d->setProperty(kEpoch, epochOf(d) + 1);
    db.close();
}

void QueryModel::setQuery(QSqlQuery query)
{
    beginResetModel();
    rows_.clear();
    query_ = std::move(query);
    driver_ = const_cast<QSqlDriver*>(query_.driver());
    epoch_ = epochOf(driver_);
    error_ = query_.lastError();
    header_ = query_.record();
    atEnd_ = !query_.isActive() || !query_.isSelect();
    if (!atEnd_ && !query_.isForwardOnly())
        query_.seek(QSql::BeforeFirstRow);
    readPage(false);
    endResetModel();
}

void QueryModel::clear()
{
    beginResetModel();
    query_ = QSqlQuery();
    driver_.clear();
    atEnd_ = true;
    header_ = QSqlRecord();
    rows_.clear();
    captions_.clear();
    error_ = QSqlError();
    endResetModel();
}

bool QueryModel::linkAlive() const
{
    return driver_ && driver_->isOpen() && epochOf(driver_) == epoch_;
}

void QueryModel::readPage(bool announce)
{
    if (atEnd_)
        return;
    if (!linkAlive()) {
        atEnd_ = true;
        query_ = QSqlQuery();
        return;
    }
    QVector<QVector<QVariant>> page;
    page.reserve(kPage);
    const int columns = header_.count();
    while (page.size() < kPage) {
        if (!query_.next()) {
            atEnd_ = true;
            break;
        }
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = query_.value(c);
        page.append(std::move(row));
    }
    if (atEnd_)
        query_ = QSqlQuery(); // all read: the statement is not needed any more
    if (page.isEmpty())
        return;
    if (announce)
        beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size() + page.size() - 1));
    rows_ += std::move(page);
    if (announce)
        endInsertRows();
}

QSqlRecord QueryModel::record(int row) const
{
    QSqlRecord r = header_;
    if (row < 0 || row >= rows_.size())
        return r;
    const QVector<QVariant>& values = rows_[row];
    for (int c = 0; c < values.size(); ++c)
        r.setValue(c, values[c]);
    return r;
}

int QueryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int QueryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : header_.count();
}

QVariant QueryModel::data(const QModelIndex& item, int role) const
{
    if (!item.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    if (item.row() >= rows_.size() || item.column() >= rows_[item.row()].size())
        return QVariant();
    return rows_[item.row()][item.column()];
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (captions_.contains(section))
            return captions_.value(section);
        if (section >= 0 && section < header_.count())
            return header_.fieldName(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool QueryModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    captions_.insert(section, value);
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool QueryModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !atEnd_;
}

void QueryModel::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid())
        readPage(true);
}

} // namespace mercalo
