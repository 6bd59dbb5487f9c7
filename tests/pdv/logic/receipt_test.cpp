#include "data/money.h"
#include "print/report.h"
#include "sale_closing_fixture.h"
#include "support/pdf_text.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace mercalo;
using namespace mercalo::pdv;
using test::Item;

namespace {

/// Collapses runs of blanks so a line reads the same whatever the column widths.
QString squeezed(const QString& text)
{
    QStringList lines;
    for (const QString& l : text.split(u'\n'))
        lines << l.simplified();
    return lines.join(u'\n');
}

class ReceiptTest : public test::ClosingFixture {
protected:
    /// A folder of one-band templates, each titled with its own file name.
    void writeTinyTemplates(const QString& dir, bool reducedAsksForPrinter)
    {
        for (const char* name : {"Recibo.fr3", "Recibo_Desconto.fr3", "Recibo_Reduzido.fr3",
                                 "Recibo_Reduzido_Desconto.fr3", "Recibo_Orcamento.fr3"}) {
            QFile f(QDir(dir).filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(
                QString("<report title=\"%1\"><page width=\"80\" height=\"60\" roll=\"true\" show-print-dialog=\"%2\"/>"
                        "<band type=\"master-data\" dataset=\"frxRelCliente\" height=\"4\">"
                        "<text x=\"0\" y=\"0\" w=\"70\" h=\"4\">[pro_nome]</text></band>"
                        "<band type=\"summary\" height=\"4\"><text x=\"0\" y=\"0\" w=\"70\" h=\"4\">"
                        "[total_venda]|[empresa]|[frxEmpresa.\"emp_rodape1\"]|[rel_entrega.\"cli_nome\"]</text></band>"
                        "</report>")
                    .arg(QString::fromUtf8(name), reducedAsksForPrinter ? "true" : "false")
                    .toUtf8());
        }
    }
};

struct ChoiceCase {
    ReceiptChoice choice;
    bool desconto;
    const char* file; // empty: nothing at all
    bool preview;
    bool dialog;
};

TEST_F(ReceiptTest, TemplateFollowsTheChoiceAndAnyItemDiscount)
{
    QTemporaryDir dir;
    writeTinyTemplates(dir.path(), true);
    const ChoiceCase cases[] = {
        {ReceiptChoice::Visualizar, false, "Recibo.fr3", true, false},
        {ReceiptChoice::Visualizar, true, "Recibo_Desconto.fr3", true, false},
        {ReceiptChoice::Imprimir, false, "Recibo.fr3", false, false},
        {ReceiptChoice::Imprimir, true, "Recibo_Desconto.fr3", false, false},
        // the plain reduced template asks for the printer when it says so; the discount one never
        {ReceiptChoice::Reduzido, false, "Recibo_Reduzido.fr3", false, true},
        {ReceiptChoice::Reduzido, true, "Recibo_Reduzido_Desconto.fr3", false, false},
        {ReceiptChoice::Nao, false, "", false, false},
        {ReceiptChoice::Nao, true, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        output.jobs.clear();
        // The discount sits on one item of three.
        const QString codigo =
            openSale(cliente, {Item{arroz, 1, 25}, Item{feijao, 2, 8.5, c.desconto ? 0.5 : 0}, Item{queijo, 1, 42}});
        const double total = 25 + 2 * (8.5 - (c.desconto ? 0.5 : 0)) + 42;
        ClosingInput in = input(codigo, cliente, total, {total, 0, 0, 0, 0});
        in.recibo = c.choice;
        in.reportsDir = dir.path();
        in.totalTexto = "R$ 99,99 ";
        const ClosingOutcome o = close(in);
        EXPECT_TRUE(o.closed);
        EXPECT_TRUE(o.reset);
        EXPECT_EQ(o.vendaDesconto, c.desconto ? "S" : "N");
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
        if (!*c.file) {
            EXPECT_TRUE(output.jobs.empty());
            EXPECT_EQ(o.receipt, ReceiptResult::Nothing);
            continue;
        }
        ASSERT_EQ(output.jobs.size(), 1u);
        const auto& job = output.jobs[0];
        EXPECT_EQ(job.report.title(), QString::fromUtf8(c.file));
        EXPECT_EQ(job.preview, c.preview);
        EXPECT_EQ(job.showDialog, c.dialog);
        const QString text = job.report.pageText(0);
        EXPECT_TRUE(text.contains("FEIJAO CARIOCA 1KG")) << text.toStdString();
        EXPECT_TRUE(text.contains("R$ 99,99 |Mercearia Boa Vista|Obrigado pela preferencia|MARIA DA SILVA"))
            << text.toStdString();
    }
}

TEST_F(ReceiptTest, RealReceiptPrintsTheReferenceLayout)
{
    db->exec("UPDATE usuarios SET user_nome_completo = 'Ana Paula Souza' WHERE user_id = :u", {{"u", operador}});
    const QString codigo = openSale(cliente, {Item{arroz, 2, 25}, Item{feijao, 3, 8.5, 1.5}, Item{queijo, 0.75, 42}});
    const double total = 50 + 3 * 7 + 31.5; // 102,50
    ClosingInput in = input(codigo, cliente, total, {100, 10, 0, 0, 0});
    in.totalTexto = money::formatNumber(total);
    const ClosingOutcome o = close(in);
    ASSERT_TRUE(o.closed);
    ASSERT_EQ(output.jobs.size(), 1u);
    EXPECT_TRUE(output.jobs[0].preview);
    EXPECT_EQ(o.vendaDesconto, "S");

    QTemporaryDir dir;
    const QString pdf = dir.filePath("recibo.pdf");
    output.jobs[0].report.exportPdf(pdf);
    const QString text = squeezed(test::pdfText(pdf));
    const QStringList expected = {
        "Mercearia Boa Vista",
        "CNPJ: 12.345.678/0001-95",
        "Telefone: (11) 4002-8922",
        "Endereço: Rua das Flores, 120",
        "Bairro: Centro",
        "Cidade: Campinas - UF: SP",
        "CEP: 13010-000",
        "Cod Venda: " + codigo,
        "Data: 15/03/2024",
        "DADOS DO CLIENTE",
        "Cliente: MARIA DA SILVA",
        "CPF: 529.982.247-25",
        "Endereço: Av. Brasil, 455",
        "Bairro: Jardim America",
        "Telefone: (19) 3232-1000",
        "Celular: (19) 99876-5432",
        "PRODUTOS R$ Unit. QTD Sub Total",
        "ARROZ TIPO 1 5KG\n25,00 X 2 50,00",
        "FEIJAO CARIOCA 1KG\n8,50 X 3 25,50\nDesconto sobre o item: 4,50",
        "QUEIJO MINAS KG\n42,00 X 0,75 31,50",
        "Total Bruto de Itens 107,00",
        "Total de descontos 4,50",
        "TOTAL VENDA R$ 102,50",
        "FORMA DE PAGAMENTO",
        "Dinheiro 100,00",
        "Cartão Débito 10,00",
        "Cartão Crédito 0,00",
        "Crediário 0,00",
        "PIX 0,00",
        "Troco 7,50",
        "Operador: Ana Paula Souza",
        "Obrigado pela preferencia\nTrocas em ate 7 dias\nVolte sempre",
    };
    for (const QString& e : expected)
        EXPECT_TRUE(text.contains(e)) << "missing: " << e.toStdString() << "\n" << text.toStdString();
    // Looked at by eye while writing the test: keep a picture of it when asked.
    if (qEnvironmentVariableIsSet("MERCALO_KEEP_RECEIPT"))
        test::pdfToPng(pdf, qEnvironmentVariable("MERCALO_KEEP_RECEIPT"), 110);
}

TEST_F(ReceiptTest, EveryShippedReceiptTemplatePrepares)
{
    const QString codigo = openSale(cliente, {Item{arroz, 1, 25, 2}});
    ASSERT_TRUE(close(input(codigo, cliente, 23, {23, 0, 0, 0, 0})).closed);
    for (ReceiptChoice choice : {ReceiptChoice::Visualizar, ReceiptChoice::Reduzido})
        for (bool desconto : {false, true}) {
            test::RecordingOutput out;
            ReceiptRequest r{codigo, choice, desconto, "23,00", reportsDir};
            printReceipt(*dm, session, r, out);
            ASSERT_EQ(out.jobs.size(), 1u);
            const QString text = out.jobs[0].report.pageText(0);
            EXPECT_TRUE(text.contains("ARROZ TIPO 1 5KG")) << receiptTemplate(choice, desconto).toStdString();
            EXPECT_TRUE(text.contains("23,00"));
        }
}

TEST_F(ReceiptTest, MissingTemplateNamesTheFileAndTheClosedSaleMovesOn)
{
    QTemporaryDir empty;
    const QString codigo = openSale(consumidor, {Item{arroz, 2, 25}});
    ClosingInput in = input(codigo, consumidor, 50, {50, 0, 0, 0, 0});
    in.reportsDir = empty.path();
    dialogs.answers = {false}; // no second try
    ClosingOutcome o = close(in);
    EXPECT_TRUE(o.closed);
    EXPECT_TRUE(o.reset);
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_TRUE(dialogs.questions.at(0).contains(QDir(empty.path()).filePath("Recibo.fr3")))
        << dialogs.questions.at(0).toStdString();
    EXPECT_EQ(header(codigo)["ped_fechado"].toString(), "SIM");
    EXPECT_DOUBLE_EQ(stock(arroz), 38);
    EXPECT_TRUE(output.jobs.empty());
}

TEST_F(ReceiptTest, QuoteRefusesTheWalkInCustomer)
{
    const QString codigo = openSale(consumidor, {Item{arroz, 1, 25}});
    const QVariantMap before = header(codigo);
    QuoteRequest q{codigo, consumidor, {25, 0, 0, 0, 0}, 0, "DINHEIRO", "25,00", reportsDir, test::kCaixa};
    const QuoteOutcome o = Orcamento(*dm, session, q, output);
    EXPECT_EQ(o.choice, ReceiptChoice::Visualizar);
    EXPECT_TRUE(o.focusClienteNome);
    EXPECT_FALSE(o.previewed);
    EXPECT_EQ(dialogs.texts(), QStringList{"Selecione um cliente epecifico para gerar um orçamento!"});
    EXPECT_TRUE(output.jobs.empty());
    EXPECT_EQ(header(codigo), before);
}

TEST_F(ReceiptTest, QuoteWritesTheOpenHeaderByFormNameAndPreviews)
{
    struct QuoteCase {
        const char* forma;
        int expectedForma; // 0: left as it was
        bool cash;
    };
    const QuoteCase cases[] = {{"DINHEIRO", 1, true},
                               {"CREDIARIO", 2, false},
                               {"CARTAO CREDITO", 3, false},
                               {"CARTAO DEBITO", 4, false},
                               {"CHEQUE", 5, false},
                               {"DIVERSAS", 0, false},
                               {"PIX", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forma);
        output.jobs.clear();
        const QString codigo = openSale(cliente, {Item{arroz, 2, 25}, Item{feijao, 1, 8.5}});
        db->exec("UPDATE pedidos SET ped_data = '2024-01-02', ped_forma_pag = 7 WHERE ped_codigo = :c",
                 {{"c", codigo}});
        QuoteRequest q{codigo, cliente, {60, 0, 0, 0, 0}, 1.5, c.forma, "58,50", reportsDir, test::kCaixa};
        const QuoteOutcome o = Orcamento(*dm, session, q, output);
        EXPECT_TRUE(o.previewed);
        EXPECT_EQ(o.choice, ReceiptChoice::Visualizar);
        const QVariantMap h = header(codigo);
        EXPECT_EQ(h["ped_data"].toDate(), QDate(2024, 3, 15));
        EXPECT_EQ(h["ped_usuario"].toInt(), operador);
        EXPECT_EQ(h["ped_cliente"].toInt(), cliente);
        EXPECT_EQ(h["ped_fechado"].toString(), "NÃO");
        EXPECT_EQ(h["ped_forma_pag"].toInt(), c.expectedForma ? c.expectedForma : 7);
        if (c.cash) {
            EXPECT_DOUBLE_EQ(h["ped_dinheiro"].toDouble(), 60);
            EXPECT_DOUBLE_EQ(h["ped_troco"].toDouble(), 1.5);
        } else {
            EXPECT_TRUE(h["ped_dinheiro"].isNull());
        }
        ASSERT_EQ(output.jobs.size(), 1u);
        EXPECT_TRUE(output.jobs[0].preview);
        EXPECT_EQ(output.jobs[0].report.title(), "Orçamento");
        const QString text = output.jobs[0].report.pageText(0);
        EXPECT_TRUE(text.contains("ARROZ TIPO 1 5KG"));
        EXPECT_TRUE(text.contains("58,50"));
    }
    EXPECT_DOUBLE_EQ(stock(arroz), 40); // a quote takes nothing from stock
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(ReceiptTest, QuoteWithoutItsTemplateSaysWhichFile)
{
    QTemporaryDir empty;
    const QString codigo = openSale(cliente, {Item{arroz, 1, 25}});
    QuoteRequest q{codigo, cliente, {}, 0, "DINHEIRO", "25,00", empty.path(), test::kCaixa};
    const QuoteOutcome o = Orcamento(*dm, session, q, output);
    EXPECT_FALSE(o.previewed);
    EXPECT_EQ(o.choice, ReceiptChoice::Visualizar);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.lastText().contains("Recibo_Orcamento.fr3"));
}

} // namespace
