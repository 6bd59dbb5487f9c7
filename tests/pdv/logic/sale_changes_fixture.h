#pragma once
// An open sale built with plain rows: company, operator, walk-in and named
// customers, products with stock, and item rows.
#include "counter_id.h"
#include "support/db_fixture.h"

#include <QSqlQuery>

namespace mercalo::test {

class SaleFixture : public DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->exec("INSERT INTO empresa (emp_id, emp_nome, emp_fone, emp_endereco) VALUES (1, 'Loja Teste', "
                 "'1133334444', 'Rua A')");
        operador = db->exec("INSERT INTO usuarios (user_nome, user_nome_completo, user_cod_empresa) "
                            "VALUES ('ANA', 'Ana Souza', 1)")
                       .lastInsertId()
                       .toInt();
        consumidor = addCliente("CONSUMIDOR");
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = operador;
        session.setEmpresa("Loja Teste");
    }

    int addCliente(const QString& nome)
    {
        return db->exec("INSERT INTO clientes (cli_nome, cli_cod_empresa) VALUES (:n, 1)", {{"n", nome}})
            .lastInsertId()
            .toInt();
    }

    int addProduto(const QString& nome, double preco, double estoque, double desconto = 0)
    {
        return db
            ->exec("INSERT INTO produtos (pro_nome, pro_preco, pro_preco_prazo, pro_desconto, pro_estoque, "
                   "pro_cod_empresa) VALUES (:n, :p, :p, :d, :e, 1)",
                   {{"n", nome}, {"p", preco}, {"d", desconto}, {"e", estoque}})
            .lastInsertId()
            .toInt();
    }

    /// An open sale header as the sale screen's start writes it.
    void abrirVenda(const QString& codigo, int cliente, int forma = 1)
    {
        db->exec("INSERT INTO pedidos (ped_codigo, ped_cliente, ped_usuario, ped_faturado, ped_fechado, ped_forma_pag, "
                 "ped_em_uso) VALUES (:c, :cli, :u, 'NÃO', 'NÃO', :f, :caixa)",
                 {{"c", codigo}, {"cli", cliente}, {"u", operador}, {"f", forma}, {"caixa", kCaixa}});
    }

    /// An item row with the product's price and discount, as item entry writes it.
    int addItem(const QString& venda, int produto, double qtd)
    {
        return db
            ->exec("INSERT INTO itens (iten_produto, iten_qtd_float, iten_pedido, iten_preco, iten_preco_prazo, "
                   "iten_custo, iten_desconto, iten_usuario, iten_seq, iten_valor_total) "
                   "SELECT pro_id, :q, :v, pro_preco, pro_preco_prazo, pro_custo, pro_desconto, :u, 1, "
                   "pro_preco * :q FROM produtos WHERE pro_id = :p",
                   {{"q", qtd}, {"v", venda}, {"u", operador}, {"p", produto}})
            .lastInsertId()
            .toInt();
    }

    /// The sale's rows have taken their stock (a closed sale).
    void baixar(const QString& venda)
    {
        db->exec("UPDATE itens SET iten_qtd_baixada = iten_qtd_float WHERE iten_pedido = :v", {{"v", venda}});
    }

    double num(const QString& sql, const QVariantMap& p = {}) const { return db->scalar(sql, p).toDouble(); }
    int count(const QString& sql, const QVariantMap& p = {}) const { return db->scalar(sql, p).toInt(); }
    double estoque(int produto) const
    {
        return num("SELECT pro_estoque FROM produtos WHERE pro_id = :p", {{"p", produto}});
    }
    double desconto(int item) const { return num("SELECT iten_desconto FROM itens WHERE iten_id = :i", {{"i", item}}); }
    double qtd(int item) const { return num("SELECT iten_qtd_float FROM itens WHERE iten_id = :i", {{"i", item}}); }
    int itensDa(const QString& venda) const
    {
        return count("SELECT COUNT(*) FROM itens WHERE iten_pedido = :v", {{"v", venda}});
    }
    int pedidosCom(const QString& venda) const
    {
        return count("SELECT COUNT(*) FROM pedidos WHERE ped_codigo = :v", {{"v", venda}});
    }

    int operador = 0;
    int consumidor = 0;
};

} // namespace mercalo::test
