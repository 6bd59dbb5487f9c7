// The dashboard's panels against sums worked out here from the raw rows of a
// generated shop, after the counter has altered and closed a sale again,
// cancelled one and taken a store-credit payment.
#include "dashboard/painel.h"
#include "data/money.h"
#include "generator.h"
#include "pdv/sale_changes.h"
#include "pdv/sale_closing.h"
#include "pdv/sale_life.h"
#include "reports/vendas_receber.h"
#include "support/db_fixture.h"
#include "support/pdv_doubles.h"

#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace mercalo;
using namespace mercalo::dashboard;

namespace {

const QDate kHoje(2026, 6, 30); // a Tuesday, the generated shop's last day
const QString kCaixa = QStringLiteral("painel-teste");

qint64 c(double v)
{
    return std::llround(v * 100);
}

// The average of `cents` over `n`, in cents, a tie going to the even cent.
qint64 media(qint64 cents, qint64 n)
{
    const qint64 q = cents / n, r2 = 2 * (cents % n);
    return q + (r2 > n || (r2 == n && q % 2 == 1));
}

double centavos(double v)
{
    return std::nearbyint(v * 100) / 100;
}

struct Venda {
    QString codigo;
    QDate data;
    bool fechada = false;
    int usuario = 0;
    double dinheiro = 0, debito = 0, credito = 0, pix = 0, crediario = 0;
};

struct Item {
    QString pedido;
    int produto = 0;
    double qtd = 0, preco = 0, custo = 0, valor = 0;
};

// Every row the figures come from, read as plain rows.
struct Loja {
    std::map<int, std::pair<int, QString>> usuarios; // id -> company, login
    std::map<QString, Venda> vendas;
    std::vector<Item> itens;
    std::map<int, QString> produtos;

    bool daEmpresa(const Venda& v, int empresa) const
    {
        auto u = usuarios.find(v.usuario);
        return u != usuarios.end() && u->second.first == empresa;
    }
    bool conta(const Venda& v, int empresa, const Periodo& p) const
    {
        return v.fechada && daEmpresa(v, empresa) && v.data >= p.de && v.data <= p.ate;
    }
};

Loja ler(test::TestDatabase& db)
{
    Loja l;
    QSqlQuery u = db.exec("SELECT user_id, user_cod_empresa, user_nome FROM usuarios");
    while (u.next())
        l.usuarios[u.value(0).toInt()] = {u.value(1).toInt(), u.value(2).toString()};
    QSqlQuery p = db.exec("SELECT ped_codigo, ped_data, ped_fechado, ped_usuario, ped_dinheiro, ped_debito, "
                          "ped_credito, ped_pix, ped_crediario FROM pedidos");
    while (p.next()) {
        Venda v;
        v.codigo = p.value(0).toString();
        v.data = p.value(1).toDate();
        v.fechada = p.value(2).toString() == "SIM";
        v.usuario = p.value(3).toInt();
        v.dinheiro = p.value(4).toDouble();
        v.debito = p.value(5).toDouble();
        v.credito = p.value(6).toDouble();
        v.pix = p.value(7).toDouble();
        v.crediario = p.value(8).toDouble();
        l.vendas[v.codigo] = v;
    }
    QSqlQuery i = db.exec("SELECT iten_pedido, iten_produto, iten_qtd_float, iten_preco, iten_custo, "
                          "iten_valor_total FROM itens");
    while (i.next())
        l.itens.push_back({i.value(0).toString(), i.value(1).toInt(), i.value(2).toDouble(), i.value(3).toDouble(),
                           i.value(4).toDouble(), i.value(5).toDouble()});
    QSqlQuery pr = db.exec("SELECT pro_id, pro_nome FROM produtos");
    while (pr.next())
        l.produtos[pr.value(0).toInt()] = pr.value(1).toString();
    return l;
}

struct Caso {
    const char* nome;
    int empresa; // index into the generated companies
    PeriodoTipo tipo;
    QDate de, ate;
};

void PrintTo(const Caso& k, std::ostream* os)
{
    *os << k.nome;
}

class PainelTest : public test::DbFixture, public ::testing::WithParamInterface<Caso> {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        clock.set(QDateTime(kHoje, QTime(18, 30)));
        bench::ShopSize size;
        size.companies = 2;
        size.products = 300;
        size.customers = 30;
        size.operators = 3;
        size.saleItems = 6000;
        size.payables = 40;
        size.days = 70;
        size.lastDay = kHoje;
        shop = bench::generateShop(db->db(), size);
        // Some products at, below and just above their minimum stock.
        db->exec("UPDATE produtos SET pro_estoque_critico = 10, pro_estoque = 10 WHERE pro_id % 17 = 1");
        db->exec("UPDATE produtos SET pro_estoque_critico = 10, pro_estoque = 10.5 WHERE pro_id % 17 = 2");
        db->exec("UPDATE produtos SET pro_ativo = 'NÃO', pro_estoque = 0 WHERE pro_id % 17 = 3");
        alterarEFecharDeNovo();
        cancelarFechada();
        receberCrediario();
    }

    int empresa(int k) const { return shop.companies[size_t(k)].id; }

    // A closed sale of today with two items or more, of the first company.
    QString vendaDeHoje(int pular)
    {
        QSqlQuery q = db->exec("SELECT p.ped_codigo FROM pedidos p JOIN usuarios u ON u.user_id = p.ped_usuario "
                               "WHERE p.ped_data = :d AND p.ped_fechado = 'SIM' AND p.ped_forma_pag = 1 "
                               "AND u.user_cod_empresa = :e AND (SELECT COUNT(*) FROM itens "
                               "WHERE iten_pedido = p.ped_codigo) >= 2 ORDER BY p.ped_codigo",
                               {{"d", kHoje}, {"e", empresa(0)}});
        for (int k = 0; k <= pular; ++k)
            if (!q.next())
                return QString();
        return q.value(0).toString();
    }

    void sessaoDe(const QString& venda)
    {
        session.COD_EMPRESA = empresa(0);
        session.COD_USUARIO =
            db->scalar("SELECT ped_usuario FROM pedidos WHERE ped_codigo = :c", {{"c", venda}}).toInt();
    }

    // The sales movements screen hands a closed sale back; one item goes; F10 again.
    void alterarEFecharDeNovo()
    {
        alterada = vendaDeHoje(0);
        ASSERT_FALSE(alterada.isEmpty());
        sessaoDe(alterada);
        ASSERT_TRUE(pdv::claimSale(*dm, alterada, kCaixa));
        const int item = db->scalar("SELECT MIN(iten_id) FROM itens WHERE iten_pedido = :c", {{"c", alterada}}).toInt();
        const double qtd = db->scalar("SELECT iten_qtd_float FROM itens WHERE iten_id = :i", {{"i", item}}).toDouble();
        ASSERT_EQ(pdv::RemoverQuantidadeItem(*dm, alterada, item, money::formatNumber(qtd, 3), kCaixa).kind,
                  pdv::RemovalOutcome::Removed);
        const double total = pdv::saleTotal(*dm, alterada);
        pdv::ClosingInput in;
        in.codigoVenda = alterada;
        in.clienteId = db->scalar("SELECT ped_cliente FROM pedidos WHERE ped_codigo = :c", {{"c", alterada}}).toInt();
        in.total = total;
        in.payments.dinheiro = total;
        in.forma = pdv::PaymentForm{1, QStringLiteral("DINHEIRO")};
        in.vtEstoque = QStringLiteral("S");
        in.recibo = pdv::ReceiptChoice::Nao;
        in.counter = kCaixa;
        test::NoFiscal fiscal;
        test::NoOutput output;
        ASSERT_TRUE(pdv::fecharVenda(*dm, session, in, fiscal, output).closed)
            << dialogs.texts().join('\n').toStdString();
        pdv::releaseSale(*dm, alterada, kCaixa);
    }

    void cancelarFechada()
    {
        cancelada = vendaDeHoje(1);
        ASSERT_FALSE(cancelada.isEmpty());
        ASSERT_TRUE(pdv::claimSale(*dm, cancelada, kCaixa));
        ASSERT_TRUE(pdv::CancelarVendaAtual(*dm, cancelada, kCaixa).cancelled);
    }

    void receberCrediario()
    {
        QSqlQuery r = db->exec("SELECT c.cli_id, c.cli_saldo_devedor FROM clientes c "
                               "WHERE c.cli_cod_empresa = :e AND c.cli_saldo_devedor > 20 ORDER BY c.cli_id",
                               {{"e", empresa(0)}});
        ASSERT_TRUE(r.next()) << "no customer owes on store credit";
        const auto a =
            reports::abaterValor(*dm, empresa(0), r.value(0).toInt(), 12.34, session.COD_USUARIO, clock.now());
        ASSERT_EQ(a.resultado, reports::AbaterResultado::Abatido);
    }

    bench::GeneratedShop shop;
    QString alterada, cancelada;
};

TEST_P(PainelTest, EveryPanelEqualsTheSumsOfTheRawRows)
{
    const Caso& k = GetParam();
    const int emp = empresa(k.empresa);
    const Periodo p = periodoDe(k.tipo, kHoje, k.de, k.ate);
    const Loja l = ler(*db);
    ASSERT_EQ(l.vendas.count(cancelada), 0u);
    ASSERT_GT(l.vendas.size(), 100u);

    // 1. Per hour: today against the same weekday of the four weeks before.
    {
        const QDate dia = std::min(p.ate, kHoje);
        std::array<double, 24> hoje{}, antes{};
        for (const Item& i : l.itens) {
            const Venda& v = l.vendas.at(i.pedido);
            if (!v.fechada || !l.daEmpresa(v, emp))
                continue;
            const int h = QDateTime::fromString(v.codigo.left(12), "yyMMddHHmmss").time().hour();
            const qint64 semanas = v.data.daysTo(dia);
            if (semanas == 0)
                hoje[size_t(h)] += i.valor;
            else if (semanas > 0 && semanas % 7 == 0 && semanas / 7 <= 4)
                antes[size_t(h)] += i.valor;
        }
        const VendasPorHora got = vendasPorHora(*dm, emp, dia);
        for (size_t h = 0; h < 24; ++h) {
            EXPECT_EQ(c(got.hoje[h]), c(hoje[h])) << "hour " << h;
            EXPECT_EQ(c(got.media[h]), media(c(antes[h]), 4)) << "hour " << h;
        }
    }

    // 2, 4, 5 (sales side), 6: from the items of the period's closed sales.
    std::map<QDate, std::pair<double, double>> porDia;
    std::map<int, std::pair<double, double>> porProduto;
    std::map<int, std::pair<std::set<QString>, double>> vendasPorOperador;
    double receita = 0, descontos = 0;
    for (const Item& i : l.itens) {
        const Venda& v = l.vendas.at(i.pedido);
        if (!l.conta(v, emp, p))
            continue;
        const double margem = i.valor - centavos(i.custo * i.qtd);
        porDia[v.data].first += i.valor;
        porDia[v.data].second += margem;
        porProduto[i.produto].first += i.valor;
        porProduto[i.produto].second += margem;
        vendasPorOperador[v.usuario].first.insert(v.codigo);
        vendasPorOperador[v.usuario].second += i.valor;
        receita += i.valor;
        descontos += centavos(i.qtd * i.preco) - i.valor;
    }
    ASSERT_GT(receita, 0);
    const QList<DiaReceita> dias = receitaPorDia(*dm, emp, p);
    ASSERT_EQ(dias.size(), p.de.daysTo(p.ate) + 1);
    for (const DiaReceita& d : dias) {
        EXPECT_EQ(c(d.receita), c(porDia[d.dia].first)) << d.dia.toString().toStdString();
        EXPECT_EQ(c(d.margem), c(porDia[d.dia].second)) << d.dia.toString().toStdString();
    }

    // 3. Payment mix from the sale headers.
    MixPagamento mix;
    int vendas = 0;
    for (const auto& [codigo, v] : l.vendas)
        if (l.conta(v, emp, p)) {
            ++vendas;
            mix.dinheiro += v.dinheiro;
            mix.debito += v.debito;
            mix.credito += v.credito;
            mix.pix += v.pix;
            mix.crediario += v.crediario;
        }
    const MixPagamento gotMix = mixPagamento(*dm, emp, p);
    EXPECT_EQ(c(gotMix.dinheiro), c(mix.dinheiro));
    EXPECT_EQ(c(gotMix.debito), c(mix.debito));
    EXPECT_EQ(c(gotMix.credito), c(mix.credito));
    EXPECT_EQ(c(gotMix.pix), c(mix.pix));
    EXPECT_EQ(c(gotMix.crediario), c(mix.crediario));

    // 4. Top ten by revenue and by margin (ties by product id).
    auto top = [&](bool margem) {
        std::vector<std::pair<qint64, int>> v;
        for (const auto& [id, rm] : porProduto)
            v.push_back({c(margem ? rm.second : rm.first), id});
        std::sort(v.begin(), v.end(),
                  [](auto a, auto b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
        QStringList out;
        for (size_t n = 0; n < v.size() && n < size_t(kTopProdutos); ++n)
            out << QString("%1 %2 %3").arg(v[n].second).arg(l.produtos.at(v[n].second)).arg(v[n].first);
        return out;
    };
    auto lista = [](const QList<ProdutoValor>& v) {
        QStringList out;
        for (const ProdutoValor& x : v)
            out << QString("%1 %2 %3").arg(x.id).arg(x.nome).arg(c(x.valor));
        return out;
    };
    const TopProdutos gotTop = topProdutos(*dm, emp, p);
    EXPECT_EQ(lista(gotTop.porReceita), top(false));
    EXPECT_EQ(lista(gotTop.porMargem), top(true));

    // 5. The figures.
    const Indicadores f = indicadores(*dm, emp, p, kHoje);
    EXPECT_EQ(f.vendas, vendas);
    EXPECT_EQ(c(f.receita), c(receita));
    EXPECT_EQ(c(f.ticketMedio), media(c(receita), vendas));
    EXPECT_EQ(c(f.descontos), c(descontos));
    int canceladas = 0;
    QSqlQuery cq = db->exec("SELECT canc_empresa, canc_data FROM vendas_canceladas");
    while (cq.next())
        canceladas += cq.value(0).toInt() == emp && cq.value(1).toDate() >= p.de && cq.value(1).toDate() <= p.ate;
    EXPECT_EQ(f.canceladas, canceladas);
    double devido = 0;
    std::map<int, double> deve;
    QSqlQuery dq = db->exec("SELECT ped_cliente, ped_crediario, ped_fechado, ped_faturado, ped_forma_pag FROM pedidos");
    while (dq.next())
        if (dq.value(2).toString() == "SIM" && dq.value(3).toString() == "NÃO" && dq.value(4).toInt() == 2)
            deve[dq.value(0).toInt()] += dq.value(1).toDouble();
    QSqlQuery cl = db->exec("SELECT cli_id, cli_cod_empresa, cli_ativo, cli_valor_pago FROM clientes");
    while (cl.next())
        if (cl.value(1).toInt() == emp && cl.value(2).toString() == "SIM" && deve.count(cl.value(0).toInt()))
            devido += deve[cl.value(0).toInt()] - cl.value(3).toDouble();
    EXPECT_GT(devido, 0);
    EXPECT_EQ(c(f.crediarioDevido), c(devido));
    double semana = 0, vencido = 0;
    QSqlQuery pq =
        db->exec("SELECT cp.conta_cod_empresa, d.detalhe_status, d.detalhe_data_vence, d.detalhe_valor_falta "
                 "FROM contas_pagar_detalhe d, contas_pagar cp WHERE cp.conta_id = d.detalhe_conta_id");
    while (pq.next()) {
        const QString st = pq.value(1).toString();
        if (pq.value(0).toInt() != emp || (st != "AGUARDANDO" && st != "VENCIDO"))
            continue;
        const qint64 dias = kHoje.daysTo(pq.value(2).toDate());
        if (dias < 0)
            vencido += pq.value(3).toDouble();
        else if (dias < 7)
            semana += pq.value(3).toDouble();
    }
    EXPECT_GT(vencido, 0);
    EXPECT_EQ(c(f.pagarSemana), c(semana));
    EXPECT_EQ(c(f.pagarVencido), c(vencido));
    int baixo = 0;
    QSqlQuery eq =
        db->exec("SELECT pro_cod_empresa, pro_ativo, pro_estoque, pro_estoque_critico, pro_nome FROM produtos");
    while (eq.next())
        baixo += eq.value(0).toInt() == emp && eq.value(1).toString() == "SIM" && !eq.value(2).isNull()
                 && !eq.value(3).isNull() && eq.value(2).toDouble() <= eq.value(3).toDouble()
                 && eq.value(4).toString() != "DIVERSOS" && eq.value(4).toString() != "DESCONTO";
    EXPECT_GT(baixo, 0);
    EXPECT_EQ(f.estoqueBaixo, baixo);

    // 6. Per operator, by login name.
    QStringList esperado;
    std::map<QString, QString> porNome;
    for (const auto& [id, vt] : vendasPorOperador)
        porNome[l.usuarios.at(id).second] = QString("%1 %2 %3 %4")
                                                .arg(l.usuarios.at(id).second)
                                                .arg(vt.first.size())
                                                .arg(c(vt.second))
                                                .arg(media(c(vt.second), qint64(vt.first.size())));
    for (const auto& [nome, linha] : porNome)
        esperado << linha;
    const auto operadores = [&](const QList<OperadorVendas>& v) {
        QStringList out;
        for (const OperadorVendas& o : v)
            out << QString("%1 %2 %3 %4").arg(o.nome).arg(o.vendas).arg(c(o.total)).arg(c(o.ticketMedio));
        return out;
    };
    EXPECT_EQ(operadores(porOperador(*dm, emp, p)), esperado);

    // The whole dashboard, read in one go over two connections, holds the same panels.
    const Painel todo = lerPainel(*dm, emp, p, kHoje);
    const VendasPorHora horas = vendasPorHora(*dm, emp, std::min(p.ate, kHoje));
    EXPECT_EQ(todo.horas.hoje, horas.hoje);
    EXPECT_EQ(todo.horas.media, horas.media);
    ASSERT_EQ(todo.dias.size(), dias.size());
    for (qsizetype k = 0; k < dias.size(); ++k)
        EXPECT_EQ(QString("%1 %2 %3")
                      .arg(todo.dias[k].dia.toString())
                      .arg(c(todo.dias[k].receita))
                      .arg(c(todo.dias[k].margem)),
                  QString("%1 %2 %3").arg(dias[k].dia.toString()).arg(c(dias[k].receita)).arg(c(dias[k].margem)));
    EXPECT_EQ(
        QList<qint64>(
            {c(todo.mix.dinheiro), c(todo.mix.debito), c(todo.mix.credito), c(todo.mix.pix), c(todo.mix.crediario)}),
        QList<qint64>({c(gotMix.dinheiro), c(gotMix.debito), c(gotMix.credito), c(gotMix.pix), c(gotMix.crediario)}));
    EXPECT_EQ(lista(todo.top.porReceita), lista(gotTop.porReceita));
    EXPECT_EQ(lista(todo.top.porMargem), lista(gotTop.porMargem));
    const Indicadores& tf = todo.figuras;
    EXPECT_EQ(QList<qint64>({tf.vendas, c(tf.receita), c(tf.ticketMedio), c(tf.descontos), tf.canceladas,
                             c(tf.crediarioDevido), c(tf.pagarSemana), c(tf.pagarVencido), tf.estoqueBaixo}),
              QList<qint64>({f.vendas, c(f.receita), c(f.ticketMedio), c(f.descontos), f.canceladas,
                             c(f.crediarioDevido), c(f.pagarSemana), c(f.pagarVencido), f.estoqueBaixo}));
    EXPECT_EQ(operadores(todo.operadores), esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Periodos, PainelTest,
    ::testing::Values(Caso{"Hoje", 0, PeriodoTipo::Hoje, {}, {}}, Caso{"Semana", 0, PeriodoTipo::Semana, {}, {}},
                      Caso{"Mes", 0, PeriodoTipo::Mes, {}, {}}, Caso{"Ultimos30", 0, PeriodoTipo::Ultimos30, {}, {}},
                      Caso{"IntervaloEntreMeses", 0, PeriodoTipo::Intervalo, QDate(2026, 5, 10), QDate(2026, 6, 2)},
                      Caso{"OutraEmpresaNoMes", 1, PeriodoTipo::Mes, {}, {}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(PeriodoTest, EachChoiceCoversItsDays)
{
    const QDate hoje(2026, 6, 30); // Tuesday
    const struct {
        PeriodoTipo tipo;
        QDate de, ate;
    } casos[] = {
        {PeriodoTipo::Hoje, hoje, hoje},
        {PeriodoTipo::Semana, QDate(2026, 6, 29), hoje},
        {PeriodoTipo::Mes, QDate(2026, 6, 1), hoje},
        {PeriodoTipo::Ultimos30, QDate(2026, 6, 1), hoje},
    };
    for (const auto& k : casos) {
        const Periodo p = periodoDe(k.tipo, hoje);
        EXPECT_EQ(p.de, k.de) << int(k.tipo);
        EXPECT_EQ(p.ate, k.ate) << int(k.tipo);
    }
    // A Sunday belongs to the week that began on Monday.
    EXPECT_EQ(periodoDe(PeriodoTipo::Semana, QDate(2026, 7, 5)).de, QDate(2026, 6, 29));
    const Periodo typed = periodoDe(PeriodoTipo::Intervalo, hoje, QDate(2026, 1, 2), QDate(2026, 2, 3));
    EXPECT_EQ(typed.de, QDate(2026, 1, 2));
    EXPECT_EQ(typed.ate, QDate(2026, 2, 3));
}

} // namespace
