#include "catalogue/register_module.h"

#include "data/dm.h"
#include "data/session.h"
#include "platform/dialogs.h"

namespace mercalo {

const RegisterKind& RegisterKind::categorias()
{
    static const RegisterKind s{"produto_categoria",
                                "AND ativo = 'SIM' ",
                                "Ativo = 'NÃO' ",
                                "ID_CATEGORIA",
                                "ID_CATEGORIA",
                                "Digite o nome da categoria.",
                                "Já existe uma categoria com este nome.",
                                "Categoria inserida com sucesso.",
                                "Categoria alterada com sucesso.",
                                "Categria excluída com sucesso.",
                                "Tem certeza que deseja excluir esta categoria?",
                                "frmProdutoCategoria",
                                "Categoria",
                                "edtNome",
                                "Categoria",
                                false};
    return s;
}

const RegisterKind& RegisterKind::unidades()
{
    static const RegisterKind s{"unidade",
                                "AND status = 'Ativo' ",
                                "Status = 'Excluido' ",
                                "ID_UNIDADE",
                                "ID_UNIDADE",
                                "Digite o nome da unidade.",
                                "Já existe uma unidade com este nome.",
                                "Unidade inserida com sucesso.",
                                "Unidade alterada com sucesso.",
                                "Unidade excluída com sucesso.",
                                "Tem certeza que deseja excluir esta unidade?",
                                "frmUnidade",
                                "Unidade",
                                "edtUnidade",
                                "Unidade",
                                false};
    return s;
}

const RegisterKind& RegisterKind::centrosCusto()
{
    static const RegisterKind s{"centro_custo",
                                "AND status = 'Ativo' ",
                                "Status = 'Excluido' ",
                                "ID_CENTRO_CUSTO",
                                "ID_UNIDADE",
                                "Digite o nome do centro de custo.",
                                "Já existe um centro de custo com este nome.",
                                "Centro de custo inserido com sucesso.",
                                "Centro de custo alterado com sucesso.",
                                "Centro de custo excluído com sucesso.",
                                "Tem certeza que deseja excluir este centro de custo?",
                                "frmCentroCusto",
                                "Centro de Custo",
                                "edtNome",
                                "Centro de Custo",
                                true};
    return s;
}

void RegisterModule::Listar(int codigo, const QString& nome)
{
    QString sql = QStringLiteral("SELECT cod, nome FROM ") + kind_.table
                  + QStringLiteral(" WHERE cod_empresa=:ID_EMPRESA ") + kind_.activeCondition;
    QVariantMap p{{"ID_EMPRESA", session_.COD_EMPRESA}};
    if (!nome.isEmpty()) {
        sql += QStringLiteral("AND nome LIKE :BUSCA ");
        p.insert("BUSCA", likeContains(nome));
    }
    if (codigo > 0) {
        sql += QStringLiteral("AND cod =:CODIGO ");
        p.insert("CODIGO", codigo);
    }
    sql += QStringLiteral("ORDER BY nome");
    lista.setQuery(dm_.exec(sql, p));
}

RegisterModule::Outcome RegisterModule::Salvar(int codigo, const QString& nome, const QString& acao)
{
    Dialogs& dialogs = dm_.dialogs();
    try {
        const bool alterar = acao == QLatin1String("ALTERAR");
        QString check =
            QStringLiteral("SELECT cod, nome FROM ") + kind_.table + QStringLiteral(" WHERE cod_empresa=:ID_EMPRESA ");
        QVariantMap p{{"ID_EMPRESA", session_.COD_EMPRESA}, {"NOME", nome}};
        if (alterar) {
            check += QStringLiteral("AND cod<>:CODIGO ");
            p.insert("CODIGO", codigo);
        }
        check += QStringLiteral("AND nome=:NOME ") + kind_.activeCondition;
        if (dm_.exec(check, p).next()) {
            dialogs.message(kind_.duplicate, MessageKind::Warning);
            return Outcome::Duplicate;
        }
        if (alterar) {
            dm_.exec(QStringLiteral("UPDATE ") + kind_.table + QStringLiteral(" SET nome=:NOME WHERE cod=:")
                         + kind_.updateKey,
                     {{"NOME", nome}, {kind_.updateKey, codigo}});
        } else {
            dm_.exec(QStringLiteral("INSERT INTO ") + kind_.table
                         + QStringLiteral(" (cod_empresa, nome) VALUES(:ID_EMPRESA, :NOME)"),
                     {{"ID_EMPRESA", session_.COD_EMPRESA}, {"NOME", nome}});
        }
        Listar(0, QString());
        dialogs.message(alterar ? kind_.changed : kind_.inserted);
        return Outcome::Saved;
    } catch (const DbError& e) {
        showError(dialogs, e);
        return Outcome::Failed;
    }
}

RegisterModule::Outcome RegisterModule::Excluir(int codigo)
{
    try {
        dm_.exec(QStringLiteral("UPDATE ") + kind_.table + QStringLiteral(" SET ") + kind_.deleteSet
                     + QStringLiteral("WHERE cod=:") + kind_.deleteKey,
                 {{kind_.deleteKey, codigo}});
        Listar(0, QString());
        dm_.dialogs().message(kind_.deleted);
        return Outcome::Saved;
    } catch (const DbError& e) {
        showError(dm_.dialogs(), e);
        return Outcome::Failed;
    }
}

} // namespace mercalo
