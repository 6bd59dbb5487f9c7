#include "support/db_fixture.h"

#include "data/access_control.h"

using namespace mercalo;

namespace {

class AccessControlTest : public test::DbFixture {
protected:
    QStringList formsRows() const
    {
        QStringList out;
        QSqlQuery q = db->exec("SELECT form_id, form_nome, form_desc FROM forms ORDER BY form_id");
        while (q.next())
            out << q.value(0).toString() + "|" + q.value(1).toString() + "|" + q.value(2).toString();
        return out;
    }
};

TEST_F(AccessControlTest, RegistraTelasAddsRenamesRemovesAndIsIdempotent)
{
    db->exec("DELETE FROM forms WHERE form_nome IN ('frmImportaXML', 'F_cod_alteracao')");
    db->exec("INSERT INTO forms (form_nome, form_desc) VALUES ('F_x1', 'Tela de clientes'), "
             "('F_x2', 'Tela de baixar parcelas'), ('F_x3', 'Importar Dados Fiscais'), ('F_x4', 'Tela de caixa')");
    RegistraTelas(*dm);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(db->scalar("SELECT form_desc FROM forms WHERE form_nome='F_x1'").toString(), "Clientes");
    EXPECT_EQ(db->scalar("SELECT form_desc FROM forms WHERE form_nome='F_x4'").toString(), "Caixa");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM forms WHERE form_nome IN ('F_x2','F_x3')").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT form_desc FROM forms WHERE form_nome='frmImportaXML'").toString(), "Importa XML");
    EXPECT_EQ(db->scalar("SELECT form_desc FROM forms WHERE form_nome='F_cod_alteracao'").toString(),
              "Código de Alterações");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM forms WHERE form_nome='F_fornecedores'").toInt(), 1);

    const QStringList before = formsRows();
    RegistraTelas(*dm);
    EXPECT_EQ(formsRows(), before);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(AccessControlTest, RegistraTelasReportsEachFailingStepAndGoesOn)
{
    db->exec("DROP TABLE forms");
    RegistraTelas(*dm);
    ASSERT_EQ(dialogs.messages.size(), 16u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Erro ao incluir permissão FormImportaXML: "));
    EXPECT_TRUE(dialogs.messages[1].text.startsWith("Erro ao incluir permissão FormCodAlteração: "));
    EXPECT_TRUE(dialogs.messages[15].text.startsWith("Erro ao excluir Form Importar Dados Fiscais: "));
    EXPECT_TRUE(dialogs.messages[15].text.contains("forms")) << dialogs.messages[15].text.toStdString();
}

TEST_F(AccessControlTest, VerificaAcessoFollowsGrantsAndRemovedForms)
{
    db->exec("INSERT INTO acesso (ac_user, ac_tela) VALUES (7, 2), (7, 99)");
    db->exec("INSERT INTO forms (form_id, form_nome, form_desc) VALUES (99, 'F_velha', 'Exportar Produtos')");
    session.COD_USUARIO = 7;
    EXPECT_TRUE(VerificaAcesso(*dm, session.COD_USUARIO, "F_clientes"));
    EXPECT_TRUE(VerificaAcesso(*dm, session.COD_USUARIO, "F_velha"));
    EXPECT_TRUE(dialogs.messages.empty());

    RegistraTelas(*dm); // removes "Exportar Produtos"; the acesso row stays behind
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM acesso WHERE ac_tela = 99").toInt(), 1);
    EXPECT_FALSE(VerificaAcesso(*dm, session.COD_USUARIO, "F_velha"));
    EXPECT_FALSE(VerificaAcesso(*dm, session.COD_USUARIO, "F_produtos"));
    EXPECT_EQ(dialogs.texts(), QStringList({"Acesso não permitido", "Acesso não permitido"}));

    session.COD_USUARIO = 8; // another operator holds nothing
    EXPECT_FALSE(VerificaAcesso(*dm, session.COD_USUARIO, "F_clientes"));
}

TEST_F(AccessControlTest, VerificaAcessoLetsDatabaseErrorsThrough)
{
    db->exec("DROP TABLE acesso");
    EXPECT_THROW(VerificaAcesso(*dm, session.COD_USUARIO, "F_clientes"), DbError);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(AccessControlTest, AlterationCodeChecks)
{
    // Never set: the company row is created with an empty code.
    CodigoAlteracoes(*dm, 3);
    CodigoAlteracoes(*dm, 3);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM cod_alteracao WHERE id_empresa = 3").toInt(), 1);

    struct Case {
        QString typed;
        AlterationPermission expected;
    };
    for (const Case& c : {Case{"", AlterationPermission::NoCodeSet}, Case{"1234", AlterationPermission::Refused}}) {
        session.PERMITE_ALTERACOES = AlterationPermission::Granted;
        VerificaPermissaoAlteracao(*dm, session, 3, c.typed);
        EXPECT_EQ(session.PERMITE_ALTERACOES, c.expected) << c.typed.toStdString();
    }

    GravaCodigoAlteracao(*dm, 3, "O'1");
    EXPECT_EQ(dialogs.lastText(), "Código alterado com sucesso");
    GravaCodigoAlteracao(*dm, 3, "O'1");
    EXPECT_EQ(dialogs.lastText(), "Código alterado com sucesso");
    for (const Case& c : {Case{"O'1", AlterationPermission::Granted}, Case{"", AlterationPermission::Refused},
                          Case{"o'2", AlterationPermission::Refused}}) {
        VerificaPermissaoAlteracao(*dm, session, 3, c.typed);
        EXPECT_EQ(session.PERMITE_ALTERACOES, c.expected) << c.typed.toStdString();
    }
    // A company without any row: every check, even the empty one, gives "NÃO".
    VerificaPermissaoAlteracao(*dm, session, 4, "");
    EXPECT_EQ(session.PERMITE_ALTERACOES, AlterationPermission::Refused);

    GravaCodigoAlteracao(*dm, 5, "55");
    EXPECT_EQ(dialogs.lastText(), "Código inserido com sucesso");
    BuscaCodigoAlteracao(*dm, session, 5);
    EXPECT_EQ(session.COD_ALTERACOES, "55");
    BuscaCodigoAlteracao(*dm, session, 6);
    EXPECT_EQ(session.COD_ALTERACOES, "");
}

TEST_F(AccessControlTest, AlterationCodeFailuresKeepThePreviousResult)
{
    dm->conexao(); // the migration on opening would create the table again
    db->exec("DROP TABLE cod_alteracao");
    session.PERMITE_ALTERACOES = AlterationPermission::Granted;
    VerificaPermissaoAlteracao(*dm, session, 1, "x");
    EXPECT_EQ(session.PERMITE_ALTERACOES, AlterationPermission::Granted);
    CodigoAlteracoes(*dm, 1);
    BuscaCodigoAlteracao(*dm, session, 1);
    GravaCodigoAlteracao(*dm, 1, "x");
    const QStringList t = dialogs.texts();
    ASSERT_EQ(t.size(), 4);
    EXPECT_TRUE(t[0].startsWith("Erro ao verificar pemissão para alterações: "));
    EXPECT_TRUE(t[1].startsWith("Erro ao incluir código para alterações: "));
    EXPECT_TRUE(t[2].startsWith("Erro ao buscar codigo de alterações: "));
    EXPECT_TRUE(t[3].startsWith("Erro ao gravar codigo de alterações: "));
}

} // namespace
