/*
 * Fills a test database with two companies, their users, and customers and products of the first,
 * and lets a test write finished or open sales without going through the counter's code. SetUp
 * fixes the clock and logs Ana in to company 1, and the ids it stores serve as arguments for
 * addSale. A sale gets its missing date, customer and user from these defaults. Stock is not moved
 * by addSale, so a test that depends on it must adjust pro_estoque itself.
 */
#pragma once
#include "data/money.h"
// A shop with two operators, customers and products, and sales written
// directly the way the counter leaves them.
#include "data/session.h"
#include "support/db_fixture.h"

#include <QDate>
#include <vector>

namespace mercalo::test {

// Tests fill this by position, so the order of the fields matters: {arroz, 3, 10.0, 1.0, 6.0} is
// three units at 10.00, 1.00 off each, cost 6.00.
struct ItemVenda {
    int produto;
    double qtd;
    double preco;
    double desconto = 0;
    double custo = 0;
    int usuario = 0; // 0: the sale's operator
};

// An empty Venda is a closed and paid sale of today by Ana to the default customer: addSale
// replaces the invalid date and the zero ids. The payment amounts stay 0 unless given and are not
// checked against the items.
struct Venda {
    QDate data;
    int cliente = 0;
    int usuario = 0;
    QString fechado = QStringLiteral("SIM");
    QString faturado = QStringLiteral("SIM");
    QString nf = QString();
    int forma = 1;
    double dinheiro = 0, credito = 0, debito = 0, pix = 0, crediario = 0;
};

class ReportsFixture : public DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        // The fixed time makes dates predictable; tests expect 15/03/2024 in printed text and
        // count periods back from it.
        clock.set(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
        // The ids are given explicitly because the users, customers, products and the session
        // refer to companies 1 and 2 by number.
        db->exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'Mercearia Boa Vista'), (2, 'Outra Loja')");
        ana = addUser("ANA", 1);
        bruno = addUser("BRUNO", 1);
        outraLoja = addUser("CARLA", 2);
        session.COD_USUARIO = ana;
        session.COD_EMPRESA = 1;
        consumidor = addCustomer("CONSUMIDOR");
        maria = addCustomer("MARIA DA SILVA");
        jose = addCustomer("JOSE PEREIRA");
        arroz = addProduct("ARROZ TIPO 1 5KG", 25.0, 10.0);
        feijao = addProduct("FEIJAO CARIOCA 1KG", 8.5, 4.0);
    }

    int addUser(const QString& nome, int empresa)
    {
        return db
            ->exec("INSERT INTO usuarios (user_nome, user_nome_completo, user_cod_empresa) VALUES (:n, :n, :e)",
                   {{"n", nome}, {"e", empresa}})
            .lastInsertId()
            .toInt();
    }

    int addCustomer(const QString& nome, int empresa = 1, const QString& ativo = QStringLiteral("SIM"))
    {
        return db
            ->exec("INSERT INTO clientes (cli_nome, cli_cod_empresa, cli_ativo) VALUES (:n, :e, :a)",
                   {{"n", nome}, {"e", empresa}, {"a", ativo}})
            .lastInsertId()
            .toInt();
    }

    int addProduct(const QString& nome, double preco, double custo, int empresa = 1)
    {
        // Cash and credit price are the same, and stock starts at 100, the figure stock checks
        // count from. The counter gives each product of a test its own barcode, the first ending
        // in 1.
        return db
            ->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_preco, pro_preco_prazo, pro_custo, "
                   "pro_estoque, pro_cod_empresa) VALUES (:n, :b, :p, :p, :c, 100, :e)",
                   {{"n", nome},
                    {"b", QString::number(7890000000000LL + ++barra_)},
                    {"p", preco},
                    {"c", custo},
                    {"e", empresa}})
            .lastInsertId()
            .toInt();
    }

    /// Writes a sale header and its items; returns the sale code.
    QString addSale(const Venda& v, const std::vector<ItemVenda>& items)
    {
        const QDate d = v.data.isValid() ? v.data : clock.today();
        // Date, six-digit running number, month: the first sale of 15/03/2024 gets 24031500000103.
        // The number keeps codes of one test distinct and makes later sales of a day sort higher.
        const QString codigo =
            d.toString("yyMMdd") + QStringLiteral("%1").arg(++seq_, 6, 10, QChar('0')) + d.toString("MM");
        // An empty nf is stored as NULL, not as an empty string.
        db->exec("INSERT INTO pedidos (ped_codigo, ped_data, ped_cliente, ped_usuario, ped_fechado, ped_faturado, "
                 "ped_NF, ped_forma_pag, ped_dinheiro, ped_credito, ped_debito, ped_pix, ped_crediario) "
                 "VALUES (:c, :d, :cli, :u, :f, :fat, :nf, :forma, :din, :cre, :deb, :pix, :crd)",
                 {{"c", codigo},
                  {"d", d},
                  {"cli", v.cliente ? v.cliente : consumidor},
                  {"u", v.usuario ? v.usuario : ana},
                  {"f", v.fechado},
                  {"fat", v.faturado},
                  {"nf", v.nf.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(v.nf)},
                  {"forma", v.forma},
                  {"din", v.dinheiro},
                  {"cre", v.credito},
                  {"deb", v.debito},
                  {"pix", v.pix},
                  {"crd", v.crediario}});
        // An item without a user takes the sale's, and failing that Ana. The total is net of the
        // discount, and iten_qtd_baixada holds the full quantity for a closed sale and 0 for an
        // open one.
        for (const ItemVenda& it : items)
            db->exec("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco, iten_preco_prazo, "
                     "iten_custo, iten_desconto, iten_usuario, iten_valor_total, iten_qtd_baixada) "
                     "VALUES (:c, :p, :q, :pr, :pr, :cu, :d, :u, :t, :b)",
                     {{"c", codigo},
                      {"p", it.produto},
                      {"q", it.qtd},
                      {"pr", it.preco},
                      {"cu", it.custo},
                      {"d", it.desconto},
                      {"u", it.usuario ? it.usuario : (v.usuario ? v.usuario : ana)},
                      {"t", money::lineMoney(it.qtd, it.preco, it.desconto).liquido},
                      {"b", v.fechado == QStringLiteral("SIM") ? it.qtd : 0.0}});
        return codigo;
    }

    int ana = 0, bruno = 0, outraLoja = 0;
    int consumidor = 0, maria = 0, jose = 0;
    int arroz = 0, feijao = 0;

private:
    int seq_ = 0;
    int barra_ = 0;
};

} // namespace mercalo::test
