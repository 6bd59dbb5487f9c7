#include "data/access_control.h"

#include "data/dm.h"
#include "data/session.h"
#include "platform/dialogs.h"

namespace mercalo {
namespace {

struct Step {
    enum Kind { Ensure, Rename, Remove } kind;
    QString a;      // Ensure: form_nome; Rename/Remove: the old form_desc
    QString b;      // Ensure/Rename: the new form_desc
    QString prefix; // failure message
};

} // namespace

void RegistraTelas(Dm& dm)
{
    static const Step steps[] = {
        {Step::Ensure, "frmImportaXML", "Importa XML", "Erro ao incluir permissão FormImportaXML: "},
        {Step::Ensure, "F_cod_alteracao", "Código de Alterações", "Erro ao incluir permissão FormCodAlteração: "},
        {Step::Ensure, "F_fornecedores", "Fornecedores", "Erro ao incluir permissão FormFornecedores: "},
        {Step::Rename, "Tela de clientes", "Clientes", "Erro ao atualizar Form Clientes: "},
        {Step::Rename, "Tela de etiquetas", "Etiquetas", "Erro ao atualizar Form Etiquetas: "},
        {Step::Remove, "Tela de baixar parcelas", {}, "Erro ao excluir Form Baixar Parcelar: "},
        {Step::Remove, "Tela de gerar parcelas", {}, "Erro ao excluir Form Tela de gerar parcelas: "},
        {Step::Remove, "Tela de lançamento", {}, "Erro ao excluir Form Tela de lançamento: "},
        {Step::Rename, "Tela de produtos", "Produtos", "Erro ao atualizar Form Tela de produtos: "},
        {Step::Rename, "Tela de movimento", "Relatórios", "Erro ao atualizar Form Tela de movimento: "},
        {Step::Rename, "Tela de PDV", "PDV", "Erro ao atualizar Form Tela de PDV: "},
        {Step::Rename, "Tela de usuarios", "Usuários", "Erro ao atualizar Form Tela de usuarios: "},
        {Step::Rename, "Tela de caixa", "Caixa", "Erro ao atualizar Form Tela de caixa: "},
        {Step::Remove, "Exportar Produtos", {}, "Erro ao excluir Form Exportar Produtos: "},
        {Step::Remove, "Importar Produtos", {}, "Erro ao excluir Form Importar Produtos: "},
        {Step::Remove, "Importar Dados Fiscais", {}, "Erro ao excluir Form Importar Dados Fiscais: "},
    };
    for (const Step& s : steps) {
        try {
            switch (s.kind) {
            case Step::Ensure: {
                QSqlQuery q = dm.exec("SELECT form_nome FROM forms WHERE form_nome=:FRM", {{"FRM", s.a}});
                if (!q.next())
                    dm.exec("INSERT INTO forms(form_nome, form_desc) VALUES(:FRM, :DESC)",
                            {{"FRM", s.a}, {"DESC", s.b}});
                break;
            }
            case Step::Rename:
                dm.exec("UPDATE forms SET form_desc=:DESC WHERE form_desc = :OLD", {{"DESC", s.b}, {"OLD", s.a}});
                break;
            case Step::Remove:
                dm.exec("DELETE FROM forms WHERE form_desc = :OLD", {{"OLD", s.a}});
                break;
            }
        } catch (const DbError& e) {
            showError(dm.dialogs(), e, s.prefix);
        }
    }
}

bool VerificaAcesso(Dm& dm, int operatorId, const QString& form)
{
    QSqlQuery q = dm.exec("select * from acesso, forms where ac_user = :user and form_id = ac_tela "
                          "and form_nome = :form",
                          {{"user", operatorId}, {"form", form}});
    if (q.next())
        return true;
    dm.dialogs().message(QStringLiteral("Acesso não permitido"), MessageKind::Warning);
    return false;
}

void concedeTelasDoDono(Dm& dm, int userId)
{
    for (const char* tela : {kTelaBackup, kTelaEmailContador, kTelaPainel})
        dm.exec("insert into acesso (ac_user, ac_tela) select :user, f.form_id from forms f "
                "where f.form_nome = :tela and not exists "
                "(select 1 from acesso a where a.ac_user = :user2 and a.ac_tela = f.form_id)",
                {{"user", userId}, {"tela", QString::fromLatin1(tela)}, {"user2", userId}});
}

void CodigoAlteracoes(Dm& dm, int idEmpresa)
{
    try {
        QSqlQuery q =
            dm.exec("SELECT id_empresa FROM cod_alteracao WHERE id_empresa=:ID_EMPRESA", {{"ID_EMPRESA", idEmpresa}});
        if (!q.next())
            dm.exec("INSERT INTO cod_alteracao(id_empresa, codigo) VALUES(:ID_EMPRESA, :CODIGO)",
                    {{"ID_EMPRESA", idEmpresa}, {"CODIGO", QString("")}});
    } catch (const DbError& e) {
        showError(dm.dialogs(), e, QStringLiteral("Erro ao incluir código para alterações: "));
    }
}

void BuscaCodigoAlteracao(Dm& dm, Session& session, int idEmpresa)
{
    try {
        QSqlQuery q = dm.exec("SELECT codigo, id_empresa FROM cod_alteracao WHERE id_empresa=:ID_EMPRESA",
                              {{"ID_EMPRESA", idEmpresa}});
        session.COD_ALTERACOES = q.next() ? q.value(0).toString() : QString();
    } catch (const DbError& e) {
        showError(dm.dialogs(), e, QStringLiteral("Erro ao buscar codigo de alterações: "));
    }
}

void GravaCodigoAlteracao(Dm& dm, int idEmpresa, const QString& codigo)
{
    try {
        QSqlQuery q = dm.exec("SELECT codigo, id_empresa FROM cod_alteracao WHERE id_empresa=:ID_EMPRESA",
                              {{"ID_EMPRESA", idEmpresa}});
        const QVariantMap p{{"ID_EMPRESA", idEmpresa}, {"CODIGO", codigo.isNull() ? QString("") : codigo}};
        if (!q.next()) {
            dm.exec("INSERT INTO cod_alteracao (id_empresa, codigo) VALUES(:ID_EMPRESA, :CODIGO)", p);
            dm.dialogs().message(QStringLiteral("Código inserido com sucesso"));
        } else {
            dm.exec("UPDATE cod_alteracao SET codigo=:CODIGO WHERE id_empresa=:ID_EMPRESA", p);
            dm.dialogs().message(QStringLiteral("Código alterado com sucesso"));
        }
    } catch (const DbError& e) {
        showError(dm.dialogs(), e, QStringLiteral("Erro ao gravar codigo de alterações: "));
    }
}

AlterationPermission permissaoAlteracao(Dm& dm, int idEmpresa, const QString& codigo)
{
    QSqlQuery q = dm.exec("SELECT codigo, id_empresa FROM cod_alteracao WHERE id_empresa=:ID_EMPRESA "
                          "AND codigo=:CODIGO",
                          {{"ID_EMPRESA", idEmpresa}, {"CODIGO", codigo.isNull() ? QString("") : codigo}});
    if (!q.next())
        return AlterationPermission::Refused;
    return q.value(0).toString().isEmpty() ? AlterationPermission::NoCodeSet : AlterationPermission::Granted;
}

AlterationPermission VerificaPermissaoAlteracao(Dm& dm, Session& session, int idEmpresa, const QString& codigo)
{
    try {
        session.PERMITE_ALTERACOES = permissaoAlteracao(dm, idEmpresa, codigo);
    } catch (const DbError& e) {
        showError(dm.dialogs(), e, QStringLiteral("Erro ao verificar pemissão para alterações: "));
    }
    return session.PERMITE_ALTERACOES;
}

} // namespace mercalo
