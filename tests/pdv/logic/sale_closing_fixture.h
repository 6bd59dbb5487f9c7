#pragma once
// A shop with a walk-in and a named customer, products with stock and open
// sales written the way the sale screen writes them; fakes for the fiscal
// sequence and for where receipts go.
#include "counter_id.h"
#include "data/session.h"
#include "pdv/fiscal_sequence.h"
#include "pdv/receipt.h"
#include "pdv/sale_closing.h"
#include "support/db_fixture.h"

#include <QDir>
#include <vector>

namespace mercalo::test {

class FakeFiscal final : public pdv::FiscalSequence {
public:
    std::vector<pdv::FiscalSaleRequest> runs;
    bool succeed = true;
    bool run(const pdv::FiscalSaleRequest& r) override
    {
        runs.push_back(r);
        return succeed;
    }
};

class RecordingOutput final : public pdv::ReportOutput {
public:
    struct Job {
        bool preview;
        bool showDialog;
        print::PreparedReport report;
    };
    std::vector<Job> jobs;
    void preview(const print::PreparedReport& r) override { jobs.push_back({true, false, r}); }
    void print(const print::PreparedReport& r, bool showDialog) override { jobs.push_back({false, showDialog, r}); }
};

struct Item {
    int produto;
    double qtd;
    double preco;
    double desconto = 0;
};

class ClosingFixture : public DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        clock.set(QDateTime(QDate(2024, 3, 15), QTime(14, 20, 5)));
        db->exec("INSERT INTO empresa (emp_id, emp_nome, emp_cnpj, emp_fone, emp_endereco, emp_bairro, emp_cidade, "
                 "emp_uf, emp_cep, sat_ativo, emp_rodape1, emp_rodape2, emp_rodape3) VALUES (1, 'Mercearia Boa Vista', "
                 "'12.345.678/0001-95', '(11) 4002-8922', 'Rua das Flores, 120', 'Centro', 'Campinas', 'SP', "
                 "'13010-000', 0, 'Obrigado pela preferencia', 'Trocas em ate 7 dias', 'Volte sempre')");
        operador = db->exec("INSERT INTO usuarios (user_nome, user_nome_completo, user_cod_empresa) "
                            "VALUES ('ANA', 'Ana Paula Souza', 1)")
                       .lastInsertId()
                       .toInt();
        session.COD_USUARIO = operador;
        ASSERT_TRUE(CarregaEmpresa(*dm, session, 1));
        consumidor = addCustomer("CONSUMIDOR", QDate());
        cliente = addCustomer("MARIA DA SILVA", QDate(2024, 12, 31));
        arroz = addProduct("ARROZ TIPO 1 5KG", 25.0, 40);
        feijao = addProduct("FEIJAO CARIOCA 1KG", 8.5, 30);
        queijo = addProduct("QUEIJO MINAS KG", 42.0, 12.5);
        reportsDir = QDir(QStringLiteral(MERCALO_TEST_SOURCE_DIR)).filePath("resources/Relatorios");
    }

    int addCustomer(const QString& nome, const QDate& vencimento)
    {
        return db
            ->exec("INSERT INTO clientes (cli_nome, cli_cpf, cli_endereco, cli_numero, cli_bairro, cli_cidade, "
                   "cli_fone, cli_celular, cli_vencimento, cli_cod_empresa) VALUES (:n, '529.982.247-25', "
                   "'Av. Brasil', '455', 'Jardim America', 'Campinas', '(19) 3232-1000', '(19) 99876-5432', :v, 1)",
                   {{"n", nome}, {"v", vencimento.isValid() ? QVariant(vencimento) : QVariant()}})
            .lastInsertId()
            .toInt();
    }

    int addProduct(const QString& nome, double preco, double estoque)
    {
        return db
            ->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_preco, pro_preco_prazo, pro_custo, pro_estoque, "
                   "pro_cod_empresa) VALUES (:n, :b, :p, :p, :c, :e, 1)",
                   {{"n", nome},
                    {"b", QString::number(7890000000000LL + nome.size())},
                    {"p", preco},
                    {"c", preco / 2},
                    {"e", estoque}})
            .lastInsertId()
            .toInt();
    }

    /// An open sale as the sale screen leaves it: the six header columns, then the items.
    QString openSale(int cli, const std::vector<Item>& items)
    {
        const QString codigo = QStringLiteral("24031514%1").arg(++seq_, 4, 10, QChar('0')) + QStringLiteral("03");
        db->exec("INSERT INTO pedidos (ped_codigo, ped_cliente, ped_usuario, ped_faturado, ped_fechado, ped_forma_pag, "
                 "ped_em_uso) VALUES (:c, :cli, :u, 'NÃO', 'NÃO', 1, :caixa)",
                 {{"c", codigo}, {"cli", cli}, {"u", operador}, {"caixa", kCaixa}});
        int s = 0;
        for (const Item& it : items)
            db->exec("INSERT INTO itens (iten_produto, iten_qtd_float, iten_pedido, iten_preco, iten_preco_prazo, "
                     "iten_custo, iten_desconto, iten_usuario, iten_seq, iten_valor_total) "
                     "VALUES (:p, :q, :c, :pr, :pr, 1, :d, :u, :s, :t)",
                     {{"p", it.produto},
                      {"q", it.qtd},
                      {"c", codigo},
                      {"pr", it.preco},
                      {"d", it.desconto},
                      {"u", operador},
                      {"s", ++s},
                      {"t", it.preco * it.qtd}});
        return codigo;
    }

    double stock(int produto) const
    {
        return db->scalar("SELECT pro_estoque FROM produtos WHERE pro_id = :p", {{"p", produto}}).toDouble();
    }

    QVariantMap header(const QString& codigo) const
    {
        QSqlQuery q = db->exec("SELECT * FROM pedidos WHERE ped_codigo = :c", {{"c", codigo}});
        QVariantMap out;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out.insert(q.record().fieldName(i), q.value(i));
        return out;
    }

    pdv::ClosingInput input(const QString& codigo, int cli, double total, pdv::Payments p) const
    {
        pdv::ClosingInput in;
        in.codigoVenda = codigo;
        in.clienteId = cli;
        in.total = total;
        in.payments = p;
        in.forma = pdv::Forma_Pagamento(p, pdv::PaymentForm{1, QStringLiteral("DINHEIRO")});
        in.recibo = pdv::ReceiptChoice::Visualizar;
        in.reportsDir = reportsDir;
        in.counter = kCaixa;
        return in;
    }

    pdv::ClosingOutcome close(const pdv::ClosingInput& in)
    {
        return pdv::fecharVenda(*dm, session, in, fiscal, output);
    }

    int operador = 0, consumidor = 0, cliente = 0;
    int arroz = 0, feijao = 0, queijo = 0;
    QString reportsDir;
    FakeFiscal fiscal;
    RecordingOutput output;

private:
    int seq_ = 0;
};

} // namespace mercalo::test
