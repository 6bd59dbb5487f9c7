// mercalo-gen: fills a database (schema already loaded, e.g. by
// `./mercalo db create NAME`) with a generated shop.
//   mercalo-gen --database NAME [--companies N] [--products N] [--customers N]
//               [--operators N] [--sale-items N] [--payables N] [--days N] [--seed N]
//               [--last-day YYYY-MM-DD]
// The server comes from MERCALO_DB_HOST/PORT/USER/PASSWORD (`./mercalo db env`).
#include "generator.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <cstdio>
#include <exception>

namespace {
int usage()
{
    std::fprintf(stderr, "usage: mercalo-gen --database NAME [--companies N] [--products N] [--customers N]\n"
                         "                   [--operators N] [--sale-items N] [--payables N] [--days N] [--seed N]\n"
                         "                   [--last-day YYYY-MM-DD]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    mercalo::bench::ShopSize size;
    QString database;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (i + 1 >= args.size())
            return usage();
        const QString v = args.at(++i);
        bool ok = true;
        const long long n = v.toLongLong(&ok);
        if (a == QLatin1String("--database")) {
            database = v;
            continue;
        }
        if (a == QLatin1String("--last-day")) {
            size.lastDay = QDate::fromString(v, Qt::ISODate);
            if (!size.lastDay.isValid())
                return usage();
            continue;
        }
        if (!ok || n < 0)
            return usage();
        if (a == QLatin1String("--companies"))
            size.companies = int(std::max(1LL, n));
        else if (a == QLatin1String("--products"))
            size.products = int(n);
        else if (a == QLatin1String("--customers"))
            size.customers = int(n);
        else if (a == QLatin1String("--operators"))
            size.operators = int(std::max(1LL, n));
        else if (a == QLatin1String("--sale-items"))
            size.saleItems = n;
        else if (a == QLatin1String("--payables"))
            size.payables = int(n);
        else if (a == QLatin1String("--days"))
            size.days = int(std::max(1LL, n));
        else if (a == QLatin1String("--seed"))
            size.seed = unsigned(n);
        else
            return usage();
    }
    if (database.isEmpty())
        return usage();

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("gen"));
    db.setHostName(qEnvironmentVariable("MERCALO_DB_HOST", QStringLiteral("127.0.0.1")));
    db.setPort(qEnvironmentVariable("MERCALO_DB_PORT", QStringLiteral("3306")).toInt());
    db.setUserName(qEnvironmentVariable("MERCALO_DB_USER", QStringLiteral("root")));
    db.setPassword(qEnvironmentVariable("MERCALO_DB_PASSWORD"));
    db.setDatabaseName(database);
    if (!db.open()) {
        std::fprintf(stderr, "mercalo-gen: %s\n", qPrintable(db.lastError().text()));
        return 1;
    }
    QElapsedTimer t;
    t.start();
    try {
        const auto shop = mercalo::bench::generateShop(db, size);
        std::printf(
            "%zu companies, %d products each, %lld sales (%lld closed, %lld parked, %lld store credit), "
            "%lld cancelled, %lld sale items, %lld cash sessions, %lld payables with %lld instalments in %.1f s\n",
            shop.companies.size(), size.products, shop.sales, shop.closedSales, shop.parkedSales, shop.creditSales,
            shop.cancelledSales, shop.saleItems, shop.cashSessions, shop.payables, shop.instalments,
            t.elapsed() / 1000.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mercalo-gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
