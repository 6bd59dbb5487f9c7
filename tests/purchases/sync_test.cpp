// Carrying staged invoices into suppliers, products, stock, history and payables.
#include "purchases_fixture.h"

#include <QDeadlineTimer>
#include <atomic>
#include <thread>

namespace mercalo::test {
namespace {

class SyncTest : public PurchasesFixture {
protected:
    /// Everything synchronisation may write, as one text to compare before and after.
    QString shopData()
    {
        QString out;
        for (const char* sql :
             {"SELECT GROUP_CONCAT(CONCAT_WS('|', pro_id, pro_barra, pro_estoque, pro_preco, pro_custo, pro_ativo) "
              "ORDER BY pro_id) FROM produtos",
              "SELECT GROUP_CONCAT(CONCAT_WS('|', forn_id, forn_nome, forn_cnpj) ORDER BY forn_id) FROM fornecedores",
              "SELECT COUNT(*) FROM prod_historico", "SELECT COUNT(*) FROM contas_pagar",
              "SELECT COUNT(*) FROM contas_pagar_detalhe"})
            out += db->scalar(sql).toString() + "\n";
        return out;
    }
    void markup(double p) { imp->PorcentagemGeral(p); }
    void sync()
    {
        imp->VerificaGtin();
        ASSERT_EQ(imp->MENSSAGEM, "Sincronização realizada com sucesso!");
    }
};

TEST_F(SyncTest, ChecksRefuseAndWriteNothing)
{
    db->exec(
        "INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_cod_empresa) VALUES ('A', '7891000000011', 5, 1)");
    const QString before = shopData();
    imp->VerificaGtin();
    EXPECT_EQ(imp->MENSSAGEM, "Não existem itens a serem sincornizados.");

    QList<NfeItemSpec> items;
    for (int i = 0; i < 9; ++i)
        items << NfeItemSpec{QStringLiteral("789100000%1").arg(1000 + i), 1, 2};
    items.insert(4, NfeItemSpec{"SEM GTIN", 1, 2});
    stage(nfeXml(chave(1), "1", items));
    markup(30);
    imp->VerificaGtin();
    EXPECT_EQ(imp->MENSSAGEM, "Existem produtos sem código de barras.");
    EXPECT_EQ(imp->filtro, ConferenceFilter::MissingBarcode);
    QSqlQuery q(db->db());
    q.prepare(imp->sqlListaItens());
    q.bindValue(":COD_EMPRESA", 1);
    ASSERT_TRUE(q.exec());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("ean").toString(), "SEM GTIN");
    EXPECT_FALSE(q.next());

    db->exec("UPDATE entradaXmlItens SET ean='7891000009999' WHERE ean='SEM GTIN'");
    db->exec("UPDATE entradaXmlItens SET porcentagem=0 WHERE ean='7891000001003'");
    imp->VerificaGtin();
    EXPECT_EQ(imp->MENSSAGEM, "Existem produtos com aporcentagem de lucro 0,00.");
    EXPECT_EQ(imp->filtro, ConferenceFilter::ZeroMarkup);
    q.prepare(imp->sqlListaItens());
    q.bindValue(":COD_EMPRESA", 1);
    ASSERT_TRUE(q.exec());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("ean").toString(), "7891000001003");
    EXPECT_FALSE(q.next());

    EXPECT_EQ(shopData(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXmlItens"), 10);
}

TEST_F(SyncTest, AnotherCompanysMissingBarcodeDoesNotBlock)
{
    session.COD_EMPRESA = 2;
    stage(nfeXml(chave(2), "2", {{"", 1, 2}}));
    session.COD_EMPRESA = 1;
    stage(nfeXml(chave(1), "1", {{"7891000000011", 1, 2}}));
    markup(50);
    sync();
    EXPECT_EQ(count("SELECT COUNT(*) FROM produtos WHERE pro_cod_empresa=1"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXmlItens WHERE cod_empresa=2"), 1);
}

TEST_F(SyncTest, ProductsSuppliersHistoryAndPayable)
{
    // Existing inactive product with stock 6; a barcode bought twice in one invoice; a new one.
    db->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_ativo, pro_cod_empresa, pro_estoque_critico) "
             "VALUES ('VELHO', '7891000000011', 6, 'NÃO', 1, 9)");
    db->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_cod_empresa) VALUES ('OUTRA LOJA', "
             "'7891000000028', 50, 2)");
    db->exec("INSERT INTO ipbt (ncm, nacionalfederal, estadual) VALUES ('22021000', 11.5, 17)");
    stage(nfeXml(chave(1), "321",
                 {{"7891000000011", 24, 5.00, "60", "CX"}, {"7891000000028", 3, 2.00}, {"7891000000028", 2, 2.00}},
                 {{"001", "2024-04-10", 50}, {"002", "2024-05-10", 50}, {"003", "2024-06-10", 48}}));
    markup(40);
    sync();

    QSqlQuery a =
        db->exec("SELECT pro_estoque, pro_custo, pro_preco, pro_preco_prazo, pro_porcentagem, pro_porcentagem_prazo, "
                 "pro_ref, pro_ativo, pro_csosn, pro_cfop, pro_ncm, nf, pro_estoque_critico, imp_federal, "
                 "imp_estadual, cod_fornecedor FROM produtos WHERE pro_barra='7891000000011'");
    ASSERT_TRUE(a.next());
    EXPECT_DOUBLE_EQ(a.value(0).toDouble(), 30);
    EXPECT_DOUBLE_EQ(a.value(1).toDouble(), 5);
    EXPECT_DOUBLE_EQ(a.value(2).toDouble(), 7);
    EXPECT_DOUBLE_EQ(a.value(3).toDouble(), 7);
    EXPECT_DOUBLE_EQ(a.value(4).toDouble(), 40);
    EXPECT_DOUBLE_EQ(a.value(5).toDouble(), 40);
    EXPECT_EQ(a.value(6).toString(), "CX");
    EXPECT_EQ(a.value(7).toString(), "NÃO");
    EXPECT_EQ(a.value(8).toInt(), 500);
    EXPECT_EQ(a.value(9).toInt(), 5405);
    EXPECT_EQ(a.value(10).toString(), "22021000");
    EXPECT_EQ(a.value(11).toString().trimmed(), "321");
    EXPECT_EQ(a.value(12).toInt(), 9); // minimum stock set on creation only
    EXPECT_DOUBLE_EQ(a.value(13).toDouble(), 11.5);
    EXPECT_DOUBLE_EQ(a.value(14).toDouble(), 17);
    const int forn =
        db->scalar("SELECT forn_id FROM fornecedores WHERE forn_cnpj='12345678000199' AND forn_cod_empresa=1").toInt();
    EXPECT_GT(forn, 0);
    EXPECT_EQ(a.value(15).toInt(), forn);

    QSqlQuery b = db->exec("SELECT pro_estoque, pro_ativo, pro_estoque_critico, pro_preco, pro_preco_prazo, pro_csosn "
                           "FROM produtos WHERE pro_barra='7891000000028' AND pro_cod_empresa=1");
    ASSERT_TRUE(b.next());
    EXPECT_DOUBLE_EQ(b.value(0).toDouble(), 5);
    EXPECT_EQ(b.value(1).toString(), "SIM");
    EXPECT_EQ(b.value(2).toInt(), 1);
    EXPECT_DOUBLE_EQ(b.value(3).toDouble(), 2.8);
    EXPECT_DOUBLE_EQ(b.value(4).toDouble(), 2.8);
    EXPECT_EQ(b.value(5).toInt(), 102);
    EXPECT_FALSE(b.next());
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_cod_empresa=2").toDouble(), 50);

    EXPECT_EQ(
        db->scalar("SELECT CONCAT_WS('|', forn_nome, forn_ie, forn_endereco, forn_numero, forn_bairro, forn_cidade, "
                   "forn_uf, forn_cep, forn_fone) FROM fornecedores WHERE forn_id=:f",
                   {{"f", forn}})
            .toString(),
        "DISTRIBUIDORA EXEMPLO LTDA|123456789|Rua A|10|Centro|Campinas|SP|13010000|1933334444");

    EXPECT_EQ(count("SELECT COUNT(*) FROM prod_historico"), 3);
    QSqlQuery h =
        db->exec("SELECT cod_produto, cod_fornecedor, cod_usuario, data_historico, nf, preco_custo, preco_venda, "
                 "fornecedor, obs, qtd FROM prod_historico WHERE qtd=24");
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.value(0).toInt(), db->scalar("SELECT pro_id FROM produtos WHERE pro_barra='7891000000011'").toInt());
    EXPECT_EQ(h.value(1).toInt(), forn);
    EXPECT_EQ(h.value(2).toInt(), 7);
    EXPECT_EQ(h.value(3).toDateTime(), clock.now());
    EXPECT_EQ(h.value(4).toString().trimmed(), "321");
    EXPECT_DOUBLE_EQ(h.value(5).toDouble(), 5);
    EXPECT_DOUBLE_EQ(h.value(6).toDouble(), 7);
    EXPECT_EQ(h.value(7).toString(), "DISTRIBUIDORA EXEMPLO LTDA");
    EXPECT_EQ(h.value(8).toString(), "Importado via XML");
    EXPECT_DOUBLE_EQ(h.value(9).toDouble(), 24);

    QSqlQuery c = db->exec(
        "SELECT conta_id, conta_cod_empresa, conta_fornecedor, conta_desc, conta_valor_total, conta_data_emissao, "
        "chave_nfe, nfe, cnpj, conta_p_venc, conta_qtd_parcelas, cod_unidade, cod_centro_custo FROM contas_pagar");
    ASSERT_TRUE(c.next());
    const int conta = c.value(0).toInt();
    EXPECT_EQ(c.value(1).toInt(), 1);
    EXPECT_EQ(c.value(2).toInt(), forn);
    EXPECT_EQ(c.value(3).toString(), "COMPRA PARA REVENDA");
    EXPECT_DOUBLE_EQ(c.value(4).toDouble(), 148);
    EXPECT_EQ(c.value(5).toDate(), QDate(2024, 3, 10));
    EXPECT_EQ(c.value(6).toString(), chave(1));
    EXPECT_EQ(c.value(7).toString(), "321");
    EXPECT_EQ(c.value(8).toString(), "12345678000199");
    EXPECT_EQ(c.value(9).toDate(), QDate(2024, 4, 10));
    EXPECT_EQ(c.value(10).toInt(), 3);
    EXPECT_EQ(c.value(11).toInt(), 1);
    EXPECT_EQ(c.value(12).toInt(), 1);
    EXPECT_FALSE(c.next());
    EXPECT_EQ(
        db->scalar("SELECT GROUP_CONCAT(CONCAT_WS('|', detalhe_conta_id, detalhe_n_parcela, detalhe_n_doc, "
                   "detalhe_valor_parc, "
                   "detalhe_valor_falta, detalhe_data_vence, detalhe_status, forma_pag, chave_nfe) ORDER BY "
                   "detalhe_n_parcela "
                   "SEPARATOR ';') FROM contas_pagar_detalhe")
            .toString(),
        QStringLiteral("%1|1|321|50|50|2024-04-10|AGUARDANDO|Boleto|%2;%1|2|321|50|50|2024-05-10|AGUARDANDO|Boleto|%2;"
                       "%1|3|321|48|48|2024-06-10|AGUARDANDO|Boleto|%2")
            .arg(conta)
            .arg(chave(1)));

    // The carried-over staging is gone, so a second press adds nothing.
    EXPECT_EQ(staged(), 0);
    imp->VerificaGtin();
    EXPECT_EQ(imp->MENSSAGEM, "Não existem itens a serem sincornizados.");
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_barra='7891000000011'").toDouble(), 30);
}

TEST_F(SyncTest, AFailureHalfWayChangesNothingAndKeepsTheStaging)
{
    db->exec(
        "INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_cod_empresa) VALUES ('A', '7891000000011', 6, 1)");
    stage(nfeXml(chave(1), "9", {{"7891000000011", 4, 5}, {"7891000000028", 2, 3}}, {{"1", "2024-04-10", 26}}));
    markup(20);
    const QString before = shopData();
    const int stagedBefore = staged();
    // The instalment table is gone: products and history are written before it fails.
    db->exec("RENAME TABLE contas_pagar_detalhe TO contas_pagar_detalhe_x");
    try {
        imp->VerificaGtin();
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(
            e.text().startsWith("Erro ao verificar GTIN. Erro ao sincronizar dados. Erro ao salvar conta pagar. "))
            << e.text().toStdString();
    }
    db->exec("RENAME TABLE contas_pagar_detalhe_x TO contas_pagar_detalhe");
    EXPECT_EQ(shopData(), before);
    EXPECT_EQ(staged(), stagedBefore);
    // Once the cause is gone, it runs whole and adds the stock once.
    sync();
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_barra='7891000000011'").toDouble(), 10);
}

TEST_F(SyncTest, CancellingBeforeTheCommitChangesNothing)
{
    db->exec(
        "INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_cod_empresa) VALUES ('A', '7891000000011', 6, 1)");
    stage(nfeXml(chave(1), "9", {{"7891000000011", 4, 5}, {"7891000000028", 2, 3}}, {{"1", "2024-04-10", 26}}));
    markup(20);
    const QString before = shopData();
    const int stagedBefore = staged();
    // Pressed after each pass in turn, and at the very end, when the staging is already emptied.
    for (const QString at : {"fornecedores", "produtos", "contas", "fim"}) {
        SCOPED_TRACE(at.toStdString());
        imp->passHook = [&](const QString& pass) {
            if (pass == at)
                imp->cancela();
        };
        imp->VerificaGtin([&](int done, int total) {
            if (at == "fim" && done == total)
                imp->cancela();
        });
        EXPECT_EQ(imp->MENSSAGEM, "Sincronização cancelada. Nada foi alterado.");
        EXPECT_EQ(shopData(), before);
        EXPECT_EQ(staged(), stagedBefore);
    }
    imp->passHook = nullptr;
    sync();
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_barra='7891000000011'").toDouble(), 10);
}

TEST_F(SyncTest, TwoWorkstationsAtOnceAddEachQuantityOnce)
{
    db->exec(
        "INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_cod_empresa) VALUES ('A', '7891000000011', 6, 1)");
    stage(nfeXml(chave(1), "9", {{"7891000000011", 4, 5}}, {{"1", "2024-04-10", 20}}));
    markup(20);

    // The second workstation: its own data module and connection, same company.
    Dm other(dialogs, clock, db->settingsDir(), QStringLiteral("ws2"));
    Session otherSession;
    otherSession.COD_EMPRESA = 1;
    otherSession.COD_USUARIO = 8;
    TdmIPBT otherIpbt(other, otherSession);
    Tdm_ImportaXML otherImp(other, otherSession, otherIpbt);
    QString secondMessage;
    imp->passHook = [&](const QString& pass) {
        if (pass == "produtos") {
            otherImp.VerificaGtin();
            secondMessage = otherImp.MENSSAGEM;
        }
    };
    sync();
    EXPECT_EQ(secondMessage, Tdm_ImportaXML::busyMessage());
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_barra='7891000000011'").toDouble(), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM prod_historico"), 1);
    // After the first has finished, the second finds nothing left to add.
    otherImp.VerificaGtin();
    EXPECT_EQ(otherImp.MENSSAGEM, "Não existem itens a serem sincornizados.");
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_barra='7891000000011'").toDouble(), 10);
}

TEST_F(SyncTest, AnInvoiceStagedByAnotherWorkstationMeanwhileStaysStaged)
{
    stage(nfeXml(chave(1), "1", {{"7891000000011", 4, 5}}));
    markup(20);
    Dm other(dialogs, clock, db->settingsDir(), QStringLiteral("ws2"));
    TdmIPBT otherIpbt(other, session);
    Tdm_ImportaXML otherImp(other, session, otherIpbt);
    QStringList memo;
    imp->passHook = [&](const QString& pass) {
        if (pass == "produtos")
            memo = otherImp.importaArquivos({file("late.xml", nfeXml(chave(2), "2", {{"7891000000028", 3, 2}}))});
    };
    sync();
    EXPECT_TRUE(memo.isEmpty()) << memo.join('\n').toStdString();
    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(chave_nfe) FROM entradaXml").toString(), chave(2));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM entradaXmlItens WHERE chave_nfe=:k", {{"k", chave(2)}}).toInt(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM produtos WHERE pro_barra='7891000000028'"), 0);
}

// A supplier whose CNPJ carries letters is read, found and paid like any other:
// the earlier import left it under that CNPJ, and the invoice updates it.
TEST_F(SyncTest, InvoiceOfAnAlphanumericCnpjSupplier)
{
    const QString key = QStringLiteral("15231212ABC34501DE35550010006643501427015080");
    db->exec("INSERT INTO fornecedores (forn_nome, forn_cnpj, forn_cod_empresa) VALUES ('NOME ANTIGO', "
             "'12ABC34501DE35', 1)");
    db->exec(
        "INSERT INTO fornecedores (forn_nome, forn_cnpj, forn_cod_empresa) VALUES ('OUTRA LOJA', '12ABC34501DE35', 2)");
    const QStringList memo =
        imp->importaArquivos({QStringLiteral(NFE_SAMPLES "/../cnpj_alfanumerico/nfe_emitente_cnpj_alfanumerico.xml")});
    ASSERT_TRUE(memo.isEmpty()) << memo.join('\n').toStdString();
    const QVariantMap k{{"k", key}};
    EXPECT_EQ(db->scalar("SELECT for_cpf_cnpj FROM entradaXml WHERE chave_nfe=:k", k).toString(), "12ABC34501DE35");
    EXPECT_EQ(
        db->scalar("SELECT GROUP_CONCAT(DISTINCT for_cpf_cnpj) FROM entradaXmlPag WHERE chave_nfe=:k", k).toString(),
        "12ABC34501DE35");
    markup(40);
    sync();

    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(CONCAT_WS('|', forn_cod_empresa, forn_nome, forn_cnpj, forn_ie) "
                         "ORDER BY forn_cod_empresa) FROM fornecedores")
                  .toString(),
              "1|Contribuinte A|12ABC34501DE35|151198446,2|OUTRA LOJA|12ABC34501DE35");
    const int forn = db->scalar("SELECT forn_id FROM fornecedores WHERE forn_cod_empresa=1").toInt();
    EXPECT_EQ(db->scalar("SELECT CONCAT_WS('|', pro_estoque, pro_custo, pro_preco, cod_fornecedor) FROM produtos "
                         "WHERE pro_barra='7896014400287' AND pro_cod_empresa=1")
                  .toString(),
              QStringLiteral("6|2.48|3.47|%1").arg(forn));
    EXPECT_EQ(db->scalar("SELECT CONCAT_WS('|', cod_fornecedor, fornecedor, qtd) FROM prod_historico").toString(),
              QStringLiteral("%1|Contribuinte A|6.000").arg(forn));
    EXPECT_EQ(
        db->scalar("SELECT CONCAT_WS('|', conta_fornecedor, cnpj, chave_nfe, conta_valor_total, conta_qtd_parcelas, "
                   "conta_p_venc) FROM contas_pagar")
            .toString(),
        QStringLiteral("%1|12ABC34501DE35|%2|164746.81|3|2023-12-31").arg(forn).arg(key));
    EXPECT_EQ(
        count(
            "SELECT COUNT(*) FROM contas_pagar_detalhe WHERE chave_nfe='15231212ABC34501DE35550010006643501427015080'"),
        3);
}

// The supplier screen keeps a CNPJ with its mask (and may have kept lower-case
// letters); the invoice carries it bare. Either way it is the same supplier.
TEST_F(SyncTest, SupplierRegisteredWithTheMaskIsTheInvoicesSupplier)
{
    for (const char* stored : {"12.ABC.345/01DE-35", "12.abc.345/01de-35", "12ABC34501DE35"}) {
        SCOPED_TRACE(stored);
        for (const char* t : {"fornecedores", "produtos", "prod_historico", "contas_pagar", "contas_pagar_detalhe",
                              "nfe_sincronizada", "entradaXml", "entradaXmlItens", "entradaXmlPag"})
            db->exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        db->exec("INSERT INTO fornecedores (forn_nome, forn_cnpj, forn_cod_empresa) VALUES ('NOME ANTIGO', :c, 1)",
                 {{"c", QString::fromLatin1(stored)}});
        const int forn = db->scalar("SELECT forn_id FROM fornecedores").toInt();
        const QStringList memo = imp->importaArquivos(
            {QStringLiteral(NFE_SAMPLES "/../cnpj_alfanumerico/nfe_emitente_cnpj_alfanumerico.xml")});
        ASSERT_TRUE(memo.isEmpty()) << memo.join('\n').toStdString();
        markup(40);
        sync();
        EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(CONCAT_WS('|', forn_id, forn_nome)) FROM fornecedores").toString(),
                  QStringLiteral("%1|Contribuinte A").arg(forn));
        EXPECT_EQ(db->scalar("SELECT cod_fornecedor FROM produtos WHERE pro_barra='7896014400287'").toInt(), forn);
        EXPECT_EQ(db->scalar("SELECT conta_fornecedor FROM contas_pagar").toInt(), forn);
    }
}

TEST_F(SyncTest, AnExistingPayableOfTheKeyIsNotDuplicated)
{
    db->exec("INSERT INTO contas_pagar (conta_desc, conta_cod_empresa, chave_nfe) VALUES ('LANCADA A MAO', 1, :k)",
             {{"k", chave(1)}});
    stage(nfeXml(chave(1), "9", {{"7891000000011", 1, 5}}, {{"1", "2024-04-10", 5}}));
    markup(10);
    sync();
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar"), 1);
    EXPECT_EQ(db->scalar("SELECT detalhe_conta_id FROM contas_pagar_detalhe").toInt(),
              db->scalar("SELECT conta_id FROM contas_pagar").toInt());
}

// An invoice synchronised before its record was kept (an older program) can be
// staged and synchronised again: its payable keeps one instalment per duplicate.
TEST_F(SyncTest, AnInvoiceStagedAgainKeepsOneInstalmentPerDuplicate)
{
    const QByteArray xml =
        nfeXml(chave(1), "9", {{"7891000000011", 2, 50}}, {{"001", "2024-04-10", 60}, {"002", "2024-05-10", 40}});
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        db->exec("DELETE FROM nfe_sincronizada");
        stage(xml);
        markup(10);
        sync();
        EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar"), 1);
        EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(CONCAT_WS('|', detalhe_n_parcela, detalhe_valor_parc) "
                             "ORDER BY detalhe_n_parcela SEPARATOR ';') FROM contas_pagar_detalhe")
                      .toString(),
                  "1|60;2|40");
    }
}

// Two companies may buy with the same supplier invoice key (a shared-stock group):
// each company's payable gets its own instalments.
TEST_F(SyncTest, EachCompanysPayableOfTheSameInvoiceGetsItsInstalments)
{
    const QByteArray xml =
        nfeXml(chave(1), "9", {{"7891000000011", 2, 50}}, {{"001", "2024-04-10", 60}, {"002", "2024-05-10", 40}});
    for (int empresa : {1, 2}) {
        SCOPED_TRACE(empresa);
        session.COD_EMPRESA = empresa;
        stage(xml);
        markup(10);
        sync();
        EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(CONCAT_WS('|', d.detalhe_n_parcela, d.detalhe_valor_parc) "
                             "ORDER BY d.detalhe_n_parcela SEPARATOR ';') FROM contas_pagar_detalhe d "
                             "JOIN contas_pagar c ON c.conta_id = d.detalhe_conta_id WHERE c.conta_cod_empresa = :e",
                             {{"e", empresa}})
                      .toString(),
                  "1|60;2|40");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe"), 4);
}

TEST_F(SyncTest, ASynchronisedInvoiceImportedAgainIsRefusedWithItsDate)
{
    const QByteArray xml = nfeXml(chave(1), "9", {{"7891000000011", 4, 5}}, {{"001", "2024-04-10", 20}});
    stage(xml);
    markup(20);
    sync();
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_barra='7891000000011'").toDouble(), 4);
    const QString after = shopData();

    clock.set(QDateTime(QDate(2024, 4, 2), QTime(8, 0)));
    const QStringList memo = imp->importaArquivos({file("again.xml", xml)});
    EXPECT_EQ(memo, QStringList{QStringLiteral("NF-e %1 já foi importada em 15/03/2024.").arg(chave(1))});
    EXPECT_EQ(staged(), 0);
    imp->VerificaGtin();
    EXPECT_EQ(imp->MENSSAGEM, "Não existem itens a serem sincornizados.");
    EXPECT_EQ(shopData(), after);
    EXPECT_EQ(count("SELECT COUNT(*) FROM prod_historico"), 1);

    // The record is the company's: another company brings the same invoice in once.
    session.COD_EMPRESA = 2;
    stage(xml);
    markup(20);
    sync();
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_cod_empresa=2").toDouble(), 4);
    EXPECT_EQ(imp->importaArquivos({file("again2.xml", xml)}),
              QStringList{QStringLiteral("NF-e %1 já foi importada em 02/04/2024.").arg(chave(1))});
}

// The other workstation gets past the company's named lock (its holder lost it,
// as a dropped link does) and reaches the same staged invoice while the first is
// still writing it: it waits for the first's commit and then applies nothing.
TEST_F(SyncTest, TwoWorkstationsReachingTheSameStagedInvoiceApplyItOnce)
{
    db->exec(
        "INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_cod_empresa) VALUES ('A', '7891000000011', 6, 1)");
    stage(nfeXml(chave(1), "9", {{"7891000000011", 4, 5}}, {{"1", "2024-04-10", 20}}));
    markup(20);

    ScriptedDialogs otherDialogs;
    Dm other(otherDialogs, clock, db->settingsDir(), QStringLiteral("ws2"));
    Session otherSession;
    otherSession.COD_EMPRESA = 1;
    otherSession.COD_USUARIO = 8;
    TdmIPBT otherIpbt(other, otherSession);
    Tdm_ImportaXML otherImp(other, otherSession, otherIpbt);
    std::atomic<bool> otherDone{false};
    std::atomic<qint64> otherLink{0};
    QString otherMessage, otherError;
    std::thread second;
    bool otherWaited = false;
    imp->passHook = [&](const QString& pass) {
        if (pass != "fornecedores")
            return;
        // The other workstation is on another node, where this one's turn is not seen.
        otherImp.tomaVezSincronizacao = false;
        // QtSql links belong to the thread that opens them: the other workstation opens its own there.
        second = std::thread([&] {
            try {
                QSqlQuery id = other.exec("SELECT CONNECTION_ID()");
                otherLink = id.next() ? id.value(0).toLongLong() : -1;
                otherImp.VerificaGtin();
                otherMessage = otherImp.MENSSAGEM;
            } catch (const DbError& e) {
                otherError = e.text();
            }
            other.disconnect();
            otherDone = true;
        });
        // Until the other one waits for a row lock of this still-open transaction (or has finished).
        QDeadlineTimer deadline(60000);
        while (!otherDone && !otherWaited && !deadline.hasExpired()) {
            if (otherLink > 0) {
                QSqlQuery st = db->exec("SHOW ENGINE INNODB STATUS");
                const QString text = st.next() ? st.value(2).toString() : QString();
                for (const QString& trx : text.split("---TRANSACTION"))
                    if (trx.contains(QStringLiteral("thread id %1,").arg(otherLink.load()))
                        && trx.contains("LOCK WAIT"))
                        otherWaited = true;
            }
            std::this_thread::yield();
        }
    };
    sync();
    second.join();
    EXPECT_TRUE(otherWaited);
    EXPECT_EQ(otherError, "");
    EXPECT_EQ(otherMessage, "Não existem itens a serem sincornizados.");
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_barra='7891000000011'").toDouble(), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM prod_historico"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fornecedores"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM nfe_sincronizada"), 1);
}

// A supplier's invoice of the tax-reform layout, with ICMS-ST, IS and IBS/CBS, carried into the shop.
TEST_F(SyncTest, TaxReformInvoiceReachesStockHistoryAndPayables)
{
    const QString key = QStringLiteral("15231207933914000154550010006643501427015088");
    db->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_cod_empresa) VALUES ('POLPA', "
             "'7896014400287', 4, 1)");
    ASSERT_TRUE(imp->importaArquivos({sample("nfe_reforma_tributaria.xml")}).isEmpty());
    markup(50);
    sync();

    EXPECT_EQ(
        db->scalar(
              "SELECT CONCAT_WS('|', pro_estoque, pro_custo, pro_preco, pro_ref, pro_csosn, pro_cfop, pro_ncm, nf) "
              "FROM produtos WHERE pro_barra='7896014400287'")
            .toString(),
        "10|2.48|3.72|UN1|102|5405|08119000|664350");
    const int forn =
        db->scalar("SELECT forn_id FROM fornecedores WHERE forn_cnpj='00127786000102' AND forn_cod_empresa=1").toInt();
    ASSERT_GT(forn, 0);
    EXPECT_EQ(
        db->scalar(
              "SELECT CONCAT_WS('|', cod_produto, cod_fornecedor, nf, preco_custo, preco_venda, fornecedor, obs, qtd) "
              "FROM prod_historico")
            .toString(),
        QStringLiteral("%1|%2|664350|2.48|3.72|Contribuinte A|Importado via XML|6.000")
            .arg(db->scalar("SELECT pro_id FROM produtos WHERE pro_barra='7896014400287'").toInt())
            .arg(forn));

    // One payable of the three duplicates; its total is their sum.
    QSqlQuery c =
        db->exec("SELECT conta_id, conta_fornecedor, conta_valor_total, conta_data_emissao, nfe, cnpj, conta_p_venc, "
                 "conta_qtd_parcelas FROM contas_pagar WHERE chave_nfe=:k",
                 {{"k", key}});
    ASSERT_TRUE(c.next());
    const QVariant conta = c.value(0);
    EXPECT_EQ(c.value(1).toInt(), forn);
    EXPECT_EQ(c.value(2).toString(), "164746.81");
    EXPECT_EQ(c.value(3).toDate(), QDate(2025, 7, 1));
    EXPECT_EQ(c.value(4).toString(), "664350");
    EXPECT_EQ(c.value(5).toString(), "00127786000102");
    EXPECT_EQ(c.value(6).toDate(), QDate(2023, 12, 31));
    EXPECT_EQ(c.value(7).toInt(), 3);
    EXPECT_FALSE(c.next());
    EXPECT_EQ(
        db->scalar("SELECT GROUP_CONCAT(CONCAT_WS('|', detalhe_n_parcela, detalhe_valor_parc, detalhe_valor_falta, "
                   "detalhe_data_vence, detalhe_status, forma_pag) ORDER BY detalhe_n_parcela SEPARATOR ';') "
                   "FROM contas_pagar_detalhe WHERE detalhe_conta_id=:c",
                   {{"c", conta}})
            .toString(),
        "1|54915.05|54915.05|2023-12-31|AGUARDANDO|Boleto;2|54915.05|54915.05|2024-01-10|AGUARDANDO|Boleto;"
        "3|54916.71|54916.71|2024-01-20|AGUARDANDO|Boleto");
    EXPECT_DOUBLE_EQ(
        db->scalar("SELECT SUM(detalhe_valor_parc) FROM contas_pagar_detalhe WHERE detalhe_conta_id=:c", {{"c", conta}})
            .toDouble(),
        164746.81);

    // Imported again after it was carried over: refused, nothing added.
    const QString after = shopData();
    EXPECT_EQ(imp->importaArquivos({sample("nfe_reforma_tributaria.xml")}),
              QStringList{QStringLiteral("NF-e %1 já foi importada em 15/03/2024.").arg(key)});
    EXPECT_EQ(staged(), 0);
    EXPECT_EQ(shopData(), after);
}

TEST_F(SyncTest, PayableTotalIsTheSumOfItsDuplicatesOnePerInstalment)
{
    const auto dup = [](const char* numero, const char* vencimento, const char* valor) {
        return QStringLiteral("<dup><nDup>%1</nDup><dVenc>%2</dVenc><vDup>%3</vDup></dup>")
            .arg(QLatin1String(numero), QLatin1String(vencimento), QLatin1String(valor));
    };
    const struct {
        const char* name;
        QString cobr;
        const char* total;
        const char* parcelas; // number|value|due date of each instalment
    } cases[] = {
        {"duplicates without fat",
         QStringLiteral("<cobr>") + dup("001", "2024-04-10", "60.00") + dup("002", "2024-05-10", "40.00") + "</cobr>",
         "100", "1|60|2024-04-10;2|40|2024-05-10"},
        {"the same nDup twice",
         QStringLiteral("<cobr><fat><nFat>7</nFat><vOrig>100.00</vOrig><vLiq>100.00</vLiq></fat>")
             + dup("001", "2024-04-10", "50.00") + dup("001", "2024-05-10", "50.00") + "</cobr>",
         "100", "1|50|2024-04-10;2|50|2024-05-10"},
        {"fat whose vLiq is not the duplicates' sum",
         QStringLiteral("<cobr><fat><nFat>7</nFat><vOrig>0.00</vOrig><vLiq>0.00</vLiq></fat>")
             + dup("1", "2024-04-10", "33.33") + dup("2", "2024-05-10", "33.33") + dup("3", "2024-06-10", "33.34")
             + "</cobr>",
         "100", "1|33.33|2024-04-10;2|33.33|2024-05-10;3|33.34|2024-06-10"},
        {"duplicates without nDup",
         QStringLiteral("<cobr><dup><dVenc>2024-04-10</dVenc><vDup>70.50</vDup></dup><dup><dVenc>2024-05-10</"
                        "dVenc><vDup>29.50</vDup>"
                        "</dup></cobr>"),
         "100", "1|70.5|2024-04-10;2|29.5|2024-05-10"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = chave(++n);
        stage(
            nfeXml(key, QString::number(n), {{"7891000000011", 2, 50}}, {}, QStringLiteral("12345678000199"), c.cobr));
        EXPECT_EQ(
            db->scalar("SELECT GROUP_CONCAT(DISTINCT CAST(valor_nf AS DOUBLE)) FROM entradaXmlPag WHERE chave_nfe=:k",
                       {{"k", key}})
                .toString(),
            c.total);
        markup(10);
        sync();
        QSqlQuery conta =
            db->exec("SELECT conta_id, conta_valor_total, conta_qtd_parcelas FROM contas_pagar WHERE chave_nfe=:k",
                     {{"k", key}});
        ASSERT_TRUE(conta.next());
        EXPECT_EQ(conta.value(1).toString(), c.total);
        EXPECT_EQ(conta.value(2).toInt(), QString(c.parcelas).count(';') + 1);
        EXPECT_EQ(
            db->scalar("SELECT GROUP_CONCAT(CONCAT_WS('|', detalhe_n_parcela, detalhe_valor_parc, detalhe_data_vence) "
                       "ORDER BY detalhe_n_parcela SEPARATOR ';') FROM contas_pagar_detalhe WHERE detalhe_conta_id=:c",
                       {{"c", conta.value(0)}})
                .toString(),
            c.parcelas);
        EXPECT_DOUBLE_EQ(
            db->scalar("SELECT SUM(detalhe_valor_parc) FROM contas_pagar_detalhe WHERE detalhe_conta_id=:c",
                       {{"c", conta.value(0)}})
                .toDouble(),
            conta.value(1).toDouble());
    }
}

} // namespace
} // namespace mercalo::test
