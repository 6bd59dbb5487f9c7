#pragma once
// IBS/CBS of the NFC-e: the company's regime, the codes per product with the
// company's defaults, the rates by start date and which documents carry the group.
#include "data/company.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace mercalo {
class Dm;
}

namespace mercalo::nfce {

/// Rates (percent) in force from `since` until the next row's start.
struct IbsCbsRates {
    QDate since;
    std::optional<double> cbs; // empty until the owner sets it
    double ibsUf = 0;
    double ibsMun = 0;
};

/// The row in force on `day`; empty when no row starts on or before it. Throws DbError.
std::optional<IbsCbsRates> ibsCbsRatesOn(Dm& dm, const QDate& day);
/// Every row, oldest first. Throws DbError.
QList<IbsCbsRates> ibsCbsRates(Dm& dm);
/// The first problem of a table of rates (missing or repeated start, a rate
/// outside 0..100), or an empty text.
QString checkIbsCbsRates(const QList<IbsCbsRates>& rows);
/// Replaces the whole table with `rows` in one transaction. Returns the first
/// problem (nothing written) or an empty text. Throws DbError.
QString saveIbsCbsRates(Dm& dm, const QList<IbsCbsRates>& rows);

// Typed codes are checked where the company and product data live.
using mercalo::checkClassTrib;
using mercalo::checkIbsCbsCst;

/// The company's regime: `empresa`.`emp_crt` when it holds 1..4, else `iniCrt`
/// (the workstation's older setting). Throws DbError.
int companyCrt(Dm& dm, int company, int iniCrt);
/// Writes the company's regime and default codes (empty clears them). Returns
/// the first problem (nothing written) or an empty text. Throws DbError.
struct CompanyTaxCodes {
    int crt = 0;             // 0: not set (the settings file decides)
    QString cst, cClassTrib; // defaults for products without their own
};
CompanyTaxCodes companyTaxCodes(Dm& dm, int company);
QString saveCompanyTaxCodes(Dm& dm, int company, const CompanyTaxCodes& codes);

/// Whether a document of a company in regime `crt` issued on `day` carries the
/// IBS/CBS group: the normal regime from 2026, the Simples Nacional regimes
/// (1, 2 and 4) from 2027.
bool carriesIbsCbs(int crt, const QDate& day);
/// Whether the old PIS/COFINS groups still go in a document issued on `day`
/// (both contributions end with 2026).
bool carriesPisCofins(const QDate& day);
/// Whether the IBS and CBS add to vNFTot (not in 2026, the test year).
bool ibsCbsAddToTotal(const QDate& day);

} // namespace mercalo::nfce
