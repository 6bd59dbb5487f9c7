#pragma once
// Builds a large shop for the benchmarks: many products of one company with
// realistic names, barcodes, prices and stock.
#include <QSqlDatabase>
#include <QString>

namespace mercalo::bench {

/// Inserts `count` products of `company` (multi-row statements). Names are
/// "<KIND> <BRAND> <size> <n>", barcodes the 13-digit "789" + zero-padded n.
void generateProducts(QSqlDatabase db, int company, int count);
/// The barcode the generator gave to product number n.
QString generatedBarcode(int n);

} // namespace mercalo::bench
