/*
 * Keeps the IBS/CBS rates by start date and a company's tax codes in the database, and decides by
 * date which tax groups a document carries. The rates are edited as one table: a list is checked
 * whole, then replaces what was stored. Values not set are stored as NULL and come back as an
 * empty optional, a 0 regime or an empty text, so that unset stays distinct from a rate of 0. The
 * date rules at the end use no database.
 */
#include "fiscal/nfce/nfce_ibscbs.h"

#include "data/dm.h"

#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

namespace mercalo::nfce {

namespace {

// Reads by position, so both SELECTs below must keep the column order. A NULL cbs stays empty,
// while a NULL in the two IBS columns becomes 0.
IbsCbsRates rowOf(const QSqlQuery& q)
{
    IbsCbsRates r;
    r.since = q.value(0).toDate();
    if (!q.value(1).isNull())
        r.cbs = q.value(1).toDouble();
    r.ibsUf = q.value(2).toDouble();
    r.ibsMun = q.value(3).toDouble();
    return r;
}

// Written as two positive comparisons, so a NaN fails too.
bool validRate(double v)
{
    return v >= 0 && v <= 100;
}

} // namespace

// The latest start on or before `day` wins. With rows starting 1 January 2026 and 1 January 2027,
// 30 June 2026 gets the first and 31 December 2025 gets none.
std::optional<IbsCbsRates> ibsCbsRatesOn(Dm& dm, const QDate& day)
{
    QSqlQuery q = dm.exec(QStringLiteral("SELECT vigencia_inicio, cbs, ibs_uf, ibs_mun FROM aliquota_ibscbs "
                                         "WHERE vigencia_inicio <= :dia ORDER BY vigencia_inicio DESC LIMIT 1"),
                          {{QStringLiteral("dia"), day}});
    if (!q.next())
        return std::nullopt;
    return rowOf(q);
}

QList<IbsCbsRates> ibsCbsRates(Dm& dm)
{
    QList<IbsCbsRates> out;
    QSqlQuery q = dm.exec(QStringLiteral("SELECT vigencia_inicio, cbs, ibs_uf, ibs_mun FROM aliquota_ibscbs "
                                         "ORDER BY vigencia_inicio"));
    while (q.next())
        out << rowOf(q);
    return out;
}

// The start is tested first because the later messages print it. The rows may come in any order.
QString checkIbsCbsRates(const QList<IbsCbsRates>& rows)
{
    QSet<QDate> seen;
    for (const IbsCbsRates& r : rows) {
        if (!r.since.isValid())
            return QStringLiteral("Informe a data de início de cada alíquota de IBS/CBS.");
        if (seen.contains(r.since))
            return QStringLiteral("Há duas linhas de alíquotas de IBS/CBS começando em %1.")
                .arg(r.since.toString(QStringLiteral("dd/MM/yyyy")));
        seen.insert(r.since);
        if ((r.cbs && !validRate(*r.cbs)) || !validRate(r.ibsUf) || !validRate(r.ibsMun))
            return QStringLiteral("As alíquotas de IBS/CBS de %1 devem estar entre 0 e 100 %.")
                .arg(r.since.toString(QStringLiteral("dd/MM/yyyy")));
    }
    return {};
}

// An empty list passes the check and clears the table.
QString saveIbsCbsRates(Dm& dm, const QList<IbsCbsRates>& rows)
{
    if (QString problem = checkIbsCbsRates(rows); !problem.isEmpty())
        return problem;
    // One transaction, so that a failed insert does not leave the table emptied by the DELETE.
    dm.transaction([&] {
        dm.exec(QStringLiteral("DELETE FROM aliquota_ibscbs"));
        for (const IbsCbsRates& r : rows)
            dm.exec(QStringLiteral("INSERT INTO aliquota_ibscbs (vigencia_inicio, cbs, ibs_uf, ibs_mun) "
                                   "VALUES (:inicio, :cbs, :uf, :mun)"),
                    {{QStringLiteral("inicio"), r.since},
                     {QStringLiteral("cbs"), r.cbs ? QVariant(*r.cbs) : QVariant(QMetaType(QMetaType::Double))},
                     {QStringLiteral("uf"), r.ibsUf},
                     {QStringLiteral("mun"), r.ibsMun}});
    });
    return {};
}

// A NULL, a value outside 1..4 or an unknown company gives crt 0, which companyCrt takes as the
// sign to use `iniCrt`.
CompanyTaxCodes companyTaxCodes(Dm& dm, int company)
{
    const QSqlRecord r =
        dm.first(QStringLiteral("SELECT emp_crt, emp_cst_ibscbs, emp_cclasstrib FROM empresa WHERE emp_id = :id"),
                 {{QStringLiteral("id"), company}});
    CompanyTaxCodes c;
    const int crt = r.value(0).toInt();
    c.crt = crt >= 1 && crt <= 4 ? crt : 0;
    c.cst = r.value(1).toString().trimmed();
    c.cClassTrib = r.value(2).toString().trimmed();
    return c;
}

int companyCrt(Dm& dm, int company, int iniCrt)
{
    const int crt = companyTaxCodes(dm, company).crt;
    return crt != 0 ? crt : iniCrt;
}

QString saveCompanyTaxCodes(Dm& dm, int company, const CompanyTaxCodes& codes)
{
    if (codes.crt < 0 || codes.crt > 4)
        return QStringLiteral("Regime tributário (CRT) inválido: %1.").arg(codes.crt);
    // Trimmed before the checks, so the text checked is the text stored.
    const QString cst = codes.cst.trimmed(), cls = codes.cClassTrib.trimmed();
    if (QString e = checkIbsCbsCst(cst); !e.isEmpty())
        return e;
    if (QString e = checkClassTrib(cls); !e.isEmpty())
        return e;
    auto orNull = [](const QString& v) { return v.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(v); };
    dm.exec(QStringLiteral(
                "UPDATE empresa SET emp_crt = :crt, emp_cst_ibscbs = :cst, emp_cclasstrib = :cls WHERE emp_id = :id"),
            {{QStringLiteral("crt"), codes.crt == 0 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(codes.crt)},
             {QStringLiteral("cst"), orNull(cst)},
             {QStringLiteral("cls"), orNull(cls)},
             {QStringLiteral("id"), company}});
    return {};
}

// On 15 March 2026 regime 3 gives true and regime 1 false. An unset regime (0) follows the 2027
// date.
bool carriesIbsCbs(int crt, const QDate& day)
{
    // LC 214/2025 art. 348: the Simples Nacional regimes stay out of the 2026 test year.
    return day >= QDate(crt == 3 ? 2026 : 2027, 1, 1);
}

bool carriesPisCofins(const QDate& day)
{
    return day < QDate(2027, 1, 1);
}

// The exact opposite of carriesPisCofins: the taxes enter the total on the day the old groups
// leave.
bool ibsCbsAddToTotal(const QDate& day)
{
    return day >= QDate(2027, 1, 1);
}

} // namespace mercalo::nfce
