#include "catalogue/ui/register_screen.h"

#include "catalogue/ui/screens.h"
#include "screens_test_support.h"

#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>

using namespace mercalo;

namespace {

class RegisterScreenTest : public test::CatalogueScreenFixture,
                           public ::testing::WithParamInterface<const RegisterKind*> {
protected:
    void SetUp() override
    {
        CatalogueScreenFixture::SetUp();
        registerCatalogueScreens(*ctx);
        s = qobject_cast<TRegisterScreen*>(screens.open(GetParam()->screenName));
        ASSERT_NE(s, nullptr);
        s->show();
    }
    const RegisterKind& kind() const { return *GetParam(); }
    QString currentPage()
    {
        auto* tabs = s->findChild<QTabWidget*>();
        return tabs->currentWidget()->objectName();
    }
    TRegisterScreen* s = nullptr;
};

TEST_P(RegisterScreenTest, NewEditAndDeleteThroughTheScreen)
{
    EXPECT_EQ(s->windowTitle(), kind().caption);
    EXPECT_EQ(currentPage(), "ts_pesquisar");
    auto* salvar = child<QPushButton>(s, "btn_salvar");
    EXPECT_FALSE(salvar->isEnabled());

    click(s, "btn_cadastrar_novo");
    EXPECT_EQ(currentPage(), "ts_cadastro");
    EXPECT_EQ(s->FACAO, "NOVO");
    EXPECT_FALSE(child<QPushButton>(s, "btn_excluir")->isEnabled());
    click(s, "btn_salvar");
    EXPECT_EQ(dialogs.lastText(), kind().emptyName);
    child<QLineEdit>(s, kind().nameBox)->setText("LOJA CENTRO");
    click(s, "btn_salvar");
    EXPECT_EQ(dialogs.lastText(), kind().inserted);
    EXPECT_EQ(currentPage(), "ts_pesquisar");

    click(s, "btn_cadastrar_novo");
    child<QLineEdit>(s, kind().nameBox)->setText("LOJA CENTRO");
    click(s, "btn_salvar");
    EXPECT_EQ(dialogs.lastText(), kind().duplicate);
    EXPECT_EQ(currentPage(), "ts_cadastro");
    click(s, "btn_cancelar");
    EXPECT_EQ(s->module().lista.rowCount(), 1);

    auto* grid = s->findChild<QTableView*>();
    grid->selectRow(0);
    click(s, "btn_alterar");
    EXPECT_EQ(s->FACAO, "ALTERAR");
    EXPECT_EQ(child<QLineEdit>(s, kind().nameBox)->text(), "LOJA CENTRO");
    child<QLineEdit>(s, kind().nameBox)->setText("LOJA SUL");
    click(s, "btn_salvar");
    EXPECT_EQ(dialogs.lastText(), kind().changed);
    EXPECT_EQ(db->scalar("SELECT nome FROM " + kind().table).toString(), "LOJA SUL");

    grid->selectRow(0);
    click(s, "btn_alterar");
    dialogs.answers.push_back(false);
    click(s, "btn_excluir");
    EXPECT_EQ(dialogs.questions.last(), kind().confirmDelete);
    EXPECT_EQ(s->module().lista.rowCount(), 1);
    dialogs.answers.push_back(true);
    click(s, "btn_excluir");
    EXPECT_EQ(dialogs.lastText(), kind().deleted);
    EXPECT_EQ(s->module().lista.rowCount(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM " + kind().table).toInt(), 1);
}

TEST_P(RegisterScreenTest, SearchListsActiveEntriesByName)
{
    db->exec("INSERT INTO " + kind().table
             + " (cod_empresa, nome) VALUES (1, 'ZETA'), (1, 'ALFA'), (1, '10% MAIS'), "
               "(2, 'OUTRA')");
    child<QLineEdit>(s, "edt_pesquisa")->setText("");
    click(s, "btn_pesquisar");
    ASSERT_EQ(s->module().lista.rowCount(), 3);
    EXPECT_EQ(s->module().lista.record(0).value("nome").toString().trimmed(), "10% MAIS");
    child<QLineEdit>(s, "edt_pesquisa")->setText("0%");
    click(s, "btn_pesquisar");
    EXPECT_EQ(s->module().lista.rowCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Screens, RegisterScreenTest,
                         ::testing::Values(&RegisterKind::categorias(), &RegisterKind::unidades(),
                                           &RegisterKind::centrosCusto()),
                         [](const auto& info) { return info.param->screenName.toStdString(); });

} // namespace
