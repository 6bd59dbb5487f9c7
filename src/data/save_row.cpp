/*
 * Builds one INSERT or UPDATE from a map of column names and values, the id deciding which of the
 * two. SQL cannot bind a table or column name, so names are checked and placed in the text while
 * the values are bound. A refused name throws std::invalid_argument, but a DbError raised by the
 * statement is turned into a Failed outcome.
 */
#include "data/save_row.h"

#include "data/db_error.h"
#include "data/dm.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringList>

#include <stdexcept>

namespace mercalo {

namespace {

const QString& checkedName(const QString& name)
{
    static const QRegularExpression identifier(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (!identifier.match(name).hasMatch())
        throw std::invalid_argument("not a column name: " + name.toStdString());
    return name;
}

} // namespace

SaveOutcome saveRow(Dm& dm, const QString& table, const QString& idColumn, int id, const QVariantMap& values,
                    const QString& errorPrefix)
{
    QStringList columns, placeholders, assignments;
    QVariantMap params;
    // A QVariantMap is walked in key order, so the lists stay aligned: keys nome and uf give
    // "nome, uf", ":nome, :uf" and "nome = :nome, uf = :uf".
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString& c = checkedName(it.key());
        columns << c;
        placeholders << QLatin1Char(':') + c;
        assignments << c + QStringLiteral(" = :") + c;
        params.insert(c, it.value());
    }
    checkedName(table);
    checkedName(idColumn);
    try {
        if (id == 0) {
            const QSqlQuery q =
                dm.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table, columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))),
                        params);
            return SaveOutcome::saved(q.lastInsertId().toInt());
        }
        // The key has a placeholder of its own, so `values` may also contain the id column without
        // the two bindings clashing.
        params.insert(QStringLiteral("where_id"), id);
        dm.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :where_id")
                    .arg(table, assignments.join(QStringLiteral(", ")), idColumn),
                params);
        return SaveOutcome::saved(id);
    } catch (const DbError& e) {
        return SaveOutcome::failed(errorPrefix + e.text());
    }
}

} // namespace mercalo
