#pragma once
// Database cleaning: removes the closed and paid sales of one company within
// a period, with their items. Instalments of those sales stay.
#include <QDate>

namespace mercalo {

class Dm;

struct LimpezaPrevia {
    int vendas = 0;
    int itens = 0;
};

/// Closed and paid sales of company `empresa` dated from `ini` to `fim`
/// (inclusive) and their items. Throws DbError.
LimpezaPrevia ContaLimpeza(Dm& dm, int empresa, const QDate& ini, const QDate& fim);

/// Deletes those items and sales in one transaction: either both go or
/// nothing changes. Returns the number of sales removed. Throws DbError.
int LimpaBanco(Dm& dm, int empresa, const QDate& ini, const QDate& fim);

} // namespace mercalo
