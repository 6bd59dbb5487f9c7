#include "catalogue/product_store.h"

#include "catalogue/dm_produto.h"
#include "catalogue/register_module.h"
#include "data/dm.h"
#include "data/session.h"
#include "fiscal/dm_ipbt.h"
#include "fiscal/nfce/nfce_ibscbs.h"
#include "labels/label_queue.h"

#include "platform/clock.h"
#include "platform/shell.h"
#include <QSqlRecord>

namespace mercalo {

QString ProductStore::condicoes(const FiltroProdutos& f, const QString& a, QVariantMap& p) const
{
    QString sql;
    switch (f.tipo) {
    case FiltroProdutos::Tipo::Busca:
        sql = (f.rgBuscar == 1 ? QStringLiteral("where %1pro_barra like :nome ")
                               : QStringLiteral("where %1pro_nome like :nome "))
                  .arg(a);
        // The text's own % and _ are taken literally: the search finds what contains it.
        p.insert("nome", likeContains(f.texto));
        break;
    case FiltroProdutos::Tipo::Critico:
        sql = QStringLiteral("where %1pro_estoque < %1pro_estoque_critico ").arg(a);
        break;
    case FiltroProdutos::Tipo::NoMinimo:
        sql = QStringLiteral("where %1pro_estoque <= %1pro_estoque_critico ").arg(a);
        break;
    case FiltroProdutos::Tipo::Validade:
        sql = QStringLiteral("where %1pro_validade between :data_ini and :data_fim ").arg(a);
        p.insert("data_ini", f.inicio.toString(QStringLiteral("yyyy-MM-dd")));
        p.insert("data_fim", f.fim.toString(QStringLiteral("yyyy-MM-dd")));
        break;
    }
    sql += QStringLiteral("and %1pro_nome <> :diversos and %1pro_nome <> :desconto "
                          "and %1pro_ativo = :ativo and %1pro_cod_empresa = :emp ")
               .arg(a);
    p.insert("diversos", QStringLiteral("DIVERSOS"));
    p.insert("desconto", QStringLiteral("DESCONTO"));
    p.insert("ativo", QStringLiteral("SIM"));
    p.insert("emp", session_.COD_EMPRESA);
    if (f.categoriaAtiva) {
        sql += QStringLiteral("and %1cod_categoria = :COD_CONS_CATEGORIA ").arg(a);
        p.insert("COD_CONS_CATEGORIA", f.categoria);
    }
    return sql;
}

QSqlQuery ProductStore::listar(const FiltroProdutos& f)
{
    QVariantMap p;
    const bool busca = f.tipo == FiltroProdutos::Tipo::Busca;
    const QString sql =
        (busca ? QStringLiteral("SELECT * from produtos P ") : QStringLiteral("select * from produtos "))
        + condicoes(f, busca ? QStringLiteral("P.") : QString(), p);
    return dm_.exec(sql, p);
}

std::optional<double> ProductStore::totalEstoque(const FiltroProdutos& f)
{
    QVariantMap p;
    const QString sql = QStringLiteral("select SUM(pro_custo * pro_estoque) AS TOTAL_ESTOQUE from produtos ")
                        + condicoes(f, QString(), p);
    QSqlQuery q = dm_.exec(sql, p);
    if (!q.next() || q.value(0).isNull())
        return std::nullopt;
    return q.value(0).toDouble();
}

bool ProductStore::barraEmUso(const QString& barra, int exceto)
{
    return dm_
        .exec(QStringLiteral("select pro_id from produtos where pro_barra = :cod "
                             "and pro_cod_empresa = :emp and pro_ativo = :ativo and pro_id <> :exceto LIMIT 1"),
              {{"cod", barra}, {"emp", session_.COD_EMPRESA}, {"ativo", QStringLiteral("SIM")}, {"exceto", exceto}})
        .next();
}

namespace {

QVariantMap valores(const produto::Campos& c, Dm& dm, const Session& session)
{
    return {
        {"pro_cod_empresa", session.COD_EMPRESA},
        {"pro_nome", c.nome.toUpper()},
        {"pro_barra", c.barra},
        {"pro_ref", c.ref},
        {"pro_custo", c.custo},
        {"pro_porcentagem", c.porcentagem},
        {"pro_preco", c.preco},
        {"pro_porcentagem_prazo", c.porcentagemPrazo},
        {"pro_preco_prazo", c.precoPrazo},
        {"pro_estoque", c.estoque},
        {"pro_estoque_critico", c.estoqueCritico},
        {"pro_validade", c.validade.isValid() ? c.validade : produto::dataZero()},
        {"pro_peso", c.peso},
        {"pro_csosn", c.csosn},
        {"pro_cfop", c.cfop},
        {"pro_ncm", c.ncm.isEmpty() ? QStringLiteral("00000000") : c.ncm},
        {"pro_cest", c.cest},
        {"pro_cst_ibscbs", c.cstIbsCbs.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(c.cstIbsCbs)},
        {"pro_cclasstrib", c.cClassTrib.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(c.cClassTrib)},
        {"pro_anp", c.anp},
        {"pro_aliquota", c.aliquota},
        {"pro_desconto", c.desconto},
        {"pro_data_ult_alteracao", dm.clock().now()},
        {"imp_federal", c.impFederal},
        {"imp_estadual", c.impEstadual},
        {"cod_categoria", c.codCategoria},
        {"cod_fornecedor", c.codFornecedor}};
}

} // namespace

int ProductStore::inserir(const produto::Campos& c)
{
    QVariantMap p = valores(c, dm_, session_);
    p.insert("pro_cad_ncm", false);
    QStringList cols = p.keys();
    QStringList params;
    for (const QString& k : cols)
        params << QLatin1Char(':') + k;
    QSqlQuery q =
        dm_.exec(QStringLiteral("INSERT INTO produtos (%1) VALUES (%2)").arg(cols.join(", "), params.join(", ")), p);
    return q.lastInsertId().toInt();
}

SaveOutcome ProductStore::salvar(produto::Campos c, int id, double estoqueAnterior)
{
    const bool novo = id == 0;
    if (const auto recusa = produto::verificaSalvar(c))
        return SaveOutcome::refused(recusa->mensagem, recusa->campo);
    if (const auto recusa = produto::verificaLimites(c, novo ? std::nullopt : std::optional<double>(estoqueAnterior)))
        return SaveOutcome::refused(recusa->mensagem, recusa->campo);
    if (const QString e = nfce::checkIbsCbsCst(c.cstIbsCbs); !e.isEmpty())
        return SaveOutcome::refused(e, QStringLiteral("txt_cst_ibscbs"));
    if (const QString e = nfce::checkClassTrib(c.cClassTrib); !e.isEmpty())
        return SaveOutcome::refused(e, QStringLiteral("txt_cclasstrib"));
    TdmIPBT ipbt(dm_, session_);
    TDm_Produto historico(dm_, session_);
    std::optional<SaveOutcome> outcome;
    try {
        // The product row and its history row stand or fall together.
        dm_.transaction([&] {
            ipbt.AliquotaIPBT(c.ncm);
            c.impFederal = ipbt.IMP_FEDERAL;
            c.impEstadual = ipbt.IMP_ESTADUAL;
            if (novo) {
                if (barraEmUso(c.barra)) {
                    outcome = SaveOutcome::refused(QStringLiteral("Já existe um produto cadastrado com este código"),
                                                   QStringLiteral("txt_produto"));
                    return;
                }
                const int novoId = inserir(c);
                historico.SalvaHistorico(novoId, QStringLiteral("Cadastrado pelo usuário"), c.preco, c.custo,
                                         c.estoque);
                outcome = SaveOutcome::saved(novoId);
            } else {
                // A new cash price queues a shelf label on this workstation.
                etiquetaSeMudouPreco(dm_, session_.COD_EMPRESA, estacaoLocal(), id, c.preco);
                alterar(id, c);
                historico.SalvaHistorico(id, QStringLiteral("Alterado pelo usuário"), c.preco, c.custo,
                                         c.estoque - estoqueAnterior);
                outcome = SaveOutcome::saved(id);
            }
        });
    } catch (const DbError& e) {
        return SaveOutcome::failed(e.text());
    }
    return *outcome;
}

void ProductStore::alterar(int id, const produto::Campos& c)
{
    QVariantMap p = valores(c, dm_, session_);
    QStringList sets;
    for (auto it = p.cbegin(); it != p.cend(); ++it)
        sets << it.key() + QStringLiteral("=:") + it.key();
    p.insert("pro_id", id);
    dm_.exec(QStringLiteral("UPDATE produtos SET %1 WHERE pro_id=:pro_id").arg(sets.join(", ")), p);
}

void ProductStore::desativar(int id)
{
    dm_.exec(QStringLiteral("UPDATE produtos SET pro_ativo = :nao WHERE pro_id = :id"),
             {{"nao", QStringLiteral("NÃO")}, {"id", id}});
}

QList<QPair<int, QString>> ProductStore::categorias()
{
    QList<QPair<int, QString>> out;
    QSqlQuery q = dm_.exec(QStringLiteral("SELECT cod, nome FROM produto_categoria "
                                          "WHERE Ativo = 'SIM' AND cod_empresa=:EMP ORDER BY nome"),
                           {{"EMP", session_.COD_EMPRESA}});
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString().trimmed()});
    return out;
}

int ProductStore::fornecedorDe(int id)
{
    QSqlQuery q = dm_.exec(QStringLiteral("SELECT P.pro_id, P.nf, P.cod_fornecedor AS COD_FORN, "
                                          "F.forn_nome AS FORNECEDOR, P.cod_categoria AS COD_CAT "
                                          "from produtos P "
                                          "JOIN fornecedores F ON (F.forn_id = P.cod_fornecedor) "
                                          "WHERE P.pro_id=:COD_PRODUTO"),
                           {{"COD_PRODUTO", id}});
    return q.next() ? q.value(2).toInt() : 0;
}

QPair<int, QString> ProductStore::categoriaDe(int id)
{
    QSqlQuery q = dm_.exec(QStringLiteral("SELECT P.pro_id, P.nf, P.cod_fornecedor AS COD_FORN, "
                                          "P.cod_categoria AS COD_CAT, C.nome AS CATEGORIA "
                                          "from produtos P "
                                          "JOIN produto_categoria C ON (C.cod = P.cod_categoria) "
                                          "WHERE P.pro_id=:COD_PRODUTO"),
                           {{"COD_PRODUTO", id}});
    if (!q.next())
        return {0, QString()};
    return {q.value(3).toInt(), q.value(4).toString().trimmed()};
}

std::optional<DadosFiscais> ProductStore::dadosFiscais(const QString& barra)
{
    // Every column: a reference database kept by an older program lacks the IBS/CBS ones.
    QSqlQuery q = dm_.execCloud(QStringLiteral("SELECT * FROM dados_fiscais WHERE fisc_codbarras = :barra LIMIT 1"),
                                {{"barra", barra}});
    if (!q.next())
        return std::nullopt;
    const QSqlRecord r = q.record();
    auto col = [&](const char* name) { return r.value(QLatin1String(name)).toString().trimmed(); };
    return DadosFiscais{col("fisc_descricao"), col("fisc_uni_medida"), col("fisc_ncm"),       col("fisc_cfop"),
                        col("fisc_csosn"),     col("fisc_cst_ibscbs"), col("fisc_cclasstrib")};
}

SaidaBarra ProductStore::saiCodBarras(const QString& barra, int exceto, Shell& shell)
{
    SaidaBarra out;
    if (barra.isEmpty())
        return out;
    try {
        if (barraEmUso(barra, exceto))
            out.aviso = QStringLiteral("Existe um produto cadastrado com este código");
    } catch (const DbError& e) {
        out.erro = e.text();
        return out;
    }
    if (!session_.PERFIL.buscaDadosFiscais)
        return out;
    out.foco = SaidaBarra::Foco::Produto;
    if (!shell.internetAvailable())
        return out;
    std::optional<DadosFiscais> dados;
    try {
        dados = dadosFiscais(barra);
    } catch (const DbError&) {
        // The shared reference data is a convenience: unreachable means skipped.
        return out;
    }
    if (!dados)
        return out;
    out.campos = DadosFiscais{dados->descricao.toUpper(),
                              dados->unidade.left(3),
                              produto::somenteDigitos(dados->ncm).left(8),
                              dados->cfop,
                              dados->csosn,
                              produto::somenteDigitos(dados->cstIbsCbs).left(3),
                              produto::somenteDigitos(dados->cClassTrib).left(6)};
    out.foco = SaidaBarra::Foco::Custo;
    return out;
}

} // namespace mercalo
