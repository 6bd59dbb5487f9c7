#pragma once
// Builds a whole shop for benchmarks and load tests: companies with products
// (valid EAN-13 barcodes, prices, stock, NCM), customers, operators, two years
// of closed, parked, cancelled and store-credit sales with their items (some
// discounted), store-credit payments, cash sessions and payables. Rows go in as multi-row INSERTs, one transaction per
// batch. Throws std::runtime_error with the database's text on any failure.
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <vector>

namespace mercalo::bench {

struct ShopSize {
    int companies = 1;
    int products = 1000;         // per company
    int customers = 100;         // per company, the walk-in customer included
    int operators = 3;           // per company
    long long saleItems = 10000; // in all, spread over the companies
    int itemsPerSale = 5;        // average; each sale holds 1 .. 2*itemsPerSale-1
    int payables = 100;          // per company
    int days = 730;              // sales run over this many days ending at `lastDay`
    QDate lastDay = QDate(2026, 6, 30);
    unsigned seed = 20240315;
    int batchRows = 2000; // rows per INSERT statement
};

struct GeneratedCompany {
    int id = 0;
    int firstProductId = 0; // product number n of the company has id firstProductId + n
    int productCount = 0;
    int consumidor = 0;         // walk-in customer ("CONSUMIDOR")
    std::vector<int> customers; // named customers
    std::vector<int> operators;
};

struct GeneratedShop {
    std::vector<GeneratedCompany> companies;
    long long sales = 0, closedSales = 0, parkedSales = 0, creditSales = 0;
    long long cancelledSales = 0; // rows of vendas_canceladas only
    long long creditPayments = 0;
    long long saleItems = 0;
    long long cashSessions = 0;
    long long payables = 0, instalments = 0;
};

/// Fills the (schema-only) database `db` with a shop of `size`.
GeneratedShop generateShop(QSqlDatabase db, const ShopSize& size);

/// Inserts `count` products of `company` (multi-row statements). Names are
/// "<KIND> <BRAND> <size> <n>", barcodes generatedBarcode(n). Returns the id of product 0.
int generateProducts(QSqlDatabase db, int company, int count, unsigned seed = 1, int batchRows = 2000);
/// The barcode the generator gave to product number n: "789", n in nine digits, EAN-13 check digit.
QString generatedBarcode(int n);
/// EAN-13 check digit of the first twelve digits of `digits`.
int ean13CheckDigit(const QString& digits);

} // namespace mercalo::bench
