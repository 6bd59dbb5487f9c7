#include "dashboard/painel.h"

#include "data/dm.h"
#include "data/money.h"

#include <QSqlQuery>
#include <algorithm>
#include <future>
#include <vector>

namespace mercalo::dashboard {

namespace {

QString dia(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Closed sales of the company's operators, as the sales reports select them.
const QString kVendasFechadas = QStringLiteral("FROM pedidos p JOIN usuarios u ON u.user_id = p.ped_usuario "
                                               "WHERE u.user_cod_empresa = :emp AND p.ped_fechado = 'SIM' ");
const QString kItensFechados = QStringLiteral("FROM pedidos p JOIN usuarios u ON u.user_id = p.ped_usuario "
                                              "JOIN itens i ON i.iten_pedido = p.ped_codigo "
                                              "WHERE u.user_cod_empresa = :emp AND p.ped_fechado = 'SIM' ");
const QString kNoPeriodo = QStringLiteral("AND p.ped_data BETWEEN :de AND :ate ");
// A line's margin: its stored total less its cost, the cost rounded to cents once.
const QString kMargemLinha = QStringLiteral("(i.iten_valor_total - ROUND(i.iten_custo * i.iten_qtd_float, 2))");

QVariantMap periodoParams(int empresa, const Periodo& p)
{
    return {{QStringLiteral("emp"), empresa}, {QStringLiteral("de"), dia(p.de)}, {QStringLiteral("ate"), dia(p.ate)}};
}

double cents(const QVariant& v)
{
    return money::roundCents(v.toDouble());
}

constexpr int kSemanasMedia = 4;

Consulta horasSql(int empresa, const QDate& d)
{
    Consulta c;
    c.params.insert(QStringLiteral("emp"), empresa);
    QStringList dias;
    for (int w = 0; w <= kSemanasMedia; ++w) {
        const QString nome = QStringLiteral("d%1").arg(w);
        c.params.insert(nome, dia(d.addDays(-7 * w)));
        dias << QLatin1Char(':') + nome;
    }
    // The sale code begins with yyMMddHHmm: characters 7 and 8 are the hour it started.
    c.sql = QStringLiteral("SELECT p.ped_data, CAST(SUBSTRING(p.ped_codigo, 7, 2) AS UNSIGNED) AS hora, "
                           "SUM(i.iten_valor_total) ")
            + kItensFechados + QStringLiteral("AND p.ped_data IN (%1) GROUP BY p.ped_data, hora").arg(dias.join(u','));
    return c;
}

// Days, operators and the figures' revenue and discounts share one pass over
// the period's items, grouped by day and operator (a sale has one of each, so
// its count adds up across the groups).
Consulta vendasSql(int empresa, const Periodo& p)
{
    return {QStringLiteral("SELECT p.ped_data, u.user_id, u.user_nome, COUNT(DISTINCT p.ped_codigo), "
                           "SUM(i.iten_valor_total), SUM(%1), "
                           "SUM(ROUND(i.iten_qtd_float * i.iten_preco, 2) - i.iten_valor_total) ")
                    .arg(kMargemLinha)
                + kItensFechados + kNoPeriodo + QStringLiteral("GROUP BY p.ped_data, u.user_id, u.user_nome"),
            periodoParams(empresa, p)};
}

struct LinhaVendas {
    QDate dia;
    int usuario = 0;
    QString nome;
    int vendas = 0;
    double receita = 0;
    double margem = 0;
    double descontos = 0;
};

Consulta mixSql(int empresa, const Periodo& p)
{
    return {QStringLiteral("SELECT SUM(p.ped_dinheiro), SUM(p.ped_debito), SUM(p.ped_credito), SUM(p.ped_pix), "
                           "SUM(p.ped_crediario) ")
                + kVendasFechadas + kNoPeriodo,
            periodoParams(empresa, p)};
}

Consulta topSql(int empresa, const Periodo& p)
{
    // Both rankings come from one grouping of the period's items: a CTE read
    // twice would be grouped twice.
    const QString porProduto = QStringLiteral("SELECT i.iten_produto AS id, SUM(i.iten_valor_total) AS receita, "
                                              "SUM(%1) AS margem ")
                                   .arg(kMargemLinha)
                               + kItensFechados + kNoPeriodo + QStringLiteral("GROUP BY i.iten_produto");
    return {QStringLiteral("SELECT t.id, pr.pro_nome, t.receita, t.margem, t.rr, t.rm FROM ("
                           "SELECT g.id, g.receita, g.margem, "
                           "ROW_NUMBER() OVER (ORDER BY g.receita DESC, g.id) AS rr, "
                           "ROW_NUMBER() OVER (ORDER BY g.margem DESC, g.id) AS rm FROM (%1) g) t "
                           "LEFT JOIN produtos pr ON pr.pro_id = t.id WHERE t.rr <= %2 OR t.rm <= %2")
                .arg(porProduto)
                .arg(kTopProdutos),
            periodoParams(empresa, p)};
}

Consulta figurasSql(int empresa, const Periodo& p, const QDate& hoje)
{
    QVariantMap params = periodoParams(empresa, p);
    params.insert(QStringLiteral("hoje"), dia(hoje));
    params.insert(QStringLiteral("semana"), dia(hoje.addDays(6)));
    const QString sql =
        QStringLiteral("SELECT v.vendas, c.canceladas, cr.devido, pg.semana, pg.vencido, e.baixo FROM "
                       "(SELECT COUNT(*) AS vendas ")
        + kVendasFechadas + kNoPeriodo
        + QStringLiteral(") v CROSS JOIN "
                         "(SELECT COUNT(*) AS canceladas FROM vendas_canceladas "
                         "WHERE canc_empresa = :emp AND canc_data BETWEEN :de AND :ate) c CROSS JOIN "
                         // What each customer owes on his open store-credit sales, less what he paid since.
                         "(SELECT SUM(d.devedor - IFNULL(cl.cli_valor_pago, 0)) AS devido FROM clientes cl JOIN "
                         "(SELECT p.ped_cliente, SUM(IFNULL(p.ped_crediario, 0)) AS devedor FROM pedidos p "
                         "WHERE p.ped_faturado = 'NÃO' AND p.ped_fechado = 'SIM' AND p.ped_forma_pag = 2 "
                         "GROUP BY p.ped_cliente) d ON d.ped_cliente = cl.cli_id "
                         "WHERE cl.cli_cod_empresa = :emp AND cl.cli_ativo = 'SIM') cr CROSS JOIN "
                         "(SELECT SUM(IF(dt.detalhe_data_vence >= :hoje, dt.detalhe_valor_falta, 0)) AS semana, "
                         "SUM(IF(dt.detalhe_data_vence < :hoje, dt.detalhe_valor_falta, 0)) AS vencido "
                         "FROM contas_pagar_detalhe dt JOIN contas_pagar cp ON cp.conta_id = dt.detalhe_conta_id "
                         "WHERE cp.conta_cod_empresa = :emp AND dt.detalhe_status IN ('AGUARDANDO', 'VENCIDO') "
                         "AND dt.detalhe_data_vence <= :semana) pg CROSS JOIN "
                         // What the products screen lists as at or below the minimum.
                         "(SELECT COUNT(*) AS baixo FROM produtos pr WHERE pr.pro_cod_empresa = :emp "
                         "AND pr.pro_ativo = 'SIM' AND pr.pro_nome <> 'DIVERSOS' AND pr.pro_nome <> 'DESCONTO' "
                         "AND pr.pro_estoque <= pr.pro_estoque_critico) e");
    return {sql, params};
}

QSqlQuery run(Dm& dm, const Consulta& c)
{
    return dm.exec(c.sql, c.params);
}

double ticket(double total, int vendas)
{
    return vendas > 0 ? money::roundCents(total / vendas) : 0.0;
}

QList<LinhaVendas> lerVendas(Dm& dm, int empresa, const Periodo& p)
{
    QList<LinhaVendas> out;
    QSqlQuery q = run(dm, vendasSql(empresa, p));
    while (q.next())
        out.append({q.value(0).toDate(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toInt(),
                    q.value(4).toDouble(), q.value(5).toDouble(), q.value(6).toDouble()});
    return out;
}

QList<DiaReceita> diasDe(const Periodo& p, const QList<LinhaVendas>& linhas)
{
    QList<DiaReceita> out;
    if (!p.de.isValid() || !p.ate.isValid() || p.de > p.ate)
        return out;
    for (QDate d = p.de; d <= p.ate; d = d.addDays(1))
        out.append({d, 0, 0});
    for (const LinhaVendas& l : linhas) {
        const qint64 k = p.de.daysTo(l.dia);
        if (k < 0 || k >= out.size())
            continue;
        out[k].receita += l.receita;
        out[k].margem += l.margem;
    }
    for (DiaReceita& d : out) {
        d.receita = money::roundCents(d.receita);
        d.margem = money::roundCents(d.margem);
    }
    return out;
}

QList<OperadorVendas> operadoresDe(const QList<LinhaVendas>& linhas)
{
    QList<OperadorVendas> out;
    for (const LinhaVendas& l : linhas) {
        auto it = std::find_if(out.begin(), out.end(), [&](const OperadorVendas& o) { return o.id == l.usuario; });
        if (it == out.end()) {
            out.append({l.usuario, l.nome, 0, 0, 0});
            it = out.end() - 1;
        }
        it->vendas += l.vendas;
        it->total += l.receita;
    }
    for (OperadorVendas& o : out) {
        o.total = money::roundCents(o.total);
        o.ticketMedio = ticket(o.total, o.vendas);
    }
    std::sort(out.begin(), out.end(), [](const OperadorVendas& a, const OperadorVendas& b) {
        const int c = a.nome.compare(b.nome, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    return out;
}

// The figures but revenue, discounts and ticket, which come from the items' pass.
Indicadores lerFiguras(Dm& dm, int empresa, const Periodo& p, const QDate& hoje)
{
    Indicadores f;
    QSqlQuery q = run(dm, figurasSql(empresa, p, hoje));
    if (q.next()) {
        f.vendas = q.value(0).toInt();
        f.canceladas = q.value(1).toInt();
        f.crediarioDevido = cents(q.value(2));
        f.pagarSemana = cents(q.value(3));
        f.pagarVencido = cents(q.value(4));
        f.estoqueBaixo = q.value(5).toInt();
    }
    return f;
}

Indicadores comVendas(Indicadores f, const QList<LinhaVendas>& linhas)
{
    for (const LinhaVendas& l : linhas) {
        f.receita += l.receita;
        f.descontos += l.descontos;
    }
    f.receita = money::roundCents(f.receita);
    f.descontos = money::roundCents(f.descontos);
    f.ticketMedio = ticket(f.receita, f.vendas);
    return f;
}

} // namespace

Periodo periodoDe(PeriodoTipo tipo, const QDate& hoje, const QDate& de, const QDate& ate)
{
    switch (tipo) {
    case PeriodoTipo::Hoje:
        return {hoje, hoje};
    case PeriodoTipo::Semana:
        return {hoje.addDays(1 - hoje.dayOfWeek()), hoje};
    case PeriodoTipo::Mes:
        return {QDate(hoje.year(), hoje.month(), 1), hoje};
    case PeriodoTipo::Ultimos30:
        return {hoje.addDays(-29), hoje};
    case PeriodoTipo::Intervalo:
        break;
    }
    return {de, ate};
}

VendasPorHora vendasPorHora(Dm& dm, int empresa, const QDate& d)
{
    VendasPorHora out;
    out.dia = d;
    std::array<double, 24> semanas{};
    QSqlQuery q = run(dm, horasSql(empresa, d));
    while (q.next()) {
        const int h = q.value(1).toInt();
        if (h < 0 || h > 23)
            continue;
        if (q.value(0).toDate() == d)
            out.hoje[size_t(h)] = cents(q.value(2));
        else
            semanas[size_t(h)] += q.value(2).toDouble();
    }
    for (size_t h = 0; h < 24; ++h)
        out.media[h] = money::roundCents(semanas[h] / kSemanasMedia);
    return out;
}

QList<DiaReceita> receitaPorDia(Dm& dm, int empresa, const Periodo& p)
{
    return diasDe(p, lerVendas(dm, empresa, p));
}

MixPagamento mixPagamento(Dm& dm, int empresa, const Periodo& p)
{
    MixPagamento m;
    QSqlQuery q = run(dm, mixSql(empresa, p));
    if (q.next()) {
        m.dinheiro = cents(q.value(0));
        m.debito = cents(q.value(1));
        m.credito = cents(q.value(2));
        m.pix = cents(q.value(3));
        m.crediario = cents(q.value(4));
    }
    return m;
}

TopProdutos topProdutos(Dm& dm, int empresa, const Periodo& p)
{
    TopProdutos t;
    QSqlQuery q = run(dm, topSql(empresa, p));
    std::vector<std::pair<qint64, ProdutoValor>> receita, margem;
    while (q.next()) {
        const int id = q.value(0).toInt();
        const QString nome = q.value(1).toString();
        if (q.value(4).toLongLong() <= kTopProdutos)
            receita.push_back({q.value(4).toLongLong(), {id, nome, cents(q.value(2))}});
        if (q.value(5).toLongLong() <= kTopProdutos)
            margem.push_back({q.value(5).toLongLong(), {id, nome, cents(q.value(3))}});
    }
    const auto inOrder = [](auto& ranked, QList<ProdutoValor>& out) {
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& r : ranked)
            out.append(r.second);
    };
    inOrder(receita, t.porReceita);
    inOrder(margem, t.porMargem);
    return t;
}

Indicadores indicadores(Dm& dm, int empresa, const Periodo& p, const QDate& hoje)
{
    return comVendas(lerFiguras(dm, empresa, p, hoje), lerVendas(dm, empresa, p));
}

QList<OperadorVendas> porOperador(Dm& dm, int empresa, const Periodo& p)
{
    return operadoresDe(lerVendas(dm, empresa, p));
}

Painel lerPainel(Dm& dm, int empresa, const Periodo& p, const QDate& hoje)
{
    Painel out;
    out.periodo = p;
    // The top products and the figures are read meanwhile on a connection of
    // their own, opened and closed by the thread that uses it: the two halves
    // take about as long.
    auto outros = std::async(std::launch::async, [&dm, empresa, p, hoje] {
        Dm outra(dm.dialogs(), dm.clock(), dm.settingsDir(), dm.conexaoName() + QStringLiteral("_2"));
        return std::make_pair(topProdutos(outra, empresa, p), lerFiguras(outra, empresa, p, hoje));
    });
    out.horas = vendasPorHora(dm, empresa, std::min(p.ate, hoje));
    const QList<LinhaVendas> vendas = lerVendas(dm, empresa, p);
    out.dias = diasDe(p, vendas);
    out.mix = mixPagamento(dm, empresa, p);
    out.operadores = operadoresDe(vendas);
    auto [top, figuras] = outros.get();
    out.top = std::move(top);
    out.figuras = comVendas(figuras, vendas);
    return out;
}

QList<Consulta> consultasPainel(int empresa, const Periodo& p, const QDate& hoje)
{
    return {horasSql(empresa, std::min(p.ate, hoje)), vendasSql(empresa, p), mixSql(empresa, p), topSql(empresa, p),
            figurasSql(empresa, p, hoje)};
}

} // namespace mercalo::dashboard
