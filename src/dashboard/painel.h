#pragma once
// The owner's dashboard: a few statements over the company's closed sales (the
// rows the sales reports read), returning plain figures; the days, operators
// and figures panels share one pass over the period's items. Money is
// the sum of the stored line totals, each already rounded to cents; a line's
// cost and gross value are rounded to cents before they are summed.
#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <array>

namespace mercalo {

class Dm;

namespace dashboard {

enum class PeriodoTipo { Hoje, Semana, Mes, Ultimos30, Intervalo };

struct Periodo {
    QDate de;
    QDate ate;
};

/// The days a choice covers, seen from `hoje`: the week starts on Monday, the
/// month on its first day; Intervalo takes `de` and `ate` as typed.
Periodo periodoDe(PeriodoTipo tipo, const QDate& hoje, const QDate& de = {}, const QDate& ate = {});

/// Panel 1: sales per hour of `dia` (the hour the sale started, from its
/// code) and the average of the same hour on the same weekday of the four
/// weeks before.
struct VendasPorHora {
    QDate dia;
    std::array<double, 24> hoje{};
    std::array<double, 24> media{};
};
VendasPorHora vendasPorHora(Dm& dm, int empresa, const QDate& dia);

/// Panel 2: revenue and gross margin (revenue less the cost each item
/// recorded when it was sold) of every day of the period, days without sales included.
struct DiaReceita {
    QDate dia;
    double receita = 0;
    double margem = 0;
};
QList<DiaReceita> receitaPorDia(Dm& dm, int empresa, const Periodo& p);

/// Panel 3: what the closed sales of the period took per payment form.
struct MixPagamento {
    double dinheiro = 0;
    double debito = 0;
    double credito = 0;
    double pix = 0;
    double crediario = 0;
};
MixPagamento mixPagamento(Dm& dm, int empresa, const Periodo& p);

/// Panel 4: the ten products with the highest revenue and the ten with the
/// highest margin in the period, highest first.
struct ProdutoValor {
    int id = 0;
    QString nome;
    double valor = 0;
};
struct TopProdutos {
    QList<ProdutoValor> porReceita;
    QList<ProdutoValor> porMargem;
};
inline constexpr int kTopProdutos = 10;
TopProdutos topProdutos(Dm& dm, int empresa, const Periodo& p);

/// Panel 5: the figures. Sales, ticket, discounts and cancellations belong to
/// the period; store credit, payables and stock are as of `hoje`.
struct Indicadores {
    int vendas = 0;
    double receita = 0;
    double ticketMedio = 0;
    double descontos = 0;
    int canceladas = 0;
    double crediarioDevido = 0;
    double pagarSemana = 0; // due today and in the six days after
    double pagarVencido = 0;
    int estoqueBaixo = 0; // active products at or below their minimum stock
};
Indicadores indicadores(Dm& dm, int empresa, const Periodo& p, const QDate& hoje);

/// Panel 6: sales and average ticket of each operator with sales in the period, by name.
struct OperadorVendas {
    int id = 0;
    QString nome;
    int vendas = 0;
    double total = 0;
    double ticketMedio = 0;
};
QList<OperadorVendas> porOperador(Dm& dm, int empresa, const Periodo& p);

/// Everything the screen draws, read in one go (half of it on a second
/// connection to the same database, at the same time).
struct Painel {
    Periodo periodo;
    VendasPorHora horas;
    QList<DiaReceita> dias;
    MixPagamento mix;
    TopProdutos top;
    Indicadores figuras;
    QList<OperadorVendas> operadores;
};
Painel lerPainel(Dm& dm, int empresa, const Periodo& p, const QDate& hoje);

/// The statements behind the panels, for the benchmark beside a raw client.
struct Consulta {
    QString sql;
    QVariantMap params;
};
QList<Consulta> consultasPainel(int empresa, const Periodo& p, const QDate& hoje);

} // namespace dashboard
} // namespace mercalo
