#include "pdv/pickers.h"

#include "data/dm.h"
#include "data/sql_like.h"

namespace mercalo {

std::vector<PdvClienteLinha> pesquisaClientesPdv(Dm& dm, int empresa, const QString& texto)
{
    QString sql = QStringLiteral("select cli_nome, cli_endereco, cli_bairro, cli_cidade, cli_celular, cli_fone, "
                                 "cli_id from clientes where cli_cod_empresa = :emp "
                                 "and (cli_ativo IS NULL OR cli_ativo <> :nao) ");
    QVariantMap params{{"emp", empresa}, {"nao", QStringLiteral("NÃO")}};
    if (!texto.isEmpty()) {
        sql += QStringLiteral("and (cli_nome like :t1 or cli_celular like :t2 or cli_fone like :t3) ");
        const QString like = likeContains(texto);
        params.insert("t1", like);
        params.insert("t2", like);
        params.insert("t3", like);
    }
    sql += QStringLiteral("order by cli_nome");
    QSqlQuery q = dm.exec(sql, params);
    std::vector<PdvClienteLinha> out;
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                       q.value(4).toString(), q.value(5).toString(), q.value(6).toString()});
    return out;
}

std::vector<PdvProdutoLinha> pesquisaProdutosPdv(Dm& dm, int empresa, const QString& texto)
{
    QSqlQuery q =
        dm.exec(QStringLiteral("select pro_nome, pro_preco, pro_preco_prazo, pro_estoque, pro_barra from produtos "
                               "where pro_cod_empresa = :emp and pro_nome like :nome and pro_nome <> :diversos "
                               "and pro_nome <> :desconto and pro_ativo = :ativo"),
                {{"emp", empresa},
                 {"nome", likeContains(texto)},
                 {"diversos", QStringLiteral("DIVERSOS")},
                 {"desconto", QStringLiteral("DESCONTO")},
                 {"ativo", QStringLiteral("SIM")}});
    std::vector<PdvProdutoLinha> out;
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble(),
                       q.value(4).toString()});
    return out;
}

} // namespace mercalo
