#include "catalogue/register_module.h"

#include "support/db_fixture.h"

#include <QSqlRecord>

using namespace mercalo;

namespace {

class RegisterTest : public test::DbFixture, public ::testing::WithParamInterface<const RegisterKind*> {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        session.COD_EMPRESA = 1;
        reg = std::make_unique<RegisterModule>(*dm, session, *GetParam());
    }
    const RegisterKind& kind() const { return *GetParam(); }
    QString activeCol() const { return kind().table == "produto_categoria" ? "ativo" : "status"; }
    QString inactive() const { return kind().table == "produto_categoria" ? QStringLiteral("NÃO") : "Excluido"; }
    QStringList names()
    {
        QStringList out;
        for (int i = 0; i < reg->lista.rowCount(); ++i)
            out << reg->lista.record(i).value("nome").toString().trimmed();
        return out;
    }
    int codOf(const QString& nome)
    {
        return db
            ->scalar("SELECT cod FROM " + kind().table + " WHERE nome=:n AND cod_empresa=1 ORDER BY cod DESC",
                     {{"n", nome}})
            .toInt();
    }
    std::unique_ptr<RegisterModule> reg;
};

TEST_P(RegisterTest, InsertRefusesTheNameOfAnActiveEntryOnly)
{
    EXPECT_EQ(reg->Salvar(0, "BEBIDAS", "NOVO"), RegisterModule::Outcome::Saved);
    EXPECT_EQ(dialogs.lastText(), kind().inserted);
    EXPECT_EQ(names(), QStringList({"BEBIDAS"}));

    EXPECT_EQ(reg->Salvar(0, "BEBIDAS", "NOVO"), RegisterModule::Outcome::Duplicate);
    EXPECT_EQ(dialogs.lastText(), kind().duplicate);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM " + kind().table).toInt(), 1);

    // Another company's entry of the same name does not count.
    db->exec("INSERT INTO " + kind().table + " (cod_empresa, nome) VALUES (2, 'LIMPEZA')");
    EXPECT_EQ(reg->Salvar(0, "LIMPEZA", "NOVO"), RegisterModule::Outcome::Saved);

    // Deleted entries free their name.
    EXPECT_EQ(reg->Excluir(codOf("BEBIDAS")), RegisterModule::Outcome::Saved);
    EXPECT_EQ(dialogs.lastText(), kind().deleted);
    EXPECT_EQ(db->scalar("SELECT " + activeCol() + " FROM " + kind().table + " WHERE nome='BEBIDAS'").toString(),
              inactive());
    EXPECT_EQ(names(), QStringList({"LIMPEZA"}));
    EXPECT_EQ(reg->Salvar(0, "BEBIDAS", "NOVO"), RegisterModule::Outcome::Saved);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM " + kind().table + " WHERE nome='BEBIDAS'").toInt(), 2);
}

TEST_P(RegisterTest, RenameSkipsTheEntryItselfButNotOthers)
{
    reg->Salvar(0, "A", "NOVO");
    reg->Salvar(0, "B", "NOVO");
    const int a = codOf("A");
    EXPECT_EQ(reg->Salvar(a, "A", "ALTERAR"), RegisterModule::Outcome::Saved);
    EXPECT_EQ(dialogs.lastText(), kind().changed);
    EXPECT_EQ(reg->Salvar(a, "B", "ALTERAR"), RegisterModule::Outcome::Duplicate);
    EXPECT_EQ(dialogs.lastText(), kind().duplicate);
    EXPECT_EQ(reg->Salvar(a, "C", "ALTERAR"), RegisterModule::Outcome::Saved);
    EXPECT_EQ(db->scalar("SELECT nome FROM " + kind().table + " WHERE cod=:c", {{"c", a}}).toString(), "C");
    EXPECT_EQ(names(), QStringList({"B", "C"}));
}

TEST_P(RegisterTest, ListarFiltersByCompanyActivityCodeAndLiteralText)
{
    for (const char* n : {"50% OFF", "500 ML", "D'AGUA", "ZETA", "A_B", "AXB"})
        reg->Salvar(0, n, "NOVO");
    db->exec("INSERT INTO " + kind().table + " (cod_empresa, nome) VALUES (2, 'OUTRA EMPRESA')");
    reg->Listar(0, "");
    EXPECT_EQ(names(), QStringList({"50% OFF", "500 ML", "AXB", "A_B", "D'AGUA", "ZETA"}));
    reg->Listar(0, "0%");
    EXPECT_EQ(names(), QStringList({"50% OFF"}));
    reg->Listar(0, "_");
    EXPECT_EQ(names(), QStringList({"A_B"}));
    reg->Listar(0, "'");
    EXPECT_EQ(names(), QStringList({"D'AGUA"}));
    reg->Listar(codOf("ZETA"), "");
    EXPECT_EQ(names(), QStringList({"ZETA"}));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM " + kind().table).toInt(), 7);
}

TEST_P(RegisterTest, DatabaseErrorsAreShownAndTheListStays)
{
    reg->Salvar(0, "A", "NOVO");
    db->exec("DROP TABLE " + kind().table);
    EXPECT_EQ(reg->Salvar(0, "B", "NOVO"), RegisterModule::Outcome::Failed);
    EXPECT_TRUE(dialogs.lastText().contains(kind().table)) << dialogs.lastText().toStdString();
    EXPECT_EQ(reg->Excluir(1), RegisterModule::Outcome::Failed);
    EXPECT_EQ(names(), QStringList({"A"}));
    EXPECT_THROW(reg->Listar(0, ""), DbError);
}

INSTANTIATE_TEST_SUITE_P(Registers, RegisterTest,
                         ::testing::Values(&RegisterKind::categorias(), &RegisterKind::unidades(),
                                           &RegisterKind::centrosCusto()),
                         [](const auto& info) { return info.param->table.toStdString(); });

TEST(LikeContains, TakesWildcardsLiterally)
{
    EXPECT_EQ(likeContains("50%"), "%50\\%%");
    EXPECT_EQ(likeContains("a_b\\c"), "%a\\_b\\\\c%");
    EXPECT_EQ(likeContains(""), "%%");
}

} // namespace
