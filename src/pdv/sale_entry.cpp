#include "pdv/sale_entry.h"

#include "data/dm.h"
#include "data/money.h"
#include "pdv/sale_life.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace mercalo::pdv {
namespace {

constexpr int kDuplicateKey = 1062;
// Two counters claiming codes at once can make the server give up one of the
// inserts (deadlock on the key or the row counter, reported as 1213, 1205 or
// 1467 "Failed to read auto-increment value"). Nothing was written: try again.
bool claimLostRace(int code)
{
    return code == 1213 || code == 1205 || code == 1467;
}
constexpr int kRaceRetries = 60;
// How many later seconds a start tries before giving up on a free code.
constexpr int kCodeAttempts = 120;

const QString kNao = QStringLiteral("NÃO");

Produto produtoFrom(const QSqlQuery& q)
{
    Produto p;
    p.id = q.value(0).toInt();
    p.nome = q.value(1).toString();
    p.barra = q.value(2).toString();
    p.preco = q.value(3).toDouble();
    p.precoPrazo = q.value(4).toDouble();
    p.custo = q.value(5).toDouble();
    p.desconto = q.value(6).toDouble();
    return p;
}

const char* const kProdutoCols = "pro_id, pro_nome, pro_barra, pro_preco, pro_preco_prazo, pro_custo, pro_desconto";

} // namespace

SaleEntry::SaleEntry(Dm& dm) : dm_(dm), counter_(newCounterId()) {}

QString CodigoVenda(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyMMddHHmmss")) + t.toString(QStringLiteral("MM"));
}

std::optional<WeighedLabel> splitLabel(LabelProfile profile, const QString& barcode)
{
    const QString prefix = barcode.left(3);
    bool qualifies = false;
    switch (profile) {
    case LabelProfile::None:
        break;
    case LabelProfile::Prefix200:
    case LabelProfile::Orvant:
        qualifies = prefix == QLatin1String("200");
        break;
    case LabelProfile::Prefix200or201:
        qualifies = prefix == QLatin1String("200") || prefix == QLatin1String("201");
        break;
    }
    if (!qualifies)
        return std::nullopt;
    WeighedLabel l;
    l.code = barcode.left(7);
    if (profile == LabelProfile::Orvant)
        l.valueText = barcode.mid(7, 2) + QLatin1Char(',') + barcode.mid(9, 3);
    else
        l.valueText = barcode.mid(7, 3) + QLatin1Char(',') + barcode.mid(10);
    return l;
}

double labelQuantity(LabelProfile profile, double value, double preco)
{
    const double fixed = std::nearbyint(value * 10000.0);
    if (profile == LabelProfile::Orvant)
        return std::nearbyint(preco * 1e8 / fixed) / 10000.0;
    return std::nearbyint(fixed / preco) / 10000.0;
}

QString saleViewFrom()
{
    return QStringLiteral("from pedidos, itens, produtos, clientes, forma, usuarios "
                          "WHERE cli_id = ped_cliente "
                          "AND iten_pedido = ped_codigo AND ped_forma_pag = forma_id "
                          "AND iten_produto = pro_id AND ped_usuario = user_id "
                          "and ped_codigo = :codigo");
}

QSqlRecord SaleEntry::consumidor(int empresa)
{
    return dm_.first(QStringLiteral("select * from clientes where cli_nome = :cliente and cli_cod_empresa = :empresa"),
                     {{"cliente", QStringLiteral("CONSUMIDOR")}, {"empresa", empresa}});
}

std::optional<QSqlRecord> SaleEntry::cliente(const QString& codigo, int empresa)
{
    bool ok = false;
    const int id = codigo.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    QSqlQuery q = dm_.exec(QStringLiteral("select * from clientes where cli_id = :id and cli_cod_empresa = :emp"),
                           {{"id", id}, {"emp", empresa}});
    if (!q.next())
        return std::nullopt;
    QSqlRecord r = q.record();
    if (q.next())
        return std::nullopt;
    return r;
}

QStringList SaleEntry::vendasAbertas(int cliente)
{
    QSqlQuery q = dm_.exec(QStringLiteral("select ped_codigo from pedidos where ped_cliente = :cli "
                                          "and ped_fechado = :nao order by ped_id"),
                           {{"cli", cliente}, {"nao", kNao}});
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

int SaleEntry::primeiraForma()
{
    QSqlQuery q = dm_.exec(QStringLiteral("select forma_id from forma order by forma_id limit 1"));
    return q.next() ? q.value(0).toInt() : 1;
}

QString SaleEntry::iniciarVenda(const QString& atual, const QDateTime& now, int cliente, int usuario)
{
    const int forma = primeiraForma();
    int races = 0;
    for (int attempt = 0; attempt < kCodeAttempts; ++attempt) {
        const QString codigo = CodigoVenda(now.addSecs(attempt));
        if (codigo == atual) {
            // A restart within the same second keeps this counter's own open sale.
            QSqlQuery own = dm_.exec(QStringLiteral("select ped_usuario, ped_fechado, ped_em_uso from pedidos "
                                                    "where ped_codigo = :codigo"),
                                     {{"codigo", codigo}});
            if (own.next() && own.value(0).toInt() == usuario && own.value(1).toString() == kNao
                && own.value(2).toString() == counter_)
                return codigo;
            continue;
        }
        try {
            // The unique key on ped_codigo settles a race between counters; the
            // NOT EXISTS covers databases where old duplicates kept the key away.
            QSqlQuery ins = dm_.exec(
                QStringLiteral("INSERT INTO pedidos (ped_codigo, ped_cliente, ped_usuario, ped_faturado, "
                               "ped_fechado, ped_forma_pag, ped_em_uso) "
                               "SELECT :codigo, :cliente, :usuario, :faturado, :fechado, :forma, :caixa FROM DUAL "
                               "WHERE NOT EXISTS (SELECT 1 FROM pedidos WHERE ped_codigo = :codigo2)"),
                {{"codigo", codigo},
                 {"codigo2", codigo},
                 {"cliente", cliente},
                 {"usuario", usuario},
                 {"faturado", kNao},
                 {"fechado", kNao},
                 {"forma", forma},
                 {"caixa", counter_}});
            if (ins.numRowsAffected() == 1)
                return codigo;
        } catch (const DbError& e) {
            if (claimLostRace(e.nativeCode()) && !dm_.inTransaction() && ++races <= kRaceRetries) {
                // A short, growing, random pause: counters that collided at once do not collide again in step.
                QThread::msleep(QRandomGenerator::global()->bounded(1, 2 + std::min(races, 10) * 5));
                --attempt; // the same code again
                continue;
            }
            if (e.nativeCode() != kDuplicateKey)
                throw;
        }
    }
    throw DbError(QStringLiteral("nenhum código de venda livre"));
}

std::vector<Produto> SaleEntry::buscaProduto(const QString& barras, int empresa)
{
    QSqlQuery q = dm_.exec(QStringLiteral("select %1 from produtos where pro_barra = :barras "
                                          "and pro_cod_empresa = :emp and pro_ativo = :ativo LIMIT 2")
                               .arg(QLatin1String(kProdutoCols)),
                           {{"barras", barras}, {"emp", empresa}, {"ativo", QStringLiteral("SIM")}});
    std::vector<Produto> out;
    while (q.next())
        out.push_back(produtoFrom(q));
    return out;
}

int SaleEntry::proximoSeq(const QString& pedido)
{
    QSqlQuery q = dm_.exec(QStringLiteral("select iten_seq from itens where iten_pedido = :pedido "
                                          "ORDER BY iten_id DESC LIMIT 1"),
                           {{"pedido", pedido}});
    return q.next() ? q.value(0).toInt() + 1 : 1;
}

void SaleEntry::inserirItem(const QString& pedido, const Produto& p, double qtd, double preco, double precoPrazo,
                            double custo, double desconto, int usuario)
{
    const int seq = proximoSeq(pedido);
    dm_.exec(QStringLiteral("insert into itens (iten_produto, iten_qtd_float, iten_pedido, iten_preco, "
                            "iten_preco_prazo, iten_custo, iten_desconto, iten_usuario, iten_seq, iten_valor_total) "
                            "values (:produto, :qtd, :pedido, :preco, :prazo, :custo, :desconto, :usuario, :seq, "
                            ":total)"),
             {{"produto", p.id},
              {"qtd", qtd},
              {"pedido", pedido},
              {"preco", preco},
              {"prazo", precoPrazo},
              {"custo", custo},
              {"desconto", desconto},
              {"usuario", usuario},
              {"seq", seq},
              {"total", money::lineMoney(qtd, preco, desconto).liquido}});
}

void SaleEntry::adicionarItem(const QString& pedido, const Produto& p, double qtd, bool prazo, int usuario)
{
    dm_.retryingTransaction([&] {
        lockSale(dm_, pedido, counter_, SaleMove::Change);
        // Only a row with nothing but the product's own discount grows: an authorised
        // discount covers the units it was given on.
        QSqlQuery has = dm_.exec(QStringLiteral("select iten_id, COALESCE(iten_qtd_float, 0), iten_preco, "
                                                "COALESCE(iten_desconto, 0) from itens where iten_pedido = :pedido "
                                                "and iten_produto = :produto "
                                                "and ABS(COALESCE(iten_desconto, 0) - :desconto) < 0.000001 "
                                                "ORDER BY iten_id LIMIT 1"),
                                 {{"pedido", pedido}, {"produto", p.id}, {"desconto", p.desconto}});
        if (!has.next()) {
            inserirItem(pedido, p, qtd, prazo ? p.precoPrazo : p.preco, p.precoPrazo, p.custo, p.desconto, usuario);
            return;
        }
        const double nova = has.value(1).toDouble() + qtd;
        dm_.exec(QStringLiteral("update itens set iten_qtd_float = iten_qtd_float + :qtd, iten_valor_total = :total "
                                "where iten_id = :id"),
                 {{"qtd", qtd},
                  {"total", money::lineMoney(nova, has.value(2).toDouble(), has.value(3).toDouble()).liquido},
                  {"id", has.value(0).toInt()}});
    });
}

std::optional<Produto> SaleEntry::produtoDiversos(int empresa)
{
    QSqlQuery q = dm_.exec(QStringLiteral("select %1 from produtos where pro_nome like :nome "
                                          "and pro_cod_empresa = :emp ORDER BY pro_id LIMIT 1")
                               .arg(QLatin1String(kProdutoCols)),
                           {{"nome", QStringLiteral("DIVERSOS")}, {"emp", empresa}});
    if (!q.next())
        return std::nullopt;
    return produtoFrom(q);
}

void SaleEntry::adicionarDiversos(const QString& pedido, const Produto& diversos, double valor, double qtd, int usuario)
{
    dm_.exec(QStringLiteral("update produtos set pro_preco = :preco, pro_preco_prazo = :prazo, pro_custo = 0, "
                            "pro_desconto = 0 where pro_id = :id"),
             {{"preco", valor}, {"prazo", valor}, {"id", diversos.id}});
    // The row carries this counter's value: another counter may already have
    // written its own into the shared product row.
    dm_.retryingTransaction([&] {
        lockSale(dm_, pedido, counter_, SaleMove::Change);
        inserirItem(pedido, diversos, qtd, valor, valor, 0, 0, usuario);
    });
}

SaleView SaleEntry::listar(const QString& pedido)
{
    QSqlQuery q =
        dm_.exec(QStringLiteral("SELECT iten_id, iten_seq, pro_nome, iten_qtd_float, iten_preco, iten_preco_prazo, "
                                "iten_custo, iten_desconto, pro_peso, iten_qtd_baixada ")
                     + saleViewFrom() + QStringLiteral(" ORDER BY iten_id"),
                 {{"codigo", pedido}});
    SaleView v;
    while (q.next()) {
        SaleRow r;
        r.itenId = q.value(0).toInt();
        r.seq = q.value(1).toInt();
        r.proNome = q.value(2).toString();
        SaleItemValues iv;
        iv.qtd = q.value(3).toDouble();
        iv.preco = q.value(4).toDouble();
        iv.precoPrazo = q.value(5).toDouble();
        iv.custo = q.value(6).toDouble();
        iv.desconto = q.value(7).toDouble();
        iv.peso = q.value(8).toDouble();
        r.qtd = iv.qtd;
        r.preco = iv.preco;
        r.desconto = iv.desconto;
        r.f = saleLineFields(iv);
        if (q.value(9).toDouble() != 0)
            v.estoqueBaixado = true;
        v.totalDesconto += r.f.sub_total_desconto;
        v.totalBruto += r.f.subTotal;
        v.totalPrazo += r.f.subTotalPrazo;
        v.proximoSeq = r.seq + 1;
        v.rows.push_back(std::move(r));
    }
    return v;
}

void SaleEntry::excluirCabecalhoVazio(const QString& pedido)
{
    dm_.exec(QStringLiteral("DELETE FROM pedidos WHERE ped_codigo = :codigo "
                            "AND NOT EXISTS (SELECT 1 FROM itens WHERE iten_pedido = :codigo2)"),
             {{"codigo", pedido}, {"codigo2", pedido}});
}

} // namespace mercalo::pdv
