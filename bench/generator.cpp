#include "generator.h"

#include "data/money.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace mercalo::bench {

namespace {

const char* const kKinds[] = {"ARROZ",    "FEIJAO", "MACARRAO",     "CAFE", "ACUCAR", "LEITE",   "SABAO", "DETERGENTE",
                              "BISCOITO", "SUCO",   "REFRIGERANTE", "AGUA", "OLEO",   "FARINHA", "SAL",   "MOLHO"};
const char* const kBrands[] = {"BOA VISTA", "SOL NASCENTE", "TIO JOAO", "DONA BENTA", "PRIMOR",
                               "LIMPEX",    "VALE VERDE",   "SERRANO",  "CAMPO BOM",  "ITAPUA"};
const char* const kSizes[] = {"1KG", "5KG", "500G", "1L", "2L", "350ML", "200G"};
const char* const kFirst[] = {"MARIA",   "JOSE",  "ANA",    "JOAO",  "FRANCISCA", "ANTONIO", "ADRIANA", "CARLOS",
                              "JULIANA", "PAULO", "MARCIA", "LUCAS", "FERNANDA",  "PEDRO",   "ALINE",   "RAFAEL"};
const char* const kLast[] = {"DA SILVA", "DOS SANTOS", "OLIVEIRA", "SOUZA",   "RODRIGUES", "FERREIRA", "ALVES",
                             "PEREIRA",  "LIMA",       "GOMES",    "RIBEIRO", "CARVALHO",  "ARAUJO",   "MARTINS"};
const char* const kSuppliers[] = {"DISTRIBUIDORA CENTRAL", "ATACADAO NORTE",   "LATICINIOS SERRA", "BEBIDAS SUL",
                                  "LIMPEZA TOTAL",         "ENERGIA ELETRICA", "ALUGUEL LOJA",     "AGUA E ESGOTO"};

template <size_t N> const char* pick(const char* const (&list)[N], size_t i)
{
    return list[i % N];
}

void run(QSqlDatabase& db, const QByteArray& sql)
{
    QSqlQuery q(db);
    if (!q.exec(QString::fromUtf8(sql)))
        throw std::runtime_error(("generator: " + q.lastError().text()).toStdString());
}

/// Sends statements on one connection, committing every ten together.
class Writer {
public:
    explicit Writer(QSqlDatabase& db) : db_(db) {}
    ~Writer()
    {
        if (open_)
            db_.rollback();
    }
    void exec(const QByteArray& sql)
    {
        if (!open_) {
            if (!db_.transaction())
                throw std::runtime_error(("generator: " + db_.lastError().text()).toStdString());
            open_ = true;
        }
        run(db_, sql);
        if (++statements_ % 10 == 0)
            commit();
    }
    void commit()
    {
        if (!open_)
            return;
        open_ = false;
        if (!db_.commit())
            throw std::runtime_error(("generator: " + db_.lastError().text()).toStdString());
    }
    QSqlDatabase& db() { return db_; }

private:
    QSqlDatabase& db_;
    long statements_ = 0;
    bool open_ = false;
};

/// Collects rows of one table and sends them as multi-row INSERTs.
class BatchInsert {
public:
    BatchInsert(Writer& w, QByteArray head, int batchRows)
        : w_(w), head_(std::move(head)), batchRows_(std::max(1, batchRows))
    {
    }
    /// The row's values without the brackets.
    void add(const QByteArray& values)
    {
        if (rows_ == 0) {
            sql_ = head_;
            sql_ += " VALUES (";
        } else {
            sql_ += ",(";
        }
        sql_ += values;
        sql_ += ')';
        if (++rows_ >= batchRows_)
            finish();
    }
    void finish()
    {
        if (rows_ == 0)
            return;
        w_.exec(sql_);
        rows_ = 0;
    }

private:
    Writer& w_;
    QByteArray head_;
    QByteArray sql_;
    int batchRows_;
    int rows_ = 0;
};

QByteArray num(double v)
{
    return QByteArray::number(v, 'f', 2);
}
QByteArray num(long long v)
{
    return QByteArray::number(v);
}
QByteArray num(int v)
{
    return QByteArray::number(v);
}
QByteArray str(const QByteArray& v)
{
    return '\'' + v + '\'';
} // generated text only: never quotes
QByteArray date(const QDate& d)
{
    return str(d.toString(QStringLiteral("yyyy-MM-dd")).toLatin1());
}

double productCost(int n)
{
    return 1.0 + (n % 997) / 10.0;
}
double productPrice(int n)
{
    return std::round(productCost(n) * 1.35 * 100.0) / 100.0;
}

int nextId(QSqlDatabase& db, const char* table, const char* column)
{
    QSqlQuery q(db);
    if (!q.exec(
            QStringLiteral("SELECT COALESCE(MAX(%1), 0) + 1 FROM %2").arg(QLatin1String(column), QLatin1String(table)))
        || !q.next())
        throw std::runtime_error(("generator: " + q.lastError().text()).toStdString());
    return q.value(0).toInt();
}

/// A valid CPF (check digits computed) from a number.
QByteArray cpf(long long n, std::mt19937& rng)
{
    int d[11];
    long long v = (n * 7919 + rng()) % 1000000000LL;
    for (int i = 8; i >= 0; --i, v /= 10)
        d[i] = int(v % 10);
    for (int k = 9; k <= 10; ++k) {
        int sum = 0;
        for (int i = 0; i < k; ++i)
            sum += d[i] * (k + 1 - i);
        const int r = sum * 10 % 11;
        d[k] = r == 10 ? 0 : r;
    }
    QByteArray out;
    for (int i = 0; i < 11; ++i) {
        out += char('0' + d[i]);
        if (i == 2 || i == 5)
            out += '.';
        if (i == 8)
            out += '-';
    }
    return out;
}

} // namespace

int ean13CheckDigit(const QString& digits)
{
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (digits.at(i).digitValue()) * (i % 2 ? 3 : 1);
    return (10 - sum % 10) % 10;
}

QString generatedBarcode(int n)
{
    const QString twelve = QStringLiteral("789%1").arg(n, 9, 10, QLatin1Char('0'));
    return twelve + QString::number(ean13CheckDigit(twelve));
}

int generateProducts(QSqlDatabase db, int company, int count, unsigned seed, int batchRows)
{
    std::mt19937 rng(seed + unsigned(company));
    const int first = nextId(db, "produtos", "pro_id");
    Writer w(db);
    BatchInsert ins(
        w,
        "INSERT INTO produtos (pro_id, pro_nome, pro_barra, pro_ref, pro_custo, pro_preco, pro_preco_prazo, "
        "pro_porcentagem, pro_porcentagem_prazo, pro_estoque, pro_estoque_critico, pro_cod_empresa, pro_ncm, "
        "pro_cfop, pro_csosn)",
        batchRows);
    for (int i = 0; i < count; ++i) {
        const double custo = productCost(i);
        const double preco = productPrice(i);
        QByteArray row;
        row.reserve(200);
        row += num(first + i) + ",'" + pick(kKinds, i) + ' ' + pick(kBrands, i / 16) + ' ' + pick(kSizes, i) + ' '
               + QByteArray::number(i) + "'," + str(generatedBarcode(i).toLatin1()) + ",'UN'," + num(custo) + ','
               + num(preco) + ',' + num(std::round(preco * 1.05 * 100) / 100) + ",35,40," + num(int(rng() % 500))
               + ",5," + num(company) + ",'" + QByteArray::number(10000000 + (i % 5000) * 17) + "',5102,102";
        ins.add(row);
    }
    ins.finish();
    w.commit();
    return first;
}

GeneratedShop generateShop(QSqlDatabase db, const ShopSize& size)
{
    GeneratedShop shop;
    std::mt19937 rng(size.seed);
    const QDate firstDay = size.lastDay.addDays(1 - std::max(1, size.days));
    const int firstCompany = nextId(db, "empresa", "emp_id");
    int nextUser = nextId(db, "usuarios", "user_id");
    int nextCustomer = nextId(db, "clientes", "cli_id");
    Writer w(db);

    for (int c = 0; c < size.companies; ++c) {
        GeneratedCompany co;
        co.id = firstCompany + c;
        {
            BatchInsert emp(w,
                            "INSERT INTO empresa (emp_id, emp_nome, emp_cnpj, emp_fone, emp_endereco, emp_bairro, "
                            "emp_cidade, emp_uf, emp_cep, emp_data_cadastro, sat_ativo, emp_rodape1)",
                            1);
            emp.add(num(co.id) + ",'MERCEARIA " + pick(kBrands, size_t(c)) + ' ' + num(co.id) + "','12.345.678/"
                    + QByteArray::number(1000 + co.id).rightJustified(4, '0')
                    + "-95','(11) 4002-8922','RUA DAS FLORES, 120','CENTRO','CAMPINAS','SP','13010-000',"
                    + date(firstDay) + ",0,'OBRIGADO PELA PREFERENCIA'");
            emp.finish();
        }
        {
            BatchInsert users(w,
                              "INSERT INTO usuarios (user_id, user_nome, user_nome_completo, user_cod_empresa, "
                              "user_emp, ativo)",
                              size.batchRows);
            for (int u = 0; u < size.operators; ++u) {
                const int id = nextUser++;
                co.operators.push_back(id);
                users.add(num(id) + ",'CAIXA" + num(id) + "','" + pick(kFirst, size_t(u)) + ' '
                          + pick(kLast, size_t(u + c)) + "'," + num(co.id) + ",'" + num(co.id) + "','SIM'");
            }
            users.finish();
        }
        {
            BatchInsert cli(w,
                            "INSERT INTO clientes (cli_id, cli_nome, cli_cpf, cli_endereco, cli_numero, cli_bairro, "
                            "cli_cidade, cli_uf, cli_cep, cli_fone, cli_vencimento, cli_cod_empresa, cli_emp)",
                            size.batchRows);
            for (int k = 0; k < std::max(1, size.customers); ++k) {
                const int id = nextCustomer++;
                QByteArray nome =
                    k == 0 ? QByteArray("CONSUMIDOR")
                           : QByteArray(pick(kFirst, rng())) + ' ' + pick(kLast, rng()) + ' ' + QByteArray::number(k);
                if (k == 0)
                    co.consumidor = id;
                else
                    co.customers.push_back(id);
                cli.add(num(id) + ",'" + nome.left(50) + "'," + str(cpf(id, rng)) + ",'RUA " + pick(kLast, size_t(k))
                        + "','" + num(k % 900 + 1) + "','CENTRO','CAMPINAS','SP','13010-000','(19) 3232-1000',"
                        + date(size.lastDay.addDays(k % 60)) + ',' + num(co.id) + ",'" + num(co.id) + '\'');
            }
            cli.finish();
        }
        w.commit();
        co.productCount = size.products;
        co.firstProductId = generateProducts(db, co.id, size.products, size.seed, size.batchRows);
        shop.companies.push_back(co);
    }

    // Sales: one clock for all companies so every sale code (its second) is unique.
    const int avg = std::max(1, size.itemsPerSale);
    const long long totalSales = std::max(1LL, size.saleItems / avg);
    const QDateTime start(firstDay, QTime(7, 0));
    const long long span = qint64(size.days) * 86400;
    const long long step = std::max(1LL, span / totalSales);
    {
        BatchInsert ped(w,
                        "INSERT INTO pedidos (ped_codigo, ped_data, ped_cliente, ped_usuario, ped_fechado, "
                        "ped_faturado, ped_forma_pag, ped_dinheiro, ped_dinheiro_entregue, ped_troco, ped_debito, "
                        "ped_credito, ped_crediario, ped_pix, ped_desconto, ped_valor_total)",
                        size.batchRows);
        BatchInsert itn(w,
                        "INSERT INTO itens (iten_pedido, iten_produto, iten_seq, iten_qtd_float, iten_preco, "
                        "iten_preco_prazo, iten_custo, iten_desconto, iten_valor_total, iten_usuario)",
                        size.batchRows);
        BatchInsert parc(w,
                         "INSERT INTO parcelas (parc_cod_carne, parc_numero, parc_valor, parc_venc, parc_pago, "
                         "parc_data_pago)",
                         size.batchRows);
        BatchInsert canc(w,
                         "INSERT INTO vendas_canceladas (canc_pedido, canc_empresa, canc_usuario, canc_data, "
                         "canc_hora, canc_valor, canc_fechada)",
                         size.batchRows);
        long long itemsLeft = size.saleItems;
        for (long long s = 0; itemsLeft > 0; ++s) {
            const GeneratedCompany& co = shop.companies[size_t(s % size.companies)];
            const QDateTime when = start.addSecs(s * step + qint64(rng() % std::max(1LL, step)) / 2);
            const QByteArray codigo =
                (when.toString(QStringLiteral("yyMMddhhmmss")) + when.toString(QStringLiteral("MM"))).toLatin1();
            const int user = co.operators.empty() ? 0 : co.operators[rng() % co.operators.size()];
            const long long n = std::min<long long>(itemsLeft, 1 + rng() % (2 * avg - 1));
            itemsLeft -= n;
            double total = 0;
            for (long long i = 0; i < n; ++i) {
                const int p = int(rng() % std::max(1, co.productCount));
                const bool weighed = rng() % 10 == 0;
                const double qtd = weighed ? (50 + rng() % 2000) / 1000.0 : double(1 + rng() % 3);
                const double preco = productPrice(p);
                // Now and then a line with a tenth off its unit price.
                const double desconto = (s + i) % 13 == 0 ? std::round(preco * 10) / 100 : 0.0;
                const double valor = mercalo::money::lineMoney(qtd, preco, desconto).liquido;
                total += valor;
                itn.add(str(codigo) + ',' + num(co.firstProductId + p) + ',' + num(i + 1) + ','
                        + QByteArray::number(qtd, 'f', 3) + ',' + num(preco) + ',' + num(preco) + ','
                        + num(productCost(p)) + ',' + num(desconto) + ',' + num(valor) + ',' + num(user));
            }
            total = std::round(total * 100) / 100;
            shop.saleItems += n;
            ++shop.sales;
            const unsigned kind = rng() % 100;
            const QByteArray dia = date(when.date());
            if (s % 50 == 7) {
                // A sale cancelled a second later at the same counter (its rows are gone),
                // every other one after it had been closed and taken up for alteration.
                const QDateTime cancelada = when.addSecs(1);
                const QByteArray cod =
                    (cancelada.toString(QStringLiteral("yyMMddhhmmss")) + cancelada.toString(QStringLiteral("MM")))
                        .toLatin1();
                canc.add(str(cod) + ',' + num(co.id) + ',' + num(user) + ',' + date(cancelada.date()) + ",'"
                         + cancelada.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + "'," + num(total) + ','
                         + num(s % 100 == 7 ? 1 : 0));
                ++shop.cancelledSales;
            }
            if (kind < 4 && !co.customers.empty()) { // parked for a named customer
                ++shop.parkedSales;
                const int cli = co.customers[rng() % co.customers.size()];
                ped.add(str(codigo) + ',' + dia + ',' + num(cli) + ',' + num(user)
                        + ",'NÃO','NÃO',1,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL," + num(total));
            } else if (kind < 14 && !co.customers.empty()) { // store credit with instalments
                ++shop.creditSales;
                ++shop.closedSales;
                const int cli = co.customers[rng() % co.customers.size()];
                const int parts = 1 + int(rng() % 4);
                const double part = std::floor(total / parts * 100) / 100;
                bool quitada = true;
                for (int k = 1; k <= parts; ++k) {
                    const double v = k == parts ? std::round((total - part * (parts - 1)) * 100) / 100 : part;
                    const QDate venc = when.date().addMonths(k);
                    const bool pago = venc < size.lastDay && rng() % 5 != 0;
                    quitada = quitada && pago;
                    parc.add(str(codigo) + ',' + num(k) + ',' + num(v) + ',' + date(venc)
                             + (pago ? ",'SIM'," : ",'NÃO',") + (pago ? date(venc) : QByteArray("NULL")));
                }
                // A sale with an instalment still unpaid is owed on the customer's account.
                ped.add(str(codigo) + ',' + dia + ',' + num(cli) + ',' + num(user) + ",'SIM',"
                        + (quitada ? "'SIM'" : "'NÃO'") + ",2,0,0,0,0,0," + num(total) + ",0,0," + num(total));
            } else {
                ++shop.closedSales;
                const unsigned forma = rng() % 10; // cash, debit, credit, pix
                double dinheiro = 0, debito = 0, credito = 0, pix = 0, entregue = 0, troco = 0;
                int fp = 1;
                if (forma < 5) {
                    dinheiro = total;
                    entregue = std::ceil(total / 10) * 10;
                    troco = std::round((entregue - total) * 100) / 100;
                } else if (forma < 7) {
                    debito = total;
                    fp = 4;
                } else if (forma < 9) {
                    credito = total;
                    fp = 3;
                } else {
                    pix = total;
                    fp = 7;
                }
                ped.add(str(codigo) + ',' + dia + ',' + num(co.consumidor) + ',' + num(user) + ",'SIM','SIM'," + num(fp)
                        + ',' + num(dinheiro) + ',' + num(entregue) + ',' + num(troco) + ',' + num(debito) + ','
                        + num(credito) + ",0," + num(pix) + ",0," + num(total));
            }
        }
        ped.finish();
        itn.finish();
        parc.finish();
        canc.finish();
        // Closed sales have taken their stock.
        run(db, "UPDATE itens JOIN pedidos ON ped_codigo = iten_pedido SET iten_qtd_baixada = iten_qtd_float "
                "WHERE ped_fechado = 'SIM'");
    }

    // Every third customer who owes on store credit has paid a quarter of it on the last day.
    run(db, "UPDATE clientes c JOIN (SELECT ped_cliente, SUM(ped_crediario) AS devedor FROM pedidos "
            "WHERE ped_fechado = 'SIM' AND ped_faturado = 'NÃO' AND ped_forma_pag = 2 GROUP BY ped_cliente) t "
            "ON t.ped_cliente = c.cli_id SET c.cli_valor_devedor = t.devedor, "
            "c.cli_valor_pago = IF(c.cli_id % 3 = 0, ROUND(t.devedor / 4, 2), 0), "
            "c.cli_saldo_devedor = t.devedor - IF(c.cli_id % 3 = 0, ROUND(t.devedor / 4, 2), 0)");
    {
        QSqlQuery pg(db);
        if (!pg.prepare("INSERT INTO crediario_pagamentos (cod_empresa, cliente, valor, data, hora, saldo, forma) "
                        "SELECT cli_cod_empresa, cli_id, cli_valor_pago, :dia, '10:00:00', cli_saldo_devedor, 1 "
                        "FROM clientes WHERE cli_valor_pago > 0"))
            throw std::runtime_error(pg.lastError().text().toStdString());
        pg.bindValue(QStringLiteral(":dia"), size.lastDay);
        if (!pg.exec())
            throw std::runtime_error(pg.lastError().text().toStdString());
        shop.creditPayments = pg.numRowsAffected();
    }

    // One cash session per operator and day; the last day's are still open.
    {
        BatchInsert cx(w,
                       "INSERT INTO caixa (caixa_usuario, caixa_data_abre, caixa_hora_abre, caixa_data_fecha, "
                       "caixa_hora_fecha, caixa_inicial, caixa_dinheiro)",
                       size.batchRows);
        for (const GeneratedCompany& co : shop.companies)
            for (int d = 0; d < size.days; ++d) {
                const QDate day = firstDay.addDays(d);
                for (int u : co.operators) {
                    const bool open = day == size.lastDay;
                    cx.add(num(u) + ',' + date(day) + ",'07:00:00'," + (open ? QByteArray("NULL") : date(day)) + ','
                           + (open ? QByteArray("NULL") : QByteArray("'20:00:00'")) + ",100,0");
                    ++shop.cashSessions;
                }
            }
        cx.finish();
    }

    // Payables with their instalments.
    for (const GeneratedCompany& co : shop.companies) {
        const int firstConta = nextId(db, "contas_pagar", "conta_id");
        BatchInsert cp(w,
                       "INSERT INTO contas_pagar (conta_id, conta_desc, conta_valor_total, conta_data_emissao, "
                       "conta_p_venc, conta_qtd_parcelas, conta_cod_empresa)",
                       size.batchRows);
        BatchInsert det(w,
                        "INSERT INTO contas_pagar_detalhe (detalhe_conta_id, detalhe_n_parcela, detalhe_n_doc, "
                        "detalhe_valor_parc, detalhe_valor_falta, detalhe_data_vence, detalhe_data_pag, "
                        "detalhe_status, valor_pago)",
                        size.batchRows);
        for (int k = 0; k < size.payables; ++k) {
            const int id = firstConta + k;
            const int parts = 1 + int(rng() % 6);
            const double parcela = 50 + (rng() % 200000) / 100.0;
            const QDate emissao = firstDay.addDays(qint64(rng() % std::max(1, size.days)));
            cp.add(num(id) + ",'" + pick(kSuppliers, rng()) + ' ' + num(k) + "'," + num(parcela * parts) + ','
                   + date(emissao) + ',' + date(emissao.addDays(30)) + ',' + num(parts) + ',' + num(co.id));
            for (int p = 1; p <= parts; ++p) {
                const QDate venc = emissao.addDays(30 * p);
                const bool pago = venc < size.lastDay && rng() % 4 != 0;
                const QByteArray status = pago ? "PAGO" : venc < size.lastDay ? "VENCIDO" : "AGUARDANDO";
                det.add(num(id) + ',' + num(p) + ",'" + num(id) + '/' + num(p) + "'," + num(parcela) + ','
                        + num(pago ? 0.0 : parcela) + ',' + date(venc) + ',' + (pago ? date(venc) : QByteArray("NULL"))
                        + ",'" + status + "'," + num(pago ? parcela : 0.0));
                ++shop.instalments;
            }
            ++shop.payables;
        }
        cp.finish();
        det.finish();
    }
    w.commit();
    return shop;
}

} // namespace mercalo::bench
