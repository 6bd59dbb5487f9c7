// The database built from resources/schema/ has the tables and columns the
// program reads and writes, with the types, defaults and reference rows it needs.
#include "data/migration.h"
#include "support/db_fixture.h"

#include <QSqlRecord>

using namespace mercalo;

namespace {

class SchemaTest : public test::DbFixture {
protected:
    QString columnType(const QString& table, const QString& column)
    {
        return db
            ->scalar("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                     "AND TABLE_NAME = :t AND COLUMN_NAME = :c",
                     {{"t", table}, {"c", column}})
            .toString();
    }
};

TEST_F(SchemaTest, EveryTableHasItsColumns)
{
    const std::vector<std::pair<const char*, const char*>> tables = {
        {"empresa", "emp_id emp_nome emp_endereco emp_fone emp_bairro emp_cidade emp_cep emp_uf emp_cnpj "
                    "emp_data_cadastro sat_ativo emp_rodape1 emp_rodape2 emp_rodape3 emp_email_contador "
                    "emp_email_data fonteIPBT"},
        {"usuarios", "user_id user_nome user_nome_completo user_senha user_email user_cod_empresa user_ind_login "
                     "user_ind_ajuda user_emp ativo"},
        {"forms", "form_id form_nome form_desc"},
        {"acesso", "ac_id ac_user ac_tela"},
        {"cod_alteracao", "id_alteracao id_empresa codigo"},
        {"versao", "ver_id ver_versao ver_descricao ver_dtAtualizacao"},
        {"log", "log_id log_ip log_empresa log_usuario log_data log_hora log_tela"},
        {"produtos", "pro_id pro_nome pro_barra pro_ref pro_custo pro_preco pro_preco_prazo pro_porcentagem "
                     "pro_porcentagem_prazo pro_desconto pro_estoque pro_estoque_critico pro_validade pro_peso "
                     "pro_ativo pro_csosn pro_cfop pro_anp pro_aliquota pro_ncm pro_cest pro_cad_ncm pro_desc_ncm "
                     "pro_desc_cest pro_emp pro_cod_empresa pro_foto pro_data_ult_alteracao cod_fornecedor "
                     "cod_categoria nf imp_federal imp_estadual"},
        {"produto_categoria", "cod cod_empresa nome ativo"},
        {"unidade", "cod cod_empresa nome status"},
        {"centro_custo", "cod cod_empresa nome status"},
        {"prod_historico", "cod cod_produto cod_fornecedor cod_usuario data_historico nf preco_custo preco_venda "
                           "qtd fornecedor obs"},
        {"etiquetas", "eti_id eti_produto eti_cod_empresa eti_estacao eti_preco_alterado"},
        {"clientes", "cli_id cli_nome cli_endereco cli_numero cli_bairro cli_cidade cli_uf cli_cep cli_fone "
                     "cli_celular cli_rg cli_cpf cli_profissao cli_data_nasc cli_email cli_obs cli_vencimento "
                     "cli_valor_devedor cli_valor_pago cli_saldo_devedor cli_latitude cli_longitude "
                     "cli_cod_empresa cli_data_ult_alteracao cli_emp cli_ativo"},
        {"fornecedores", "forn_id forn_nome forn_endereco forn_numero forn_complemento forn_bairro forn_cidade "
                         "forn_uf forn_estado forn_cep forn_fone forn_celular forn_cnpj forn_ie forn_im "
                         "forn_contato forn_tipo_fornecimento forn_cod_empresa"},
        {"forma", "forma_id forma_nome"},
        {"pedidos", "ped_id ped_codigo ped_data ped_cliente ped_usuario ped_fechado ped_faturado ped_forma_pag "
                    "ped_NF ped_obs_pagamento ped_dinheiro ped_dinheiro_entregue ped_troco ped_debito ped_credito "
                    "ped_crediario ped_pix ped_desconto ped_valor_total ped_data_ult_atualizacao"},
        {"itens", "iten_id iten_pedido iten_produto iten_seq iten_qtd_float iten_preco iten_preco_prazo iten_custo "
                  "iten_desconto iten_valor_total iten_usuario"},
        {"parcelas", "parc_id parc_cod_carne parc_numero parc_valor parc_venc parc_pago parc_data_pago"},
        {"caixa", "caixa_id caixa_usuario caixa_data_abre caixa_hora_abre caixa_data_fecha caixa_hora_fecha "
                  "caixa_inicial caixa_dinheiro caixa_cartao_debto caixa_cartao_credito caixa_crediario caixa_pix "
                  "caixa_cheque caixa_carga caixa_sangria caixa_troco"},
        {"movimento", "mov_id mov_caixa mov_usuario mov_data mov_hora mov_valor mov_obs"},
        {"contas_pagar", "conta_id conta_desc conta_fornecedor conta_valor_total conta_data_emissao conta_p_venc "
                         "conta_qtd_parcelas conta_cod_empresa cod_unidade cod_centro_custo chave_nfe nfe cnpj"},
        {"contas_pagar_detalhe", "detalhe_id detalhe_conta_id detalhe_n_parcela detalhe_n_doc detalhe_valor_parc "
                                 "detalhe_valor_falta detalhe_data_vence detalhe_data_pag detalhe_status chave_nfe "
                                 "codigo_barra forma_pag valor_pago observacao"},
        {"dados_fiscais", "fisc_id fisc_ncm fisc_desc_ncm fisc_cest fisc_desc_cest fisc_codbarras fisc_descricao "
                          "fisc_uni_medida fisc_csosn fisc_cfop"},
        {"ipbt", "id ncm descricao nacionalfederal importadosfederal estadual municipal vigenciainicio vigenciafim "
                 "chave versao fonte"},
        {"entradaXml", "id cod_empresa chave_nfe emissao numero arquivo_xml"},
        {"entradaXmlItens", "id cod_empresa chave_nfe codigo ean porcentagem valor_venda qtd vCOFINS"},
        {"entradaXmlPag", "id cod_empresa chave_nfe duplicata vencimento valor_parcela"},
        {"vendas_canceladas", "canc_id canc_pedido canc_empresa canc_usuario canc_data canc_hora canc_valor "
                              "canc_fechada"},
    };
    for (const auto& [table, columns] : tables) {
        const QSqlRecord rec = db->db().record(table);
        ASSERT_FALSE(rec.isEmpty()) << table;
        for (const QString& c : QString(columns).split(' ', Qt::SkipEmptyParts))
            EXPECT_GE(rec.indexOf(c), 0) << table << "." << c.toStdString();
    }
}

TEST_F(SchemaTest, TypesAndWidths)
{
    struct {
        const char *t, *c, *type;
    } cases[] = {
        {"usuarios", "user_senha", "varchar(255)"},    {"pedidos", "ped_valor_total", "decimal(12,2)"},
        {"pedidos", "ped_codigo", "varchar(20)"},      {"itens", "iten_qtd_float", "double"},
        {"produtos", "pro_estoque", "float"},          {"produtos", "imp_federal", "double(13,2)"},
        {"prod_historico", "qtd", "double(13,3)"},     {"contas_pagar_detalhe", "codigo_barra", "varchar(300)"},
        {"clientes", "cli_latitude", "decimal(15,8)"}, {"entradaXmlItens", "qtd", "decimal(10,3)"},
        {"empresa", "sat_ativo", "tinyint(1)"},        {"clientes", "cli_uf", "char(2)"},
        {"fornecedores", "forn_cnpj", "varchar(20)"},
    };
    for (auto c : cases)
        EXPECT_EQ(columnType(c.t, c.c), c.type) << c.t << "." << c.c;
}

TEST_F(SchemaTest, DefaultsLetPartialInsertsThroughStrictMode)
{
    EXPECT_TRUE(db->scalar("SELECT @@SESSION.sql_mode").toString().contains("STRICT_TRANS_TABLES"));
    dm->exec("INSERT INTO pedidos (ped_codigo, ped_cliente, ped_usuario) VALUES ('24031509050703', 1, 1)");
    dm->exec("INSERT INTO clientes (cli_nome) VALUES ('ANA')");
    dm->exec("INSERT INTO usuarios (user_nome, user_nome_completo, user_senha) VALUES ('A', 'A', 'x')");
    dm->exec("INSERT INTO contas_pagar_detalhe (detalhe_conta_id) VALUES (1)");
    dm->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_ref, pro_custo, pro_preco, pro_preco_prazo, pro_csosn, "
             "pro_cfop) VALUES ('X', '1', 'UN', 1, 2, 2, 102, 5102)");
    EXPECT_EQ(db->scalar("SELECT ped_fechado FROM pedidos").toString(), "NÃO");
    EXPECT_EQ(db->scalar("SELECT cli_ativo FROM clientes").toString(), "SIM");
    EXPECT_EQ(db->scalar("SELECT ativo FROM usuarios").toString(), "SIM");
    EXPECT_EQ(db->scalar("SELECT forma_pag FROM contas_pagar_detalhe").toString(), "Boleto");
    EXPECT_EQ(db->scalar("SELECT pro_ativo FROM produtos").toString(), "SIM");
    EXPECT_EQ(db->scalar("SELECT cod_categoria FROM produtos").toInt(), 1);
}

TEST_F(SchemaTest, ReferenceRows)
{
    QStringList formas;
    QSqlQuery q = db->exec("SELECT forma_nome FROM forma ORDER BY forma_id");
    while (q.next())
        formas << q.value(0).toString();
    EXPECT_EQ(formas,
              QStringList({"DINHEIRO", "CREDIARIO", "CARTAO CREDITO", "CARTAO DEBITO", "CHEQUE", "DIVERSAS", "PIX"}));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM versao").toInt(), 1);
    // The first operator of a company gets these ids: they must be real screens.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM forms WHERE form_id IN (1,2,3,4,5,6,7,8,9,10,16,20)").toInt(), 12);
    EXPECT_EQ(db->scalar("SELECT form_nome FROM forms WHERE form_id = 5").toString(), "F_usuarios");
}

TEST(NewDatabase, SchemaScriptAloneRecordsTheCurrentVersion)
{
    test::TestDatabase fresh(test::TestDatabase::Content::Empty);
    fresh.runScript(test::TestDatabase::schemaDir() + "/schema.sql");
    EXPECT_EQ(schemaVersionOf(fresh.db()), kSchemaVersion);
}

TEST_F(SchemaTest, AccentedTextRoundTrips)
{
    dm->exec("INSERT INTO clientes (cli_nome) VALUES (:n)", {{"n", QString::fromUtf8("JOÃO D'ÁVILA ÇÉ")}});
    EXPECT_EQ(dm->first("SELECT cli_nome FROM clientes").value(0).toString(), QString::fromUtf8("JOÃO D'ÁVILA ÇÉ"));
}

} // namespace
