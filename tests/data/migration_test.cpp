#include "data/migration.h"
#include "data/session.h"
#include "support/db_fixture.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlRecord>
#include <map>
#include <thread>

using namespace mercalo;

namespace {

// Every row of a query, its fields joined by '|', one line a row.
QString rowsOf(test::TestDatabase& db, const char* sql)
{
    QString out;
    QSqlQuery q = db.exec(sql);
    const int n = q.record().count();
    while (q.next())
        for (int i = 0; i < n; ++i)
            out += q.value(i).toString() + (i == n - 1 ? "\n" : "|");
    return out;
}

QString schemaDump(test::TestDatabase& db)
{
    return rowsOf(db, "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT "
                      "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                      "ORDER BY TABLE_NAME, ORDINAL_POSITION");
}

QString keyDump(test::TestDatabase& db)
{
    return rowsOf(db, "SELECT TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, NON_UNIQUE FROM "
                      "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                      "ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX");
}

/// Counters the server keeps for one session: statements received, server-side
/// prepares, internal temporary tables (every information_schema query makes one)
/// and schema changes.
struct SessionCounters {
    qint64 questions = 0, prepares = 0, tmpTables = 0, alters = 0;
};

SessionCounters countersOf(QSqlDatabase db)
{
    SessionCounters c;
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("SHOW SESSION STATUS WHERE Variable_name IN "
                       "('Questions', 'Com_stmt_prepare', 'Created_tmp_tables', 'Com_alter_table')"));
    while (q.next()) {
        const QString name = q.value(0).toString();
        const qint64 v = q.value(1).toLongLong();
        if (name == "Questions")
            c.questions = v;
        else if (name == "Com_stmt_prepare")
            c.prepares = v;
        else if (name == "Created_tmp_tables")
            c.tmpTables = v;
        else if (name == "Com_alter_table")
            c.alters = v;
    }
    return c;
}

/// What one run of the migration on `db` sent and made the server do, net of
/// the counter reads themselves.
SessionCounters migrationCost(QSqlDatabase db, Dialogs& dialogs)
{
    const SessionCounters a = countersOf(db);
    const SessionCounters b = countersOf(db);
    runMigration(db, dialogs);
    const SessionCounters c = countersOf(db);
    return {c.questions - b.questions - (b.questions - a.questions),
            c.prepares - b.prepares - (b.prepares - a.prepares),
            c.tmpTables - b.tmpTables - (b.tmpTables - a.tmpTables), c.alters - b.alters - (b.alters - a.alters)};
}

class MigrationTest : public test::DbFixture {};

// A database recorded at the current version is never migrated again, so a
// change of the schema a new database gets (a step added to the migration and
// to schema.sql) must come with a new version, or existing databases never get
// it. When this fails: raise kSchemaVersion (data/migration.h) and the row that
// schema.sql writes into versao_schema, then add the printed fingerprint here.
TEST_F(MigrationTest, SchemaChangesComeWithANewVersion)
{
    const std::map<int, QString> fingerprints = {
        {1, "d8ea0adaf863aa14"},
        {2, "be90a943926f38ca"},
        {3, "ec35a64821a732ad"},
        {4, "220215d8dd32e949"},
    };
    const QString text = schemaDump(*db) + keyDump(*db);
    const QString fingerprint =
        QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    ASSERT_TRUE(fingerprints.count(kSchemaVersion))
        << "no fingerprint for version " << kSchemaVersion << "; this schema's is " << fingerprint.toStdString();
    EXPECT_EQ(fingerprints.at(kSchemaVersion).toStdString(), fingerprint.toStdString())
        << "the schema changed without a new kSchemaVersion (see the comment above)";
}

TEST_F(MigrationTest, FullSchemaShowsNothingAndChangesNothing)
{
    // Every step runs on the schema of a new database, which must already hold
    // all they add.
    db->forgetSchemaVersion();
    const QString before = schemaDump(*db);
    dm->conexao(); // opening runs the migration
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(schemaDump(*db), before);
    EXPECT_EQ(schemaVersionOf(db->db()), kSchemaVersion);
}

TEST_F(MigrationTest, CurrentDatabaseCostsOnePlainQueryAndNoInformationSchema)
{
    ASSERT_EQ(schemaVersionOf(db->db()), kSchemaVersion);
    // A column an old program would add is gone: a current database is not looked at again.
    db->exec("ALTER TABLE produtos DROP COLUMN imp_estadual");
    const SessionCounters cost = migrationCost(db->db(), dialogs);
    EXPECT_EQ(cost.questions, 1);
    EXPECT_EQ(cost.prepares, 0);
    EXPECT_EQ(cost.tmpTables, 0);
    EXPECT_EQ(cost.alters, 0);
    EXPECT_LT(db->db().record("produtos").indexOf("imp_estadual"), 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MigrationTest, OldDatabaseIsUpgradedOnceAndRecordsItsVersion)
{
    // An older database: no version recorded, a column in its old width.
    db->exec("DROP TABLE versao_schema");
    db->exec("ALTER TABLE fornecedores MODIFY forn_cnpj VARCHAR(17) NULL");
    EXPECT_EQ(schemaVersionOf(db->db()), 0);
    const SessionCounters first = migrationCost(db->db(), dialogs);
    EXPECT_GT(first.alters, 0);
    EXPECT_EQ(first.prepares, 0); // information_schema is read with plain statements
    EXPECT_EQ(db->scalar("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                         "DATABASE() AND TABLE_NAME='fornecedores' AND COLUMN_NAME='forn_cnpj'")
                  .toInt(),
              20);
    EXPECT_EQ(schemaVersionOf(db->db()), kSchemaVersion);
    const SessionCounters second = migrationCost(db->db(), dialogs);
    EXPECT_EQ(second.questions, 1);
    EXPECT_EQ(second.alters, 0);
    EXPECT_EQ(second.tmpTables, 0);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("\n").toStdString();
}

// A cluster copies only InnoDB tables and finds each row by its primary key: every
// table must have both, whether the database was made new or grew by the migration.
TEST_F(MigrationTest, EveryTableHasAPrimaryKeyAndIsInnoDB)
{
    const QString lacking = QStringLiteral(
        "SELECT COALESCE(GROUP_CONCAT(t.TABLE_NAME ORDER BY t.TABLE_NAME), '') FROM information_schema.TABLES t "
        "WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_TYPE = 'BASE TABLE' AND (t.ENGINE <> 'InnoDB' OR NOT EXISTS "
        "(SELECT 1 FROM information_schema.TABLE_CONSTRAINTS c WHERE c.TABLE_SCHEMA = t.TABLE_SCHEMA "
        "AND c.TABLE_NAME = t.TABLE_NAME AND c.CONSTRAINT_TYPE = 'PRIMARY KEY'))");
    struct Case {
        const char* what;
        bool migrated;
    } cases[] = {{"new", false}, {"migrated", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestDatabase fresh;
        if (c.migrated) {
            // An older database: every table the migration makes is missing.
            fresh.exec("DROP TABLE versao_schema, aliquota_ibscbs, centro_custo, cod_alteracao, crediario_pagamentos, "
                       "entradaXml, entradaXmlItens, entradaXmlPag, nfce_documento, nfce_inutilizacao, "
                       "nfce_numeracao, nfe_sincronizada, prod_historico, produto_categoria, sat_cfe, trava, "
                       "unidade");
            runMigration(fresh.db(), dialogs);
            EXPECT_EQ(schemaVersionOf(fresh.db()), kSchemaVersion);
            EXPECT_FALSE(fresh.db().record("trava").isEmpty());
        }
        EXPECT_GE(
            fresh.scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()").toInt(), 36);
        EXPECT_EQ(fresh.scalar(lacking).toString(), "");
    }
}

TEST_F(MigrationTest, MissingHistoryTableIsCreatedAndCompletedInOneRun)
{
    db->forgetSchemaVersion();
    db->exec("DROP TABLE prod_historico");
    dm->conexao();
    const QSqlRecord rec = db->db().record("prod_historico");
    ASSERT_FALSE(rec.isEmpty());
    EXPECT_GE(rec.indexOf("qtd"), 0);
    EXPECT_GE(rec.indexOf("fornecedor"), 0);
    EXPECT_GE(rec.indexOf("obs"), 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MigrationTest, MissingInstalmentTableLetsOtherStepsRun)
{
    db->forgetSchemaVersion();
    db->exec("DROP TABLE contas_pagar_detalhe");
    db->exec("ALTER TABLE usuarios DROP COLUMN ativo");
    db->exec("ALTER TABLE clientes DROP COLUMN cli_ativo");
    dm->conexao();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_GE(db->db().record("usuarios").indexOf("ativo"), 0);
    dm->exec("INSERT INTO clientes (cli_nome) VALUES ('X')");
    EXPECT_EQ(db->scalar("SELECT cli_ativo FROM clientes").toString(), "SIM");
}

TEST_F(MigrationTest, OldDatabaseGetsPixChargesAndTheSalesEndToEndId)
{
    db->forgetSchemaVersion();
    db->exec("DROP TABLE pix_cobranca");
    db->exec("ALTER TABLE pedidos DROP COLUMN ped_pix_e2eid");
    dm->conexao();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("\n").toStdString();
    EXPECT_GE(db->db().record("pedidos").indexOf("ped_pix_e2eid"), 0);
    for (const char* c : {"txid", "cod_empresa", "ped_codigo", "valor", "status", "e2eid", "expira_em", "devolucao_id"})
        EXPECT_GE(db->db().record("pix_cobranca").indexOf(c), 0) << c;
    EXPECT_EQ(db->scalar("SELECT versao FROM versao_schema WHERE id = 1").toInt(), kSchemaVersion);
}

TEST_F(MigrationTest, OldDatabaseGetsEveryAddedColumnAndWiderPassword)
{
    // An old installation: the core tables without the columns added later.
    db->forgetSchemaVersion();
    db->exec("ALTER TABLE empresa DROP COLUMN fonteIPBT");
    db->exec("ALTER TABLE produtos DROP COLUMN imp_federal, DROP COLUMN imp_estadual, DROP COLUMN cod_fornecedor, "
             "DROP COLUMN cod_categoria, DROP COLUMN nf");
    db->exec("ALTER TABLE caixa DROP COLUMN caixa_hora_abre, DROP COLUMN caixa_hora_fecha");
    db->exec("ALTER TABLE contas_pagar_detalhe DROP COLUMN forma_pag, DROP COLUMN valor_pago, DROP COLUMN "
             "codigo_barra");
    db->exec("ALTER TABLE usuarios MODIFY user_senha VARCHAR(20) NOT NULL");
    db->exec("ALTER TABLE fornecedores MODIFY forn_cnpj VARCHAR(17) NULL");
    db->exec("ALTER TABLE log MODIFY log_usuario VARCHAR(50) NULL");
    db->exec("ALTER TABLE clientes MODIFY cli_cpf VARCHAR(15) NULL");
    db->exec("DROP TABLE unidade, centro_custo, produto_categoria, cod_alteracao, entradaXml, entradaXmlItens, "
             "entradaXmlPag");
    dm->conexao();
    EXPECT_TRUE(dialogs.messages.empty());
    for (auto [t, c] : std::vector<std::pair<const char*, const char*>>{{"empresa", "fonteIPBT"},
                                                                        {"produtos", "imp_estadual"},
                                                                        {"produtos", "cod_categoria"},
                                                                        {"caixa", "caixa_hora_fecha"},
                                                                        {"contas_pagar_detalhe", "valor_pago"},
                                                                        {"unidade", "status"},
                                                                        {"centro_custo", "status"},
                                                                        {"produto_categoria", "ativo"},
                                                                        {"cod_alteracao", "codigo"},
                                                                        {"entradaXmlItens", "vCOFINS"}})
        EXPECT_GE(db->db().record(t).indexOf(c), 0) << t << "." << c;
    EXPECT_EQ(db->scalar("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                         "DATABASE() AND TABLE_NAME='usuarios' AND COLUMN_NAME='user_senha'")
                  .toInt(),
              255);
    EXPECT_EQ(db->scalar("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                         "DATABASE() AND TABLE_NAME='fornecedores' AND COLUMN_NAME='forn_cnpj'")
                  .toInt(),
              20);
    EXPECT_EQ(db->scalar("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                         "DATABASE() AND TABLE_NAME='clientes' AND COLUMN_NAME='cli_cpf'")
                  .toInt(),
              20);
    // An operator with a 100-character name can still open screens under strict mode.
    GravaLog(*dm, QString(), "Empresa", QString(100, QChar(u'Á')), "F_produtos", false);
    EXPECT_EQ(db->scalar("SELECT CHAR_LENGTH(log_usuario) FROM log").toInt(), 100);
    EXPECT_EQ(db->scalar("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                         "DATABASE() AND TABLE_NAME='contas_pagar_detalhe' AND COLUMN_NAME='codigo_barra'")
                  .toInt(),
              100);
    dm->exec("INSERT INTO contas_pagar_detalhe (detalhe_conta_id) VALUES (1)");
    EXPECT_EQ(db->scalar("SELECT forma_pag FROM contas_pagar_detalhe").toString(), "Boleto");
}

TEST_F(MigrationTest, OlderStagingTablesGetTheIbsAndCbsColumns)
{
    // An older database: staging tables without the IBS/CBS columns, one of them with staged rows.
    db->forgetSchemaVersion();
    const QString fresh = schemaDump(*db);
    db->exec("ALTER TABLE entradaXmlItens DROP COLUMN cst_ibscbs, DROP COLUMN cClassTrib, DROP COLUMN vBC_ibscbs, "
             "DROP COLUMN pIBSUF, DROP COLUMN vIBSUF, DROP COLUMN pIBSMun, DROP COLUMN vIBSMun, DROP COLUMN vIBS, "
             "DROP COLUMN pCBS, DROP COLUMN vCBS");
    db->exec("ALTER TABLE entradaXml DROP COLUMN vBCIBSCBS, DROP COLUMN vIBS, DROP COLUMN vCBS");
    db->exec("INSERT INTO entradaXmlItens (cod_empresa, descricao, qtd) VALUES (1, 'ANTIGO', 2)");
    dm->conexao();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(schemaDump(*db), fresh);
    EXPECT_EQ(schemaVersionOf(db->db()), kSchemaVersion);
    EXPECT_EQ(db->scalar("SELECT CONCAT_WS('|', descricao, qtd, IFNULL(vIBS, 'null')) FROM entradaXmlItens").toString(),
              "ANTIGO|2.000|null");
}

TEST_F(MigrationTest, OlderDatabaseGetsThePurchaseInvoiceKeys)
{
    db->forgetSchemaVersion();
    const QString fresh = keyDump(*db);
    db->exec("ALTER TABLE contas_pagar_detalhe DROP KEY idx_contas_detalhe_chave");
    for (const char* t : {"entradaXml", "entradaXmlItens", "entradaXmlPag"})
        db->exec(QStringLiteral("ALTER TABLE %1 DROP KEY idx_%1_empresa_chave").arg(QLatin1String(t)));
    ASSERT_NE(keyDump(*db), fresh);
    dm->conexao();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(keyDump(*db), fresh);
    EXPECT_EQ(schemaVersionOf(db->db()), kSchemaVersion);
}

TEST_F(MigrationTest, StagingTableFailuresShowTheirMessagesAndOthersStaySilent)
{
    // An account that may only read: every step fails, and only the three
    // staging-table steps say so.
    db->forgetSchemaVersion();
    const QString user = "ro_" + db->name();
    for (const char* host : {"localhost", "127.0.0.1"}) {
        db->exec(QString("CREATE USER '%1'@'%2' IDENTIFIED BY 'ro'").arg(user, host));
        db->exec(QString("GRANT SELECT ON `%1`.* TO '%2'@'%3'").arg(db->name(), user, host));
    }
    {
        QSqlDatabase ro = QSqlDatabase::addDatabase("QMYSQL", "readonly_migration");
        ro.setHostName(db->server().host);
        ro.setPort(db->server().port);
        ro.setDatabaseName(db->name());
        ro.setUserName(user);
        ro.setPassword("ro");
        ASSERT_TRUE(ro.open()) << ro.lastError().text().toStdString();
        runMigration(ro, dialogs);
        ro.close();
    }
    QSqlDatabase::removeDatabase("readonly_migration");
    for (const char* host : {"localhost", "127.0.0.1"})
        db->exec(QString("DROP USER '%1'@'%2'").arg(user, host));
    ASSERT_EQ(dialogs.messages.size(), 3u) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(schemaVersionOf(db->db()), 0); // tried again on the next connection
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Erro ao criar tabela: entradaXML "));
    EXPECT_TRUE(dialogs.messages[1].text.startsWith("Erro ao criar tabela: entradaXmlItens "));
    EXPECT_TRUE(dialogs.messages[2].text.startsWith("Erro ao criar tabela: entradaXmlPag "));
    EXPECT_GT(dialogs.messages[0].text.size(), QString("Erro ao criar tabela: entradaXML ").size());
}

TEST_F(MigrationTest, AnOlderDatabaseGetsTheDashboardGrantTableAndKeys)
{
    // Before the dashboard: no grant row, no record of cancelled sales, none of its keys.
    db->forgetSchemaVersion();
    const QString fresh = keyDump(*db);
    const QString tables = schemaDump(*db);
    db->exec("DELETE FROM forms WHERE form_nome = 'F_painel'");
    db->exec("DROP TABLE vendas_canceladas");
    db->exec("ALTER TABLE itens DROP KEY idx_itens_pedido_produto");
    db->exec("ALTER TABLE produtos DROP KEY idx_produtos_empresa_estoque");
    db->exec("ALTER TABLE pedidos DROP KEY idx_pedidos_crediario");
    db->exec("INSERT INTO usuarios (user_id, user_nome, user_nome_completo, user_cod_empresa) VALUES "
             "(1, 'DONO', 'Dono', 1), (2, 'CAIXA', 'Caixa', 1)");
    db->exec("INSERT INTO acesso (ac_user, ac_tela) VALUES (1, 5), (1, 6), (2, 6), (2, 14)");
    dm->conexao();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(keyDump(*db), fresh);
    EXPECT_EQ(schemaDump(*db), tables);
    EXPECT_EQ(schemaVersionOf(db->db()), kSchemaVersion);
    // Only whoever may give grants gets it.
    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(ac_user ORDER BY ac_user) FROM acesso JOIN forms ON form_id = ac_tela "
                         "WHERE form_nome = 'F_painel'")
                  .toString(),
              "1");
    EXPECT_EQ(db->scalar("SELECT form_desc FROM forms WHERE form_nome = 'F_painel'").toString(), "Painel");
}

TEST_F(MigrationTest, OwnerScreensReachAnOlderDatabaseOnceForWhoeverMayGiveGrants)
{
    // An older installation: no rows for the backup and the accountant's address.
    db->forgetSchemaVersion();
    db->exec("DELETE FROM forms WHERE form_nome IN ('Backup', 'F_cadastra_email_contabilidade')");
    db->exec("INSERT INTO usuarios (user_id, user_nome, user_nome_completo, user_cod_empresa) VALUES "
             "(1, 'DONO', 'Dono', 1), (2, 'CAIXA', 'Caixa', 1), (3, 'GERENTE', 'Gerente', 2)");
    db->exec("INSERT INTO acesso (ac_user, ac_tela) VALUES (1, 5), (1, 6), (2, 6), (2, 14), (3, 5)");
    auto granted = [&] {
        QStringList out;
        QSqlQuery q = db->exec("SELECT ac_user, form_nome, form_desc FROM acesso JOIN forms ON form_id = ac_tela "
                               "WHERE form_nome IN ('Backup', 'F_cadastra_email_contabilidade') "
                               "ORDER BY ac_user, form_nome");
        while (q.next())
            out << q.value(0).toString() + " " + q.value(1).toString() + " " + q.value(2).toString();
        return out;
    };
    auto rows = [&] {
        return db->scalar("SELECT COUNT(*) FROM forms WHERE form_nome IN ('Backup', 'F_cadastra_email_contabilidade')")
            .toInt();
    };
    dm->conexao();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(granted(), QStringList({"1 Backup Backup", "1 F_cadastra_email_contabilidade E-mail Contador",
                                      "3 Backup Backup", "3 F_cadastra_email_contabilidade E-mail Contador"}));

    // The owner takes a grant away: the next connection does not give it back.
    db->exec("DELETE acesso FROM acesso JOIN forms ON form_id = ac_tela WHERE ac_user = 3 AND form_nome = 'Backup'");
    dm->disconnect();
    db->forgetSchemaVersion(); // every step runs again
    dm->conexao();
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(granted(), QStringList({"1 Backup Backup", "1 F_cadastra_email_contabilidade E-mail Contador",
                                      "3 F_cadastra_email_contabilidade E-mail Contador"}));
}

TEST_F(MigrationTest, TwoWorkstationsMigratingAtOnceBothSucceed)
{
    db->forgetSchemaVersion();
    db->exec("ALTER TABLE produtos DROP COLUMN imp_federal, DROP COLUMN imp_estadual");
    db->exec("ALTER TABLE usuarios DROP COLUMN ativo");
    db->exec("DROP TABLE unidade");
    db->exec("DELETE FROM forms WHERE form_nome IN ('Backup', 'F_cadastra_email_contabilidade')");
    test::ScriptedDialogs d1, d2;
    Dm a(d1, clock, db->settingsDir(), "_a");
    Dm b(d2, clock, db->settingsDir(), "_b");
    // QtSql connections belong to the thread that opens them: each thread opens its own.
    std::atomic<int> ok{0};
    auto run = [&](Dm& m) {
        try {
            m.conexao();
            m.exec("SELECT imp_federal FROM produtos");
            ++ok;
        } catch (const DbError&) {
        }
        m.disconnect();
    };
    std::thread t1([&] { run(a); });
    std::thread t2([&] { run(b); });
    t1.join();
    t2.join();
    EXPECT_EQ(ok.load(), 2);
    EXPECT_TRUE(d1.messages.empty());
    EXPECT_TRUE(d2.messages.empty());
    EXPECT_GE(db->db().record("usuarios").indexOf("ativo"), 0);
    EXPECT_FALSE(db->db().record("unidade").isEmpty());
    EXPECT_EQ(schemaVersionOf(db->db()), kSchemaVersion);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM forms WHERE form_nome = 'Backup'").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM forms WHERE form_nome = 'F_cadastra_email_contabilidade'").toInt(), 1);
}

} // namespace
