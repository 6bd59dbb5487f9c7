#pragma once
// A read-only grid model that keeps the rows it has read.
#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVector>

class QSqlDatabase;
class QSqlDriver;

namespace mercalo {

/// Closes a link and marks every statement opened on it as dead, so grids stop
/// reading from them (a statement of a closed link must never be fetched).
void closeLink(QSqlDatabase& db);

/// Rows are copied out of the query a page at a time, as the view scrolls; a
/// repaint only reads the copy. Once the query's link was closed or reopened, the
/// rows not yet read are given up instead of fetched from a dead statement.
class QueryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void setQuery(QSqlQuery query);
    void clear();
    QSqlError lastError() const { return error_; }

    /// The columns, without values.
    QSqlRecord record() const { return header_; }
    /// One row read so far; an empty record past the end.
    QSqlRecord record(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& item, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;

private:
    bool linkAlive() const;
    void readPage(bool announce);

    QSqlQuery query_;
    QPointer<QSqlDriver> driver_;
    qulonglong epoch_ = 0;
    bool atEnd_ = true;
    QSqlRecord header_;
    QVector<QVector<QVariant>> rows_;
    QHash<int, QVariant> captions_;
    QSqlError error_;
};

} // namespace mercalo
