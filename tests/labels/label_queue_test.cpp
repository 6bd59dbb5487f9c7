// The label queue: input rules, the queue of one company and workstation, the print data.
#include "labels/label_queue.h"

#include "data/migration.h"
#include "support/db_fixture.h"

#include <QFile>
#include <QSqlRecord>

namespace mercalo::test {
namespace {

// Accepts whole numbers from 1 to 1000. Surrounding spaces are ignored and a dot counts as a
// thousands separator, so "1.000" is one thousand while "2.5" is no valid grouping. The last case
// is too long for an int and must be refused, not wrapped round.
TEST(LabelInput, QuantityIsAWholeNumberWithinTheLimit)
{
    const struct {
        const char* text;
        std::optional<int> want;
    } cases[] = {
        {"1", 1},
        {"3", 3},
        {" 12 ", 12},
        {"1.000", 1000},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"-2", std::nullopt},
        {"abc", std::nullopt},
        {"1,5", std::nullopt},
        {"2.5", std::nullopt},
        {"1001", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quantidadeEtiquetas(QString::fromLatin1(c.text)), c.want) << c.text;
}

// The check digit brings the weighted sum to a multiple of ten. For 789100031550 the digits in odd
// places add up to 22 and those in even places to 17, and 22 + 3 * 17 = 73, so the thirteenth
// digit must be 7. An ending of 8 fails, as do 12 or 14 digits, and letters.
TEST(LabelInput, OnlyThirteenDigitsWithTheRightCheckDigitAreEan)
{
    const struct {
        const char* barra;
        bool ean;
    } cases[] = {
        {"7891000315507", true},   {"7891000315508", false}, {"789100031550", false},
        {"78910003155070", false}, {"ABC1000315507", false}, {"", false},
        {"4006381333931", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eanValido(QString::fromLatin1(c.barra)), c.ean) << c.barra;
}

TEST(LabelInput, SizeChoiceIsKeptInItsSettingsFile)
{
    QTemporaryDir dir;
    // With no file yet the answer is -1, the value for no size chosen.
    EXPECT_EQ(lerTamanhoEtiqueta(dir.path()), -1);
    ASSERT_TRUE(gravarTamanhoEtiqueta(dir.path(), 2));
    EXPECT_EQ(lerTamanhoEtiqueta(dir.path()), 2);
    QFile f(dir.filePath("ConfTamEtiqueta.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Trimming removes only the line end after the value; the CR LF between the two lines is still
    // compared.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).trimmed(), "[Dados]\r\nConfTamEtiqueta=2");
    f.close();
    // A size no screen offers reads as none chosen.
    ASSERT_TRUE(gravarTamanhoEtiqueta(dir.path(), 1));
    QFile w(dir.filePath("ConfTamEtiqueta.ini"));
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    // A valid size was stored just before, and opening for writing emptied the file, so the -1
    // below can only come from the 7.
    w.write("[Dados]\r\nConfTamEtiqueta=7\r\n");
    w.close();
    EXPECT_EQ(lerTamanhoEtiqueta(dir.path()), -1);
}

// Works on LabelQueue directly, without a screen. The queue runs on dm, while db sets up rows and
// counts them independently of it.
class LabelQueueTest : public DbFixture {
protected:
    int produto(const QString& nome, const QString& barra, int empresa = 1, double preco = 5)
    {
        return db
            ->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_preco, pro_cod_empresa) VALUES (:n, :b, :p, :e)",
                   {{"n", nome}, {"b", barra}, {"p", preco}, {"e", empresa}})
            .lastInsertId()
            .toInt();
    }
    void SetUp() override
    {
        DbFixture::SetUp();
        db->exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'MERCADINHO'), (2, 'OUTRA LOJA')");
        a = produto("ARROZ", "7891000315507");
        // 12345 is not an EAN, unlike the barcode of ARROZ, which the print data test relies on.
        b = produto("FEIJAO", "12345");
    }
    // Reads a query to its end and joins the chosen columns of each row with a bar, such as
    // "ARROZ|3". The query is used up afterwards, so each check asks for a new one.
    static QStringList rows(QSqlQuery q, const QStringList& cols)
    {
        QStringList out;
        while (q.next()) {
            QStringList v;
            for (const QString& c : cols)
                v << q.value(c).toString();
            out << v.join('|');
        }
        return out;
    }
    int a = 0, b = 0;
};

TEST_F(LabelQueueTest, QueueGroupsByBarcodeAndPrintsOneRowPerLabelInProductOrder)
{
    LabelQueue q(*dm, 1, "CAIXA1");
    // Queued in the reverse of the expected order, so a result in order of queuing would fail.
    q.lancar(b, 2);
    q.lancar(a, 3);
    EXPECT_EQ(rows(q.fila(), {"pro_nome", "pro_barra", "quant"}),
              QStringList({"ARROZ|7891000315507|3", "FEIJAO|12345|2"}));
    // The same queue seen for printing: where fila() gives one row with quant 3, impressao()
    // repeats the product three times, with the company name each label needs.
    EXPECT_EQ(
        rows(q.impressao(), {"pro_nome", "pro_barra", "pro_preco", "emp_nome"}),
        QStringList({"ARROZ|7891000315507|5|MERCADINHO", "ARROZ|7891000315507|5|MERCADINHO",
                     "ARROZ|7891000315507|5|MERCADINHO", "FEIJAO|12345|5|MERCADINHO", "FEIJAO|12345|5|MERCADINHO"}));
    // Counts labels, not products: 2 + 3.
    EXPECT_EQ(q.total(), 5);

    // Removal goes by barcode, the key the queue is grouped by, and takes all three labels at
    // once.
    q.remover("7891000315507");
    EXPECT_EQ(rows(q.fila(), {"pro_nome", "quant"}), QStringList({"FEIJAO|2"}));
}

TEST_F(LabelQueueTest, WorkstationsAndCompaniesKeepTheirOwnQueues)
{
    const int outra = produto("CAFE", "7896005800010", 2);
    // Three queues in one table. The first two differ only in workstation, the first and third
    // only in company, so a filter that forgets either column empties the wrong queue.
    LabelQueue caixa1(*dm, 1, "CAIXA1"), caixa2(*dm, 1, "CAIXA2"), loja2(*dm, 2, "CAIXA1");
    caixa1.lancar(a, 2);
    caixa2.lancar(b, 1);
    loja2.lancar(outra, 4);

    caixa2.limpar();
    EXPECT_EQ(caixa2.total(), 0);
    EXPECT_EQ(caixa1.total(), 2);
    EXPECT_EQ(loja2.total(), 4);
    // Clears labels queued with lancar(), and like limpar() stays within its own company and
    // workstation.
    caixa1.limparLancamentos();
    EXPECT_EQ(caixa1.total(), 0);
    EXPECT_EQ(loja2.total(), 4);
    // Seven labels were queued. One went with caixa2 and two with caixa1, which leaves the four of
    // loja2.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM etiquetas").toInt(), 4);
}

TEST_F(LabelQueueTest, AnotherCompanysProductIsNeitherQueuedNorPrinted)
{
    const int outra = produto("CAFE", "7896005800010", 2);
    LabelQueue q(*dm, 1, "CAIXA1");
    // The refusal is an exception, and the count below shows that it comes before any row is
    // written.
    EXPECT_THROW(q.lancar(outra, 2), LabelRefused);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM etiquetas").toInt(), 0);
    // Even a row that names it in this queue (written by an older program) never prints.
    db->exec("INSERT INTO etiquetas (eti_produto, eti_cod_empresa, eti_estacao) VALUES (:p, 1, 'CAIXA1')",
             {{"p", outra}});
    // A legitimate label beside the stray one shows that the queries drop only the foreign row and
    // are not simply empty.
    q.lancar(a, 1);
    EXPECT_EQ(rows(q.impressao(), {"pro_nome"}), QStringList({"ARROZ"}));
    EXPECT_EQ(rows(q.fila(), {"pro_nome"}), QStringList({"ARROZ"}));
    // The search never lists it either.
    EXPECT_EQ(rows(q.buscarProdutos(0, "CAFE"), {"pro_nome"}), QStringList());
    // Choice -1 with no text lists without a search, still within the company.
    EXPECT_EQ(rows(q.buscarProdutos(-1, QString()), {"pro_nome"}), QStringList({"ARROZ", "FEIJAO"}));
}

TEST_F(LabelQueueTest, SearchTakesTheTypedTextLiterally)
{
    produto("SUCO 100% UVA", "5551");
    produto("SUCO 1000 UVA", "5552");
    produto("DIVERSOS", "1");
    db->exec("UPDATE produtos SET pro_ativo = 'NÃO' WHERE pro_nome = 'FEIJAO'");
    LabelQueue q(*dm, 1, "CAIXA1");
    // As a LIKE wildcard the percent sign would also find SUCO 1000 UVA. Only the product with a
    // real percent sign may match.
    EXPECT_EQ(rows(q.buscarProdutos(0, "100%"), {"pro_nome"}), QStringList({"SUCO 100% UVA"}));
    EXPECT_EQ(rows(q.buscarProdutos(1, "555"), {"pro_nome"}), QStringList({"SUCO 100% UVA", "SUCO 1000 UVA"}));
    // Two of the five products are left out: FEIJAO, made inactive above, and DIVERSOS with
    // barcode 1.
    EXPECT_EQ(rows(q.buscarProdutos(-1, QString()), {"pro_nome"}),
              QStringList({"ARROZ", "SUCO 100% UVA", "SUCO 1000 UVA"}));
}

TEST_F(LabelQueueTest, QueuingIsAllOrNothing)
{
    LabelQueue q(*dm, 1, "CAIXA1");
    // The third insert fails: none of the labels stays.
    db->exec("CREATE TRIGGER etiquetas_limite BEFORE INSERT ON etiquetas FOR EACH ROW "
             "BEGIN IF (SELECT COUNT(*) FROM etiquetas) >= 2 THEN "
             "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'fila cheia'; END IF; END");
    // The trigger lets two rows in and raises an error on the third. A total of 0 afterwards
    // proves that the first two were rolled back with it.
    EXPECT_THROW(q.lancar(a, 3), DbError);
    EXPECT_EQ(q.total(), 0);
}

TEST_F(LabelQueueTest, PrintDataMarksWhichBarcodesAreEan)
{
    LabelQueue q(*dm, 1, "CAIXA1");
    q.lancar(a, 1);
    q.lancar(b, 1);
    QSqlQuery imp = q.impressao();
    const print::ReportData d = dadosEtiquetas(imp);
    ASSERT_EQ(d.rowCount(), 2);
    EXPECT_EQ(d.value(0, "pro_barra").toString(), "7891000315507");
    EXPECT_EQ(d.value(0, "eti_ean13").toString(), "SIM");
    // Row 1 is FEIJAO with barcode 12345. The template data marks it NÃO so that it is not treated
    // as EAN-13.
    EXPECT_EQ(d.value(1, "eti_ean13").toString(), "NÃO");
}

TEST_F(LabelQueueTest, OlderQueueGetsItsCompanyAndWorkstationColumns)
{
    // The table is about to be put back to an older shape, so the recorded version must go for the
    // migration to look at it again.
    db->forgetSchemaVersion();
    db->exec("DROP TABLE etiquetas");
    db->exec("CREATE TABLE etiquetas (eti_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, eti_produto INT NULL)");
    db->exec("INSERT INTO etiquetas (eti_produto) VALUES (:p)", {{"p", a}});
    runMigration(db->db(), dialogs);
    EXPECT_TRUE(dialogs.messages.empty());
    // CONCAT_WS skips NULL but keeps empty strings, so the two bars in a row prove that the
    // workstation was filled with an empty string. The company becomes 0, which is neither of the
    // companies here.
    EXPECT_EQ(db->scalar("SELECT CONCAT_WS('|', eti_produto, eti_cod_empresa, eti_estacao, eti_preco_alterado) "
                         "FROM etiquetas")
                  .toString(),
              QString("%1|0||NÃO").arg(a));
    // The old row belongs to no queue.
    LabelQueue q(*dm, 1, "CAIXA1");
    EXPECT_EQ(q.total(), 0);
    q.lancar(b, 1);
    EXPECT_EQ(q.total(), 1);
}

} // namespace
} // namespace mercalo::test
