/*
 * Writes and lists product history and resets negative stock, taking the operator and company from
 * the session. The list is a snapshot: a row saved by SalvaHistorico shows up only after
 * ListarHistorico runs again.
 */
#include "catalogue/dm_produto.h"

#include "data/dm.h"
#include "data/session.h"
#include "platform/clock.h"

namespace mercalo {

// The sale price comes before the cost here, while the INSERT names the cost first. Values are
// bound by name, so only callers must mind the order. nf and fornecedor are not set by this
// insert.
void TDm_Produto::SalvaHistorico(int codProduto, const QString& obs, double precoVenda, double precoCusto, double qtd)
{
    try {
        dm_.exec(QStringLiteral("INSERT INTO prod_historico "
                                "(cod_produto, cod_usuario, data_historico, "
                                "preco_custo, preco_venda, qtd, obs) "
                                "VALUES(:COD_PRODUTO, :COD_USUARIO, :DATA, "
                                ":PRECO_CUSTO, :PRECO_VENDA, :QTD, :OBS)"),
                 {{"COD_PRODUTO", codProduto},
                  {"COD_USUARIO", session_.COD_USUARIO},
                  {"DATA", dm_.clock().now()},
                  {"PRECO_CUSTO", precoCusto},
                  {"PRECO_VENDA", precoVenda},
                  {"QTD", qtd},
                  {"OBS", obs}});
    } catch (const DbError& e) {
        throw e.withPrefix(QStringLiteral("Erro ao salvar histórico. "));
    }
}

void TDm_Produto::ListarHistorico(int codProduto)
{
    try {
        // The query runs before setQuery, so if it throws the previous list stays in place. The
        // inner join drops history rows whose user no longer exists in usuarios.
        qryHistorico.setQuery(dm_.exec(QStringLiteral("SELECT U.user_nome_completo AS usuario, "
                                                      "H.data_historico, H.nf, H.preco_custo, H.preco_venda, "
                                                      "H.fornecedor, H.obs, H.qtd "
                                                      "FROM prod_historico H "
                                                      "INNER JOIN usuarios U ON (H.cod_usuario = U.user_id) "
                                                      "WHERE H.cod_produto=:cod_produto "
                                                      "ORDER BY data_historico DESC"),
                                       {{"cod_produto", codProduto}}));
    } catch (const DbError& e) {
        throw e.withPrefix(QStringLiteral("Erro ao listar histórico. "));
    }
}

void TDm_Produto::FecharHistorico()
{
    qryHistorico.clear();
}

// Unlike the history routines, this lets a DbError through without a prefix. Rows with a NULL
// stock do not match the condition and stay NULL.
void TDm_Produto::ZerarQuantidade()
{
    dm_.exec(QStringLiteral("UPDATE produtos SET pro_estoque = 0 "
                            "WHERE pro_estoque < 0 AND pro_cod_empresa=:COD_EMPRESA"),
             {{"COD_EMPRESA", session_.COD_EMPRESA}});
}

} // namespace mercalo
