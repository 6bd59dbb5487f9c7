#include "data/save_row.h"
#include "support/db_fixture.h"

#include <gtest/gtest.h>

using namespace mercalo;

namespace {

class SaveRowTest : public test::DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->exec("CREATE TABLE contatos (ct_id INT AUTO_INCREMENT PRIMARY KEY, ct_nome VARCHAR(10), ct_obs TEXT)");
    }
};

TEST_F(SaveRowTest, InsertsThenUpdatesTheSameRowWithTheTextAsTyped)
{
    const QString nome = "D'Ávila%_";
    const SaveOutcome novo = saveRow(*dm, "contatos", "ct_id", 0, {{"ct_nome", nome}, {"ct_obs", "a\\b"}});
    ASSERT_TRUE(novo.ok()) << novo.message.toStdString();
    ASSERT_GT(novo.id, 0);
    saveRow(*dm, "contatos", "ct_id", 0, {{"ct_nome", "OUTRO"}});
    const SaveOutcome alterado = saveRow(*dm, "contatos", "ct_id", novo.id, {{"ct_nome", "Bia"}, {"ct_obs", "x"}});
    ASSERT_TRUE(alterado.ok());
    EXPECT_EQ(alterado.id, novo.id);
    EXPECT_EQ(
        db->scalar("SELECT CONCAT(ct_nome, '/', ct_obs) FROM contatos WHERE ct_id = :i", {{"i", novo.id}}).toString(),
        "Bia/x");
    EXPECT_EQ(db->scalar("SELECT ct_nome FROM contatos WHERE ct_id <> :i", {{"i", novo.id}}).toString(), "OUTRO");
    saveRow(*dm, "contatos", "ct_id", novo.id, {{"ct_nome", nome}});
    EXPECT_EQ(db->scalar("SELECT ct_nome FROM contatos WHERE ct_id = :i", {{"i", novo.id}}).toString(), nome);
}

TEST_F(SaveRowTest, ADatabaseFailureComesBackWithItsPrefixAndWritesNothing)
{
    const SaveOutcome r = saveRow(*dm, "contatos", "ct_id", 0, {{"ct_nome", "NOME LONGO DEMAIS"}}, "Erro ao salvar: ");
    EXPECT_EQ(r.kind, SaveOutcome::Kind::Failed);
    EXPECT_TRUE(r.message.startsWith("Erro ao salvar: ")) << r.message.toStdString();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM contatos").toInt(), 0);
}

TEST_F(SaveRowTest, OnlyPlainNamesReachTheStatement)
{
    EXPECT_THROW(saveRow(*dm, "contatos", "ct_id", 0, {{"ct_nome) VALUES ('x'); --", "y"}}), std::invalid_argument);
    EXPECT_THROW(saveRow(*dm, "contatos; DROP TABLE contatos", "ct_id", 0, {{"ct_nome", "y"}}), std::invalid_argument);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM contatos").toInt(), 0);
}

} // namespace
