#pragma once
// Sales of a period with their filters and totals, the reports' item rows and
// the cost refresh of the maintenance operator.
#include "print/report.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>

namespace mercalo {

class Dm;

namespace reports {

/// The filter values as the screen holds them. Empty texts do not apply.
struct MovimentosFiltro {
    int empresa = 0;
    QDate de;
    QDate ate;
    QString operadorNome; // user_nome shown in the drop-down
    int operadorId = 0;   // its user_id (payment totals)
    QString clienteNome;  // the customer box
    int clienteId = 0;    // customer last chosen in the picker (totals)
    QString produto;      // contains-match, reports only
    QString fechado;      // "SIM" / "NÃO"
    QString faturado;     // "SIM" / "NÃO"
    QString nf;           // "SIM" / "NÃO" / empty
};

/// One row of the grid.
struct VendaRow {
    QDate ped_data;
    QString ped_codigo;
    double Total_Pedido = 0;
    int cli_id = 0;
    QString cliente;
    QString ped_fechado;
    QString ped_faturado;
    QString ped_NF;
    QString usuario;
    QString forma_pag;
};

struct TotaisPeriodo {
    double total = 0; // "Valor Total"
    double lucro = 0; // "Lucro Total"
    double dinheiro = 0;
    double credito = 0;
    double debito = 0;
    double pix = 0;
    double crediario = 0;
};

/// Operators of the company by login name: (user_id, user_nome). Throws DbError.
QList<QPair<int, QString>> operadores(Dm& dm, int empresa);
/// True when exactly one customer row of the company has this id. Throws DbError.
bool clienteUnico(Dm& dm, int empresa, int cliId);

/// At most `kLimiteVendas` sales of the period, highest sale code first. Throws DbError.
inline constexpr int kLimiteVendas = 100;
QList<VendaRow> buscarVendas(Dm& dm, const MovimentosFiltro& f);

/// Totals over every matching sale of the period (not only the ones listed). Throws DbError.
TotaisPeriodo totaisPeriodo(Dm& dm, const MovimentosFiltro& f);

/// The statements behind the search and the totals, for benchmarks beside a raw client.
QString buscarVendasSql(const MovimentosFiltro& f, QVariantMap* params);
QString totaisItensSql(const MovimentosFiltro& f, QVariantMap* params);
QString totaisPagamentoSql(const MovimentosFiltro& f, QVariantMap* params);

/// The item rows of the period reports ("frxVendas"): the sale join with the
/// report's line fields; `porProduto` orders by product name. Throws DbError.
print::ReportData relatorioVendas(Dm& dm, const MovimentosFiltro& f, bool porProduto);

/// "Atualiza Valores": every item's cost becomes its product's current cost.
/// Returns the rows changed. Throws DbError.
int atualizaValores(Dm& dm);

/// Whether a sale of `data` may be altered today.
bool alteravelHoje(const QDate& data, const QDate& hoje);

} // namespace reports
} // namespace mercalo
