/*
 * Checks the module that maintains the approximate-tax table and copies its rates to products,
 * against a real database supplied by the fixture. Rates enter either through the bulk import or
 * through the single-row upsert, and both must leave the same table behind. Lookups then publish
 * the rates in the module's own fields, with default rates for unknown codes, and the product
 * update builds on that lookup. Failures surface in different ways depending on the method: an
 * error callback, a message field, a DbError or a dialog.
 */
#include "fiscal/dm_ipbt.h"

#include "support/db_fixture.h"

#include <QSet>

using namespace mercalo;

namespace {

// IBPT_TEST_DATA is a string literal defined by the build, joined to the file name at compile
// time.
const QString kSp = QStringLiteral(IBPT_TEST_DATA "/TabelaIBPTaxSP19.2.B.csv");

// The data module must be built after the fixture's Dm exists.
class IpbtTest : public test::DbFixture {
protected:
    void SetUp() override
    {
        // The base SetUp has to run first because it provides dm, which the module takes by
        // reference here. Company 1 is the one the product and source tests expect.
        DbFixture::SetUp();
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = 1;
        ipbt = std::make_unique<TdmIPBT>(*dm, session);
    }
    // The imported rate is the federal rate plus one, so a mix-up between the two columns shows in
    // the results. The municipal rate keeps its default.
    static IbptRow row(const QString& ncm, double federal, double estadual, const QString& chave = "K")
    {
        IbptRow r;
        r.ncm = ncm;
        r.descricao = "d " + ncm;
        r.nacionalFederal = federal;
        r.importadosFederal = federal + 1;
        r.estadual = estadual;
        r.vigenciaInicio = "2024-01-01";
        r.vigenciaFim = "2024-06-30";
        r.chave = chave;
        r.versao = "24.1.A";
        r.fonte = "IBPT";
        return r;
    }
    std::unique_ptr<TdmIPBT> ipbt;
};

TEST_F(IpbtTest, ImportingTheRealTableTwiceLeavesOneRowPerCodeWithTheSecondValues)
{
    std::vector<IbptRow> rows = ibptRows(readIbptFile(kSp));
    // The source lists some codes more than once, so the expected row count is the number of
    // distinct codes, not of lines read.
    QSet<QString> codes;
    for (const IbptRow& r : rows)
        codes.insert(r.ncm);
    // Progress starts below zero so that a first report of 0 is accepted. It may never go
    // backwards, its total counts input rows including repeated codes, and it must end at that
    // total after more than two calls.
    int lastDone = -1, calls = 0;
    ipbt->importaTabela(rows, [&](int done, int total) {
        EXPECT_GE(done, lastDone);
        EXPECT_EQ(total, int(rows.size()));
        lastDone = done;
        ++calls;
    });
    EXPECT_EQ(lastDone, int(rows.size()));
    EXPECT_GT(calls, 2);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM ipbt").toInt(), codes.size());
    const int idBefore = db->scalar("SELECT id FROM ipbt WHERE ncm='01029000'").toInt();

    // A later table: every rate and the version change.
    for (IbptRow& r : rows) {
        // Federal and state rates move by different amounts, so swapped columns would be noticed.
        // For 01029000 the second import must give 4.2 + 1 = 5.2 and 12 + 2 = 14.
        r.nacionalFederal += 1;
        r.estadual += 2;
        r.versao = "20.1.A";
    }
    ipbt->importaTabela(rows);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM ipbt").toInt(), codes.size());
    EXPECT_EQ(db->scalar("SELECT COUNT(DISTINCT ncm) FROM ipbt").toInt(), codes.size());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM ipbt WHERE versao <> '20.1.A'").toInt(), 0);
    QSqlQuery q =
        db->exec("SELECT id, nacionalfederal, estadual, descricao, vigenciainicio FROM ipbt WHERE ncm='01029000'");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), idBefore); // updated in place
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 5.2);
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 14.0);
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("Outros animais vivos da espécie bovina"));
    EXPECT_EQ(q.value(4).toString(), "2019-11-01");
    // The table lists 02109100 twice (plain and exception 01): the later row wins.
    EXPECT_EQ(db->scalar("SELECT descricao FROM ipbt WHERE ncm='02109100'").toString(),
              QStringLiteral("Miudezas, farinhas e pós dessas miudezas de primatas"));
}

TEST_F(IpbtTest, BulkImportMatchesRowByRowUpsert)
{
    // Existing table with a code present twice (both rows must be updated, as the row upsert does).
    db->exec("INSERT INTO ipbt (ncm, nacionalfederal, estadual) VALUES ('11111111', 1, 1), ('11111111', 2, 2), "
             "('33333333', 3, 3)");
    // 22222222 is repeated within one import, so the later values (25, 26) must win and leave one
    // row. 33333333 is in the table but not in the import and has to stay untouched.
    const std::vector<IbptRow> rows = {row("11111111", 10, 11), row("22222222", 20, 21), row("22222222", 25, 26),
                                       row("44444444", 40, 41)};
    ipbt->importaTabela(rows);
    // Leaves the id out of the text, as rows inserted in the second round may get other ids, but
    // sorts by it so that duplicates come out in a stable order.
    auto state = [&] {
        QStringList out;
        QSqlQuery q = db->exec("SELECT ncm, nacionalfederal, importadosfederal, estadual, chave, fonte FROM ipbt "
                               "ORDER BY ncm, id");
        while (q.next())
            out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(q.value(0).toString())
                       .arg(q.value(1).toDouble())
                       .arg(q.value(2).toDouble())
                       .arg(q.value(3).toDouble())
                       .arg(q.value(4).toString(), q.value(5).toString());
        return out;
    };
    const QStringList bulk = state();

    // Restores the same starting rows, so that the two ways of importing differ in nothing but the
    // method used.
    db->exec("DELETE FROM ipbt");
    db->exec("INSERT INTO ipbt (ncm, nacionalfederal, estadual) VALUES ('11111111', 1, 1), ('11111111', 2, 2), "
             "('33333333', 3, 3)");
    for (const IbptRow& r : rows)
        ipbt->ImportaIPBT(r.ncm, r.descricao, r.nacionalFederal, r.importadosFederal, r.estadual, r.municipal,
                          r.vigenciaInicio, r.vigenciaFim, r.chave, r.versao, r.fonte);
    EXPECT_TRUE(ipbt->MENSSAGEM.isEmpty());
    EXPECT_EQ(state(), bulk);
    // The literal list also catches an error that both methods share. The row for 33333333 ends in
    // two spaces because its chave and fonte are empty.
    EXPECT_EQ(bulk, QStringList({"11111111 10 11 11 K IBPT", "11111111 10 11 11 K IBPT", "22222222 25 26 26 K IBPT",
                                 "33333333 3 0 3  ", "44444444 40 41 41 K IBPT"}));
}

TEST_F(IpbtTest, ARowTheDatabaseRefusesIsReportedAndTheOthersAreWritten)
{
    std::vector<IbptRow> rows;
    // More rows than one batch holds, with the bad one at index 3 of the first. A refused row must
    // cost neither its batch neighbours nor the ten rows of the following batch.
    for (int i = 0; i < TdmIPBT::kBatch + 10; ++i)
        rows.push_back(row(QString::number(10000000 + i), 1, 2));
    rows[3].chave = QString(40, 'X'); // longer than the column allows
    QStringList errors;
    ipbt->importaTabela(rows, {}, [&](const QString& m) { errors << m; });
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Erro ao importar IPBT. ")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("chave")) << errors[0].toStdString();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM ipbt").toInt(), int(rows.size()) - 1);

    // The single-row method neither throws nor calls back: it leaves the error in MENSSAGEM, which
    // callers have to read.
    ipbt->ImportaIPBT("55555555", "x", 1, 1, 1, 1, "", "", QString(40, 'X'), "", "");
    EXPECT_TRUE(ipbt->MENSSAGEM.startsWith("Erro ao importar IPBT. "));
}

TEST_F(IpbtTest, AliquotaOfKnownAndUnknownCodes)
{
    ipbt->importaTabela({row("01012100", 4.2, 17.5)});
    ipbt->AliquotaIPBT("01012100");
    EXPECT_DOUBLE_EQ(ipbt->IMP_FEDERAL, 4.2);
    EXPECT_DOUBLE_EQ(ipbt->IMP_ESTADUAL, 17.5);
    // An unknown code is not an error: the fields receive the default rates 7.85 and 18. The
    // lookup before it left 4.2 and 17.5, so this also proves that old values are replaced.
    ipbt->AliquotaIPBT("99999999");
    EXPECT_DOUBLE_EQ(ipbt->IMP_FEDERAL, 7.85);
    EXPECT_DOUBLE_EQ(ipbt->IMP_ESTADUAL, 18.0);
    ipbt->AliquotaIPBT("' OR '1'='1");
    EXPECT_DOUBLE_EQ(ipbt->IMP_FEDERAL, 7.85);

    // A missing table, unlike a missing code, must throw instead of falling back to the default
    // rates.
    db->exec("DROP TABLE ipbt");
    try {
        ipbt->AliquotaIPBT("01012100");
        FAIL();
    } catch (const DbError& e) {
        EXPECT_TRUE(e.text().startsWith("Erro ao consultar aliquota na tabela IPBT. Table")) << e.text().toStdString();
    }
}

TEST_F(IpbtTest, ListaProdutosIPBTRewritesTheCompanysProductsOnly)
{
    ipbt->importaTabela({row("01012100", 4.2, 17.5)});
    // A and B share a known code and both get its rates, while C has an unknown code and gets the
    // defaults. D belongs to company 2 and E has no code, so both keep 0.
    db->exec("INSERT INTO produtos (pro_nome, pro_ncm, pro_cod_empresa) VALUES "
             "('A', '01012100', 1), ('B', '01012100', 1), ('C', '77777777', 1), ('D', '01012100', 2), ('E', NULL, 1)");
    ipbt->ListaProdutosIPBT();
    EXPECT_EQ(ipbt->MENSSAGEM, "Aliguota IPBT atualizada com sucesso!");
    QStringList got;
    QSqlQuery q = db->exec("SELECT pro_nome, imp_federal, imp_estadual FROM produtos ORDER BY pro_nome");
    while (q.next())
        got << QStringLiteral("%1 %2 %3")
                   .arg(q.value(0).toString())
                   .arg(q.value(1).toDouble())
                   .arg(q.value(2).toDouble());
    EXPECT_EQ(got, QStringList({"A 4.2 17.5", "B 4.2 17.5", "C 7.85 18", "D 0 0", "E 0 0"}));

    db->exec("DROP TABLE ipbt");
    try {
        ipbt->ListaProdutosIPBT();
        FAIL();
    } catch (const DbError& e) {
        // The lookup's own error text is kept behind the prefix of the update, so both steps can
        // be read from one message.
        EXPECT_TRUE(e.text().startsWith("Erro ao atualizar IPBT. Erro ao consultar aliquota"))
            << e.text().toStdString();
    }
}

TEST_F(IpbtTest, BuscaFonteReadsTheSessionCompanyAndShowsFailures)
{
    db->exec(
        "INSERT INTO empresa (emp_id, emp_nome, fonteIPBT) VALUES (1, 'LOJA', 'IBPT/empresometro'), (2, 'OUTRA', 'X')");
    ipbt->BuscaFonteIBTEmpresa();
    EXPECT_EQ(ipbt->FONTE, "IBPT/empresometro");
    // Without the column the query fails, and this method reports that in a single dialog rather
    // than by throwing.
    db->exec("ALTER TABLE empresa DROP COLUMN fonteIPBT");
    ipbt->BuscaFonteIBTEmpresa();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.lastText().startsWith("Erro ao buscar Chave IPBT na tabela Empresa. "));
}

} // namespace
