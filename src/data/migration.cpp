#include "data/migration.h"

#include "data/access_control.h"
#include "platform/dialogs.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <utility>

namespace mercalo {
namespace {

const char* const kQtd = "ALTER TABLE prod_historico ADD qtd DOUBLE(13,3) NULL DEFAULT '0' ";

struct Step {
    const char* sql;
    const char* failurePrefix; // nullptr: failure is silent
};

const Step kSteps[] = {
    {"ALTER TABLE empresa ADD fonteIPBT VARCHAR(30) ", nullptr},
    {"ALTER TABLE produtos ADD imp_federal DOUBLE(13,2) NULL DEFAULT '0' ", nullptr},
    {"ALTER TABLE produtos ADD imp_estadual DOUBLE(13,2) NULL DEFAULT '0' ", nullptr},
    {kQtd, nullptr},
    {kQtd, nullptr},
    {"CREATE TABLE IF NOT EXISTS entradaXml( id INT PRIMARY KEY AUTO_INCREMENT, cod_empresa INT(10) NULL DEFAULT "
     "NULL, chave_nfe varchar(44), emissao date, numero varchar(10), natureza_operacao varchar(100), fornecedor "
     "varchar(100), for_Lgr varchar(100), for_nro varchar(15), for_Bairro varchar(50), for_Mun varchar(50), for_UF "
     "varchar(2), for_CEP INT, for_fone varchar(15), for_cpf_cnpj varchar(20), for_IE varchar(20), for_IM "
     "varchar(20), frete decimal(10,2), valor_pis decimal(10,2), valor_cofins decimal(10,2), valor_ipi "
     "decimal(10,2), base_icms decimal(10,2), valor_icms decimal(10,2), base_icms_st decimal(10,2), valor_icms_st "
     "decimal(10,2), desconto decimal(10,2), valor_seguro decimal(10,2), valor_imposto_importacao decimal(10,2), "
     "outros decimal(10,2), outras_despesas decimal(10,2), total decimal(10,2), arquivo_xml text) ",
     "Erro ao criar tabela: entradaXML "},
    {"CREATE TABLE IF NOT EXISTS entradaXmlItens( id INT PRIMARY KEY AUTO_INCREMENT, cod_empresa INT(10) NULL "
     "DEFAULT NULL, chave_nfe varchar(44), num_nfe varchar(10), for_cpf_cnpj varchar(20), codigo varchar(14), "
     "descricao varchar(200), ean varchar(20), cst varchar(8), ncm varchar(18), cfop varchar(13), uCom varchar(13), "
     "valor_un decimal(10,2), porcentagem decimal(10,2)DEFAULT 0, valor_venda decimal(10,2)DEFAULT 0, qtd "
     "decimal(10,3), valor_total decimal(10,2)DEFAULT 0, frete decimal(10,2), cest varchar(8), cst_icms varchar(4), "
     "bc_icms decimal(10,2), pICMS decimal(10,2), vICMS decimal(10,2), vBCST decimal(10,2), pICMSST decimal(10,2), "
     "vICMSST decimal(10,2), pMVAST decimal(10,2), cst_ipi decimal(10,2), vBC_IPI decimal(10,2), pIPI "
     "decimal(10,2), vIPI decimal(10,2), cst_pis varchar(4), vBC_pis decimal(10,2), pPIS decimal(10,2), vPIS "
     "decimal(10,2), cst_cofins varchar(4), vBC_Cofins decimal(10,2), pCOFINS decimal(10,2), vCOFINS "
     "decimal(10,2)) ",
     "Erro ao criar tabela: entradaXmlItens "},
    {"CREATE TABLE IF NOT EXISTS entradaXmlPag( id INT PRIMARY KEY AUTO_INCREMENT, cod_empresa INT(10) NULL "
     "DEFAULT NULL, chave_nfe varchar(44), data_nf date, fornecedor varchar(100), descricao varchar(100), num_nfe "
     "varchar(10), for_cpf_cnpj varchar(20), duplicata varchar(15), vencimento date, valor_nf decimal(10,2)DEFAULT "
     "0, valor_parcela decimal(10,2)DEFAULT 0) ",
     "Erro ao criar tabela: entradaXmlPag "},
    {"CREATE TABLE IF NOT EXISTS cod_alteracao( id_alteracao INT PRIMARY KEY AUTO_INCREMENT, id_empresa INT, "
     "codigo varchar(50)) ",
     nullptr},
    {"ALTER TABLE prod_historico ADD fornecedor VARCHAR(100) ", nullptr},
    {"ALTER TABLE prod_historico ADD obs VARCHAR(250) ", nullptr},
    {kQtd, nullptr},
    {"ALTER TABLE clientes ADD cli_ativo VARCHAR(3)DEFAULT 'SIM' ", nullptr},
    {"ALTER TABLE contas_pagar ADD chave_nfe VARCHAR(44) ", nullptr},
    {"ALTER TABLE contas_pagar_detalhe ADD chave_nfe VARCHAR(44) ", nullptr},
    {"ALTER TABLE contas_pagar ADD nfe VARCHAR(44) ", nullptr},
    {"ALTER TABLE contas_pagar ADD cnpj VARCHAR(20) ", nullptr},
    {"CREATE TABLE IF NOT EXISTS prod_historico( cod INT(10) NOT NULL AUTO_INCREMENT, cod_produto INT(10) NULL "
     "DEFAULT NULL, cod_fornecedor INT(10) NULL DEFAULT NULL, cod_usuario INT(10) NULL DEFAULT NULL, data_historico "
     "TIMESTAMP NULL DEFAULT NULL, nf CHAR(20) NULL DEFAULT NULL, preco_custo DOUBLE(13,2) NULL DEFAULT NULL, "
     "preco_venda DOUBLE(13,2) NULL DEFAULT NULL, PRIMARY KEY (cod) USING BTREE) ",
     nullptr},
    {"CREATE TABLE IF NOT EXISTS unidade( cod INT(10) NOT NULL AUTO_INCREMENT, cod_empresa INT(10) NULL DEFAULT "
     "NULL, nome CHAR(50) NULL DEFAULT NULL, PRIMARY KEY (cod) USING BTREE) ",
     nullptr},
    {"CREATE TABLE IF NOT EXISTS produto_categoria( cod INT(10) NOT NULL AUTO_INCREMENT, cod_empresa INT(10) NULL "
     "DEFAULT NULL, nome CHAR(50) NULL DEFAULT NULL, ativo CHAR(10) NULL DEFAULT 'SIM', PRIMARY KEY (cod) USING "
     "BTREE) ",
     nullptr},
    {"CREATE TABLE IF NOT EXISTS centro_custo( cod INT(10) NOT NULL AUTO_INCREMENT, cod_empresa INT(10) NULL "
     "DEFAULT NULL, nome CHAR(50) NULL DEFAULT NULL, PRIMARY KEY (cod) USING BTREE) ",
     nullptr},
    {"ALTER TABLE caixa ADD caixa_hora_abre TIME ", nullptr},
    {"ALTER TABLE caixa ADD caixa_hora_fecha TIME ", nullptr},
    {"ALTER TABLE produtos ADD cod_fornecedor INT(10) NULL DEFAULT NULL ", nullptr},
    {"ALTER TABLE produtos ADD cod_categoria INT(10) NULL DEFAULT '1' ", nullptr},
    {"ALTER TABLE produtos ADD nf CHAR(20) NULL DEFAULT NULL ", nullptr},
    {"ALTER TABLE contas_pagar ADD cod_unidade INT(10) NULL DEFAULT '1' ", nullptr},
    {"ALTER TABLE contas_pagar ADD cod_centro_custo INT(10) NULL DEFAULT '1' ", nullptr},
    {"ALTER TABLE unidade ADD status CHAR(20) NULL DEFAULT 'Ativo' ", nullptr},
    {"ALTER TABLE centro_custo ADD status CHAR(20) NULL DEFAULT 'Ativo' ", nullptr},
    {"ALTER TABLE contas_pagar_detalhe ADD codigo_barra VARCHAR(100) NULL DEFAULT NULL ", nullptr},
    {"ALTER TABLE contas_pagar_detalhe ADD forma_pag VARCHAR(50) NULL DEFAULT 'Boleto' ", nullptr},
    {"ALTER TABLE contas_pagar_detalhe ADD valor_pago DOUBLE(13,2) NULL DEFAULT '0' ", nullptr},
    {"ALTER TABLE contas_pagar_detalhe ADD observacao VARCHAR(255) NULL DEFAULT NULL ", nullptr},
    {"ALTER TABLE usuarios ADD ativo CHAR(20) NULL DEFAULT 'SIM' ", nullptr},
};

static_assert(sizeof(kSteps) / sizeof(kSteps[0]) == 35, "the migration has 35 steps");

// information_schema is read only with plain statements and the names written
// in as literals: the server has crashed running these look-ups as prepared
// statements while other sessions created and dropped databases.
bool isName(const char* s)
{
    if (!s || !*s)
        return false;
    for (; *s; ++s)
        if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9') || *s == '_'))
            return false;
    return true;
}

// Widens a text column that is narrower than `width`. False when the column
// is still narrower afterwards (the ALTER was refused), so the next connection tries again.
bool widen(QSqlDatabase& db, const char* table, const char* column, int width, const char* definition)
{
    if (!isName(table) || !isName(column))
        return false;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS "
                               "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%1' AND COLUMN_NAME = '%2'")
                    .arg(QLatin1String(table), QLatin1String(column))))
        return false;
    if (!q.next() || q.value(0).toLongLong() >= width)
        return true; // no such column (nothing to widen) or wide enough
    return QSqlQuery(db).exec(QStringLiteral("ALTER TABLE %1 MODIFY %2 %3")
                                  .arg(QLatin1String(table), QLatin1String(column), QLatin1String(definition)));
}

// Runs `alter` unless the information_schema look-up `present` finds a row.
// False when either is refused, so the next connection tries again; a table
// that does not exist has nothing to add to.
bool addUnlessPresent(QSqlDatabase db, const QString& present, const QString& alter)
{
    QSqlQuery has(db);
    if (!has.exec(present))
        return false;
    if (has.next())
        return true;
    QSqlQuery q(db);
    if (q.exec(alter))
        return true;
    return q.lastError().nativeErrorCode() == QLatin1String("1146"); // no such table
}

// Adds an index an older database lacks; a refusal (data that breaks a unique
// key, no ALTER right) leaves the table as it is.
bool addKey(QSqlDatabase db, const char* table, const char* kind, const char* name, const char* columns)
{
    if (!isName(table) || !isName(name))
        return false;
    return addUnlessPresent(
        db,
        QStringLiteral("SELECT 1 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                       "AND TABLE_NAME = '%1' AND INDEX_NAME = '%2' LIMIT 1")
            .arg(QLatin1String(table), QLatin1String(name)),
        QStringLiteral("ALTER TABLE %1 ADD %2 %3 (%4)")
            .arg(QLatin1String(table), QLatin1String(kind), QLatin1String(name), QLatin1String(columns)));
}

// Adds a column an older table lacks.
bool addColumn(QSqlDatabase db, const char* table, const char* column, const char* definition)
{
    if (!isName(table) || !isName(column))
        return false;
    return addUnlessPresent(db,
                            QStringLiteral("SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                                           "AND TABLE_NAME = '%1' AND COLUMN_NAME = '%2'")
                                .arg(QLatin1String(table), QLatin1String(column)),
                            QStringLiteral("ALTER TABLE %1 ADD %2 %3")
                                .arg(QLatin1String(table), QLatin1String(column), QLatin1String(definition)));
}

// An owner's screen reaches an older database once: its forms row, granted to whoever
// may already give grants ("F_usuarios"); later the users screen decides, so an owner's
// removal of the grant stands. False when it must be tried again.
bool addOwnerScreen(QSqlDatabase db, const char* nome, const char* descricao)
{
    if (!db.transaction())
        return false;
    bool ok = false;
    // Locks the name in its index: a workstation migrating at the same time waits here.
    // Plain statements only (the names are our own constants).
    QSqlQuery has(db);
    if (has.exec(
            QStringLiteral("SELECT form_id FROM forms WHERE form_nome = '%1' FOR UPDATE").arg(QLatin1String(nome)))) {
        ok = true;
        if (!has.next()) {
            QSqlQuery add(db);
            ok = add.exec(QStringLiteral("INSERT INTO forms (form_nome, form_desc) VALUES ('%1', '%2')")
                              .arg(QLatin1String(nome), QString::fromUtf8(descricao)));
            if (ok)
                ok = QSqlQuery(db).exec(
                    QStringLiteral("INSERT INTO acesso (ac_user, ac_tela) SELECT DISTINCT a.ac_user, %1 "
                                   "FROM acesso a JOIN forms f ON f.form_id = a.ac_tela "
                                   "WHERE f.form_nome = 'F_usuarios' AND a.ac_user IS NOT NULL")
                        .arg(add.lastInsertId().toLongLong()));
        }
    }
    if (!ok || !db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

} // namespace

int schemaVersionOf(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT versao FROM versao_schema WHERE id = 1")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

void runMigration(QSqlDatabase db, Dialogs& dialogs)
{
    // Every program start comes here: a current database costs this one query.
    if (schemaVersionOf(db) >= kSchemaVersion)
        return;
    // Cleared by a step that must hold and did not; the version is then left
    // unrecorded so the next connection tries again.
    bool complete = true;
    for (const Step& step : kSteps) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromUtf8(step.sql)) && step.failurePrefix) {
            complete = false;
            dialogs.message(QString::fromUtf8(step.failurePrefix) + q.lastError().databaseText(), MessageKind::Error);
        }
    }
    // A history table created just now by its own step lacks the columns the
    // earlier steps add; they are added in this same run.
    for (const char* sql : {kQtd, "ALTER TABLE prod_historico ADD fornecedor VARCHAR(100) ",
                            "ALTER TABLE prod_historico ADD obs VARCHAR(250) "})
        QSqlQuery(db).exec(QString::fromLatin1(sql));
    // Stored password hashes need 255 characters; older databases had 20.
    complete &= widen(db, "usuarios", "user_senha", 255, "VARCHAR(255) NOT NULL DEFAULT ''");
    // A CNPJ typed with its mask ("00.000.000/0000-00") has 18 characters.
    complete &= widen(db, "fornecedores", "forn_cnpj", 20, "VARCHAR(20) NULL");
    // The usage log names the operator by full name, which may have 100 characters.
    complete &= widen(db, "log", "log_usuario", 100, "VARCHAR(100) NULL");
    // One sale per code. Where older data already holds a code twice the key is
    // left away (the start of a sale still claims a free code).
    complete &= addKey(db, "pedidos", "UNIQUE KEY", "uq_pedidos_codigo", "ped_codigo");
    // The payables search starts from the due-date range.
    complete &= addKey(db, "contas_pagar_detalhe", "KEY", "idx_contas_detalhe_vence", "detalhe_data_vence");
    // Each store-credit payment is kept with who took it and when.
    QSqlQuery pagamentos(db);
    pagamentos.exec("CREATE TABLE IF NOT EXISTS crediario_pagamentos (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                    "cod_empresa INT NULL, cliente INT NOT NULL, valor DOUBLE NOT NULL, usuario INT NULL, "
                    "data DATE NOT NULL, hora TIME NOT NULL, saldo DOUBLE NULL, "
                    "KEY idx_crediario_pagamentos_cliente (cliente, data)) ENGINE=InnoDB");
    // NFC-e: the company's fiscal document choice, the numbering per series and the issued documents.
    QSqlQuery(db).exec("ALTER TABLE empresa ADD emp_doc_fiscal VARCHAR(5) NOT NULL DEFAULT 'SAT'");
    QSqlQuery(db).exec("CREATE TABLE IF NOT EXISTS nfce_numeracao (cod_empresa INT NOT NULL, serie INT NOT NULL, "
                       "ultimo_numero INT NOT NULL DEFAULT 0, PRIMARY KEY (cod_empresa, serie)) ENGINE=InnoDB");
    QSqlQuery(db).exec("CREATE TABLE IF NOT EXISTS nfce_documento (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                       "cod_empresa INT NOT NULL, serie INT NOT NULL, numero INT NOT NULL, "
                       "ped_codigo VARCHAR(20) NOT NULL DEFAULT '', chave CHAR(44) NOT NULL, "
                       "tp_emis TINYINT NOT NULL DEFAULT 1, tp_amb TINYINT NOT NULL DEFAULT 2, "
                       "status VARCHAR(20) NOT NULL DEFAULT 'PENDENTE', xml MEDIUMTEXT NULL, qrcode TEXT NULL, "
                       "protocolo VARCHAR(20) NULL, xml_autorizado MEDIUMTEXT NULL, emitido_em DATETIME NOT NULL, "
                       "autorizado_em DATETIME NULL, "
                       "atualizado_em TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
                       "UNIQUE KEY uq_nfce_documento_numero (cod_empresa, serie, numero), "
                       "UNIQUE KEY uq_nfce_documento_chave (chave), KEY idx_nfce_documento_pedido (ped_codigo), "
                       "KEY idx_nfce_documento_status (cod_empresa, status)) ENGINE=InnoDB");
    // NFC-e transmission: the answer, retries and claims of each document; the voids of numbers.
    for (const char* column :
         {"c_stat INT NULL", "x_motivo VARCHAR(255) NULL", "dh_recbto VARCHAR(30) NULL",
          "tentativas INT NOT NULL DEFAULT 0", "proxima_tentativa DATETIME NULL", "reservado_por VARCHAR(64) NULL",
          "reservado_em DATETIME NULL", "atencao TINYINT NOT NULL DEFAULT 0", "xml_evento MEDIUMTEXT NULL"})
        QSqlQuery(db).exec(QStringLiteral("ALTER TABLE nfce_documento ADD ") + QLatin1String(column));
    complete &= addKey(db, "nfce_documento", "KEY", "idx_nfce_documento_fila", "status, proxima_tentativa");
    QSqlQuery(db).exec("CREATE TABLE IF NOT EXISTS nfce_inutilizacao (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                       "cod_empresa INT NULL, serie INT NOT NULL, numero_inicial INT NOT NULL, "
                       "numero_final INT NOT NULL, justificativa VARCHAR(255) NOT NULL, n_prot VARCHAR(20) NULL, "
                       "xml MEDIUMTEXT NULL, criado_em DATETIME NOT NULL) ENGINE=InnoDB");
    // The sales movements read a period's headers and their items' values from these alone.
    complete &= addKey(db, "pedidos", "KEY", "idx_pedidos_data_status",
                       "ped_data, ped_fechado, ped_faturado, ped_usuario, ped_cliente, ped_codigo");
    complete &= addKey(db, "itens", "KEY", "idx_itens_pedido_valores",
                       "iten_pedido, iten_qtd_float, iten_preco, iten_desconto, iten_custo");
    // The label queue belongs to a company and a workstation; older rows stay
    // readable with the defaults (and belong to no queue).
    QSqlQuery(db).exec("ALTER TABLE etiquetas ADD eti_cod_empresa INT NOT NULL DEFAULT 0");
    QSqlQuery(db).exec("ALTER TABLE etiquetas ADD eti_estacao VARCHAR(100) NOT NULL DEFAULT ''");
    QSqlQuery(db).exec(QStringLiteral("ALTER TABLE etiquetas ADD eti_preco_alterado CHAR(3) NOT NULL DEFAULT 'NÃO'"));
    complete &= addKey(db, "etiquetas", "KEY", "idx_etiquetas_fila", "eti_cod_empresa, eti_estacao, eti_produto");
    // Purchase invoices: a 40-item NF-e is longer than TEXT, and product codes,
    // address parts and duplicate numbers may have 60 characters.
    complete &= widen(db, "entradaXml", "arquivo_xml", 16777215, "MEDIUMTEXT");
    complete &= widen(db, "entradaXml", "for_nro", 60, "VARCHAR(60)");
    complete &= widen(db, "entradaXml", "for_Bairro", 60, "VARCHAR(60)");
    complete &= widen(db, "entradaXml", "for_Mun", 60, "VARCHAR(60)");
    complete &= widen(db, "entradaXmlItens", "codigo", 60, "VARCHAR(60)");
    complete &= widen(db, "entradaXmlPag", "duplicata", 60, "VARCHAR(60)");
    // Stock follows a ledger: what each item row has already taken out of stock.
    // Rows of sales closed before the column existed have taken their whole quantity.
    // iten_valor_total becomes the line's net value, which the reports add up.
    if (QSqlQuery(db).exec("ALTER TABLE itens ADD iten_qtd_baixada DOUBLE NOT NULL DEFAULT 0")) {
        QSqlQuery(db).exec(QStringLiteral("UPDATE itens JOIN pedidos ON ped_codigo = iten_pedido "
                                          "SET iten_qtd_baixada = COALESCE(iten_qtd_float, 0) "
                                          "WHERE ped_fechado = 'SIM'"));
        QSqlQuery(db).exec("UPDATE itens SET iten_valor_total = "
                           "ROUND(COALESCE(iten_qtd_float, 0) * (iten_preco - COALESCE(iten_desconto, 0)), 2)");
    }
    // The counter that holds a sale (open on its screen or being altered); empty when parked or done.
    QSqlQuery(db).exec("ALTER TABLE pedidos ADD ped_em_uso VARCHAR(80) NULL");
    // Every purchase invoice carried into the shop, per company, kept after its staging is emptied.
    QSqlQuery(db).exec("CREATE TABLE IF NOT EXISTS nfe_sincronizada (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                       "cod_empresa INT NOT NULL, chave_nfe VARCHAR(44) NOT NULL, numero VARCHAR(10) NULL, "
                       "fornecedor VARCHAR(100) NULL, usuario INT NULL, sincronizada_em DATETIME NOT NULL, "
                       "UNIQUE KEY uq_nfe_sincronizada_chave (cod_empresa, chave_nfe)) ENGINE=InnoDB");

    // A closed sale changed while being altered and not closed again yet.
    QSqlQuery(db).exec("ALTER TABLE pedidos ADD ped_alterada TINYINT NOT NULL DEFAULT 0");

    {
        // The CF-e of each sale as the SAT signed it, and each send still waiting for its answer.
        QSqlQuery(db).exec("CREATE TABLE IF NOT EXISTS sat_cfe (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                           "ped_codigo VARCHAR(20) NOT NULL, sessao INT NULL, "
                           "status VARCHAR(20) NOT NULL DEFAULT 'ENVIANDO', chave CHAR(44) NULL, xml MEDIUMTEXT NULL, "
                           "enviado_em DATETIME NULL, emitido_em DATETIME NULL, "
                           "UNIQUE KEY uq_sat_cfe_chave (chave), KEY idx_sat_cfe_pedido (ped_codigo, status)) "
                           "ENGINE=InnoDB");
    }

    {
        // Store-credit payments reach the cash: each keeps its form of payment
        // (earlier ones were taken in cash), found by operator and day.
        QSqlQuery(db).exec("ALTER TABLE crediario_pagamentos ADD forma INT NOT NULL DEFAULT 1");
        complete &= addKey(db, "crediario_pagamentos", "KEY", "idx_crediario_pagamentos_caixa", "usuario, data");
    }

    {
        // The backup and the accountant's address became owner's screens. An older database
        // gets their rows once, granted to whoever may already give grants ("F_usuarios");
        // later the users screen decides, so an owner's removal of the grant stands.
        const std::pair<const char*, const char*> telas[] = {{kTelaBackup, "Backup"},
                                                             {kTelaEmailContador, "E-mail Contador"}};
        for (const auto& [nome, descricao] : telas)
            complete &= addOwnerScreen(db, nome, descricao);
    }

    // IBS and CBS of purchase invoices: per staged item, and the invoice's totals.
    {
        const std::pair<const char*, const char*> itens[] = {
            {"cst_ibscbs", "VARCHAR(3) NULL"}, {"cClassTrib", "VARCHAR(6) NULL"}, {"vBC_ibscbs", "DECIMAL(15,2) NULL"},
            {"pIBSUF", "DECIMAL(7,4) NULL"},   {"vIBSUF", "DECIMAL(15,2) NULL"},  {"pIBSMun", "DECIMAL(7,4) NULL"},
            {"vIBSMun", "DECIMAL(15,2) NULL"}, {"vIBS", "DECIMAL(15,2) NULL"},    {"pCBS", "DECIMAL(7,4) NULL"},
            {"vCBS", "DECIMAL(15,2) NULL"}};
        for (const auto& [column, definition] : itens)
            complete &= addColumn(db, "entradaXmlItens", column, definition);
        for (const char* column : {"vBCIBSCBS", "vIBS", "vCBS"})
            complete &= addColumn(db, "entradaXml", column, "DECIMAL(15,2) NULL");
    }

    // IBS/CBS: the company's regime and default codes, each product's codes (and the shared
    // ones per barcode), and the rates by start date, seeded with the ones the law fixes.
    complete &= addColumn(db, "empresa", "emp_crt", "TINYINT NULL");
    complete &= addColumn(db, "empresa", "emp_cst_ibscbs", "VARCHAR(3) NULL");
    complete &= addColumn(db, "empresa", "emp_cclasstrib", "VARCHAR(6) NULL");
    complete &= addColumn(db, "produtos", "pro_cst_ibscbs", "VARCHAR(3) NULL");
    complete &= addColumn(db, "produtos", "pro_cclasstrib", "VARCHAR(6) NULL");
    complete &= addColumn(db, "dados_fiscais", "fisc_cst_ibscbs", "VARCHAR(3) NULL");
    complete &= addColumn(db, "dados_fiscais", "fisc_cclasstrib", "VARCHAR(6) NULL");
    if (QSqlQuery(db).exec("CREATE TABLE IF NOT EXISTS aliquota_ibscbs (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                           "vigencia_inicio DATE NOT NULL, cbs DOUBLE NULL, ibs_uf DOUBLE NOT NULL DEFAULT 0, "
                           "ibs_mun DOUBLE NOT NULL DEFAULT 0, "
                           "UNIQUE KEY uq_aliquota_ibscbs_vigencia (vigencia_inicio)) ENGINE=InnoDB"))
        complete &= QSqlQuery(db).exec("INSERT IGNORE INTO aliquota_ibscbs (vigencia_inicio, cbs, ibs_uf, ibs_mun) "
                                       "VALUES ('2026-01-01', 0.9, 0.1, 0), ('2027-01-01', NULL, 0.05, 0.05)");

    // A customer's CNPJ typed with its mask, letters and all ("12.ABC.345/01DE-35"), has 18 characters.
    complete &= widen(db, "clientes", "cli_cpf", 20, "VARCHAR(20) NULL");

    // Purchase invoices are found by company and key: staged while importing and
    // synchronising, and an invoice's instalments among the payables.
    complete &= addKey(db, "contas_pagar_detalhe", "KEY", "idx_contas_detalhe_chave", "chave_nfe");
    complete &= addKey(db, "entradaXml", "KEY", "idx_entradaXml_empresa_chave", "cod_empresa, chave_nfe");
    complete &= addKey(db, "entradaXmlItens", "KEY", "idx_entradaXmlItens_empresa_chave", "cod_empresa, chave_nfe");
    complete &= addKey(db, "entradaXmlPag", "KEY", "idx_entradaXmlPag_empresa_chave", "cod_empresa, chave_nfe");

    // Turns that workstations take on a row they all update, which a cluster
    // certifies; a named server lock holds on one node only.
    complete &= QSqlQuery(db).exec("CREATE TABLE IF NOT EXISTS trava (nome VARCHAR(40) NOT NULL, "
                                   "cod_empresa INT NOT NULL, vez BIGINT NOT NULL DEFAULT 0, "
                                   "PRIMARY KEY (nome, cod_empresa)) ENGINE=InnoDB");

    // The owner's dashboard: its grant, the cancelled sales it counts (a cancelled
    // sale's rows are deleted) and the keys its panels read through.
    {
        complete &= addOwnerScreen(db, kTelaPainel, "Painel");
        complete &= QSqlQuery(db).exec(
            "CREATE TABLE IF NOT EXISTS vendas_canceladas (canc_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
            "canc_pedido VARCHAR(20) NOT NULL, canc_empresa INT NULL, canc_usuario INT NULL, canc_data DATE NOT NULL, "
            "canc_hora TIME NOT NULL, canc_valor DOUBLE NOT NULL DEFAULT 0, canc_fechada TINYINT NOT NULL DEFAULT 0, "
            "KEY idx_vendas_canceladas_empresa_data (canc_empresa, canc_data)) ENGINE=InnoDB");
        complete &= addKey(db, "itens", "KEY", "idx_itens_pedido_produto",
                           "iten_pedido, iten_produto, iten_valor_total, iten_custo, iten_qtd_float");
        complete &= addKey(db, "produtos", "KEY", "idx_produtos_empresa_estoque",
                           "pro_cod_empresa, pro_ativo, pro_estoque_critico, pro_estoque, pro_nome");
        // What customers owe on open store-credit sales, without reading every sale.
        complete &= addKey(db, "pedidos", "KEY", "idx_pedidos_crediario",
                           "ped_forma_pag, ped_faturado, ped_fechado, ped_cliente, ped_crediario");
    }

    // PIX at the counter: the charges made through the payment provider, and the
    // end-to-end id of the Pix that paid a sale.
    complete &= addColumn(db, "pedidos", "ped_pix_e2eid", "VARCHAR(35) NULL");
    complete &= QSqlQuery(db).exec(
        "CREATE TABLE IF NOT EXISTS pix_cobranca (txid VARCHAR(35) NOT NULL PRIMARY KEY, cod_empresa INT NOT NULL, "
        "ped_codigo VARCHAR(20) NOT NULL, valor DECIMAL(12,2) NOT NULL, status VARCHAR(30) NOT NULL DEFAULT 'CRIANDO', "
        "e2eid VARCHAR(35) NULL, pix_copia_cola TEXT NULL, criado_em DATETIME NOT NULL, expira_em DATETIME NOT NULL, "
        "pago_em DATETIME NULL, devolucao_id VARCHAR(35) NULL, devolucao_valor DECIMAL(12,2) NULL, "
        "devolucao_status VARCHAR(20) NULL, devolucao_em DATETIME NULL, devolucao_usuario INT NULL, "
        "UNIQUE KEY uq_pix_cobranca_e2eid (e2eid), KEY idx_pix_cobranca_pedido (ped_codigo), "
        "KEY idx_pix_cobranca_empresa_status (cod_empresa, status)) ENGINE=InnoDB");

    // New steps go above this line; the version is recorded last.
    if (!complete)
        return;
    QSqlQuery(db).exec("CREATE TABLE IF NOT EXISTS versao_schema (id INT NOT NULL PRIMARY KEY, versao INT NOT NULL, "
                       "atualizado_em TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP) "
                       "ENGINE=InnoDB");
    // Two workstations may finish together; a newer program's number is never lowered.
    QSqlQuery(db).exec(QStringLiteral("INSERT INTO versao_schema (id, versao) VALUES (1, %1) "
                                      "ON DUPLICATE KEY UPDATE versao = GREATEST(versao, VALUES(versao))")
                           .arg(kSchemaVersion));
}

} // namespace mercalo
