// The fiscal sale from the closing (F10) through the SAT emulator loaded by path.
#include "fiscal/cfe_extrato.h"
#include "fiscal/cfe_registro.h"
#include "fiscal/cfe_venda.h"
#include "fiscal/sat_config.h"
#include "fiscal/sat_library.h"
#include "fiscal/ui/f_sat.h"
#include "pdv/fiscal_sequence_sat.h"
#include "pdv/logic/sale_closing_fixture.h"
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/ui/preview.h"

#include "data/session.h"
#include "platform/paths.h"
#include "support/pdf_text.h"
#include "support/screen_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDirIterator>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

using namespace mercalo;
using namespace mercalo::fiscal;

namespace {

// Drives whole sales through fecharVenda into the SAT sequence, with an emulator library standing
// in for the device, and checks what each sale leaves behind: ped_NF on the sale, the sat_cfe row,
// XML files in a temporary folder, dialogs and print jobs. The fixture must activate the emulator
// before a sale can be sent. Tests load the same library through a second SatLibrary to block the
// device or read its last session, and count on both handles seeing one device state. The later
// tests run the same sales through the menu of the TF_SAT screen.
const QString kCodigo = QStringLiteral("12345678");
// The emitter's CNPJ, used for the activation and for [Emit] in the settings; it also names a
// folder level in the path of the stored XML.
const QString kCnpj = QStringLiteral("08723218000186");
// Ending that the closing adds after a failure text. The screen's own messages come without it, so
// tests of the two paths compare different strings.
const QString kDica = QStringLiteral(" \r Verifique os Dados Fiscais deste(s) produto(s).");

// Fixture that gives each test its own settings file, emulator home and XML folder, since gtest
// builds a new fixture object per test. Tests rely on that fresh start: one expects the device to
// have no sale session at all, another expects document number 000001.
class SatSequence : public test::ClosingFixture {
protected:
    void SetUp() override
    {
        ClosingFixture::SetUp();
        ASSERT_TRUE(home.isValid() && files.isValid());
        // Set before the library is loaded and activated below, so that the activation already
        // happens in this test's folder.
        qputenv("MERCALO_SAT_EMULATOR_HOME", home.filePath("emulador").toUtf8());
        db->exec("UPDATE empresa SET sat_ativo = 1, fonteIPBT = 'IBPT 24.1.A' WHERE emp_id = 1");
        // Comes after the UPDATE so that the session is filled from the changed company row.
        ASSERT_TRUE(CarregaEmpresa(*dm, session, 1));
        // There is no WHERE, so every product gets complete fiscal data. A test that needs a bad
        // product has to break these columns itself.
        db->exec("UPDATE produtos SET pro_cfop = 5102, pro_csosn = 102, pro_ref = 'UN', pro_ncm = '10063021', "
                 "imp_federal = 7.85, imp_estadual = 18");
        writeSettings(QStringLiteral(SAT_EMULATOR_LIBRARY));
        SatLibrary setup;
        setup.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
        // Without activation the sales below could not be accepted. As this is a fatal assertion
        // inside SetUp, gtest skips the test body when it fails.
        ASSERT_EQ(setup.ativarSAT(1, kCodigo, kCnpj, 35).codigo, 4000);
        sat = std::make_unique<pdv::SatFiscalSequence>(*dm, session, output, settings(), reportsDir,
                                                       files.filePath("CFe"));
    }

    QString settings() const { return home.filePath("mercalo.ini"); }

    // Replaces the whole settings file: WriteOnly truncates it, so sections left by an earlier
    // version, such as [MFE], disappear. Tests call this between sales on the same sequence object
    // and expect the next sale to follow the new contents.
    void writeSettings(const QString& library)
    {
        QFile f(settings());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The three-argument arg() fills all the places in one pass, so a percent sign followed by
        // a digit in the library path is not taken for a placeholder.
        f.write(
            QStringLiteral("[SAT]\r\nModelo=1\r\nNomeDLL=%1\r\nCodigoAtivacao=%2\r\nversaoDadosEnt=0.08\r\n"
                           "ArqLog=sat.log\r\n[Emit]\r\nCNPJ=%3\r\nIE=149626224113\r\n[SwH]\r\nCNPJ=16716114000172\r\n")
                .arg(library, kCodigo, kCnpj)
                .toUtf8());
    }

    // Closes the sale with a fiscal document requested, using *sat as the sequence. The cpf member
    // goes along with each call, so a test that sets it must clear it before a sale to an
    // unidentified consumer.
    pdv::ClosingOutcome fiscalSale(const QString& codigo, double total, pdv::Payments p)
    {
        pdv::ClosingInput in = input(codigo, consumidor, total, p);
        in.emitirNota = true;
        in.cpf = cpf;
        return pdv::fecharVenda(*dm, session, in, *sat, output);
    }

    // Reads ped_NF back from the sale: SIM once a CF-e is issued, NÃO after a failed attempt.
    QString nf(const QString& codigo) const { return header(codigo).value("ped_NF").toString(); }
    QString cpf; // what the consumer typed in the CPF/CNPJ box
    int count(const QString& sql) const { return db->scalar(sql).toInt(); }

    QStringList xmlFiles() const
    {
        QStringList out;
        // Walks the subfolders too, because the copies are stored several levels down by CNPJ and
        // date. The iterator promises no order, so callers pick files by name prefix and not by
        // position.
        QDirIterator it(files.path(), {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }

    // Every symbol zbarimg finds in the first page of `report`, as "TYPE:data".
    QStringList decode(const print::PreparedReport& report)
    {
        const QString pdf = files.filePath("extrato.pdf");
        report.exportPdf(pdf);
        // The codes are read from a rendered image of the page, so a barcode that is drawn but
        // unreadable fails the test as well.
        test::pdfToPng(pdf, files.filePath("extrato"), 300, true);
        QProcess z;
        z.start("zbarimg", {"-q", files.filePath("extrato.png")});
        // Waits at most 30 seconds. If zbarimg is not installed or fails, the output is empty and
        // the caller's checks on the codes fail.
        z.waitForFinished(30000);
        return QString::fromUtf8(z.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir home;
    QTemporaryDir files;
    // Built in SetUp once the settings exist, and replaced by a test that needs another XML
    // folder. Declared after the two folders, so it is destroyed before they are removed.
    std::unique_ptr<pdv::SatFiscalSequence> sat;
};

TEST_F(SatSequence, AcceptedSaleIsMarkedStoredAndPrintedWithDecodableCodes)
{
    // 2 x 25.00 plus 1 x 8.50 less the 0.50 discount gives the 58.00 passed as the total; paying
    // 60 leaves 2.00 of change.
    const QString codigo = openSale(consumidor, {{arroz, 2, 25.0}, {feijao, 1, 8.5, 0.5}});
    pdv::ClosingOutcome o = fiscalSale(codigo, 58.0, {.dinheiro = 60});
    ASSERT_TRUE(o.reset) << sat->log().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    EXPECT_EQ(nf(codigo), QStringLiteral("SIM"));

    const QStringList xml = xmlFiles();
    ASSERT_EQ(xml.size(), 2) << xml.join(' ').toStdString();
    const QString ad = *std::find_if(xml.begin(), xml.end(),
                                     [](const QString& p) { return QFileInfo(p).fileName().startsWith("AD"); });
    // The date folders come from the fixture's fixed day, 15 March 2024, and not from the day the
    // test runs.
    EXPECT_TRUE(ad.contains(QStringLiteral("/Vendas/%1/CFe/2024/03/15/AD").arg(kCnpj))) << ad.toStdString();
    QFile f(ad);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const ExtratoCFe cfe = lerCFe(QString::fromUtf8(f.readAll()));
    // The file name must be AD followed by the key inside the document, which ties the stored copy
    // to its contents.
    EXPECT_EQ(QFileInfo(ad).fileName(), QStringLiteral("AD%1.xml").arg(cfe.chave));
    EXPECT_EQ(cfe.vCFe, QStringLiteral("58.00"));
    // The payment holds the amount handed over, 60.00, and not the sale's total; the 2.00
    // difference appears separately as vTroco.
    EXPECT_EQ(cfe.pagamentos, QStringList{QStringLiteral("01|60.00")});
    EXPECT_EQ(cfe.vTroco, QStringLiteral("2.00"));
    // The register number is the operator's code padded with zeros to three digits, 7 giving 007.
    // This is why a code above 999 is refused in a later test.
    EXPECT_EQ(cfe.numeroCaixa, QStringLiteral("%1").arg(operador, 3, 10, QChar('0')));
    EXPECT_TRUE(cfe.infCpl.startsWith(QStringLiteral("Trib aprox R$ ")));

    ASSERT_EQ(output.jobs.size(), 1u);
    EXPECT_TRUE(output.jobs[0].preview);
    const QString page = output.jobs[0].report.pageText(0);
    EXPECT_TRUE(page.contains(chaveFormatada(cfe.chave))) << page.toStdString();
    const QStringList codes = decode(output.jobs[0].report);
    EXPECT_TRUE(codes.contains(QStringLiteral("CODE-128:") + cfe.chave)) << codes.join('\n').toStdString();
    EXPECT_TRUE(codes.contains(QStringLiteral("QR-Code:") + qrCodeTexto(cfe))) << codes.join('\n').toStdString();
    // Four separators mean five fields in the QR code text.
    EXPECT_EQ(qrCodeTexto(cfe).count('|'), 4);
}

TEST_F(SatSequence, RefusedSaleIsMarkedNaoWithTheDeviceMessage)
{
    SatLibrary direct;
    direct.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
    // Blocks the device through a second handle, so the sequence meets the refusal when it sends
    // the sale.
    ASSERT_EQ(direct.bloquearSAT(kCodigo).codigo, 16000);
    const QString codigo = openSale(consumidor, {{arroz, 1, 25.0}});
    pdv::ClosingOutcome o = fiscalSale(codigo, 25.0, {.dinheiro = 25});
    // A refusal does not undo the closing: closed is true while reset stays false. The sale keeps
    // its code, which lets the same one be closed again further down.
    EXPECT_FALSE(o.reset);
    EXPECT_TRUE(o.closed);
    EXPECT_EQ(nf(codigo), QStringLiteral("NÃO"));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("06006 - SAT bloqueado pelo contribuinte") + kDica);
    EXPECT_TRUE(output.jobs.empty());
    // Other XML files may exist after a refusal; just the names starting with AD, used for the
    // issued document, are ruled out.
    for (const QString& p : xmlFiles())
        EXPECT_FALSE(QFileInfo(p).fileName().startsWith("AD")) << p.toStdString();

    // Unblocked, the same sale goes through on a second closing.
    ASSERT_EQ(direct.desbloquearSAT(kCodigo).codigo, 17000);
    dialogs.messages.clear();
    EXPECT_TRUE(fiscalSale(codigo, 25.0, {.dinheiro = 25}).reset);
    EXPECT_EQ(nf(codigo), QStringLiteral("SIM"));
}

// Each case breaks one condition and expects one message, ped_NF at NÃO and a sale that is not
// reset. The device is asked once at the end, so a send from any of the cases would show there.
TEST_F(SatSequence, SalesThatCannotBeSentReachNoDevice)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString inMessage;
    };
    // The folder does not exist, and the path itself must appear in the message so that the
    // operator sees which library was looked for.
    const QString missing = home.filePath("nao-existe/libsat.so");
    // The order of the cases matters. They share the database, the settings file and cpf, and
    // several begin by undoing what the one before them changed. The lambdas capture by reference
    // and run inside the loop, not when the table is built.
    const Case cases[] = {
        {"register number above 999", [&] { session.COD_USUARIO = 1000; }, QStringLiteral("999")},
        {"product without CFOP", [&] { db->exec("UPDATE produtos SET pro_cfop = 0"); }, QStringLiteral("CFOP")},
        {"Integrador silent",
         [&] {
             // Restores the CFOP zeroed by the previous case; otherwise that error would come up
             // here again.
             db->exec("UPDATE produtos SET pro_cfop = 5102");
             // The exchange folders exist but nothing answers in them, so the wait runs out.
             // Timeout=1 keeps it short and is the number quoted in the expected message.
             QDir().mkpath(home.filePath("in"));
             QDir().mkpath(home.filePath("out"));
             QFile f(settings());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QStringLiteral("[SAT]\r\nModelo=3\r\nCodigoAtivacao=%1\r\n[Emit]\r\nCNPJ=%2\r\nIE=149626224113\r\n"
                                    "[MFE]\r\nInput=%3\r\nOutput=%4\r\nTimeout=1\r\n")
                         .arg(kCodigo, kCnpj, home.filePath("in"), home.filePath("out"))
                         .toUtf8());
         },
         QStringLiteral("O Integrador não respondeu em 1 segundos.")},
        // The layout takes digits only: refused before the device, as it would be.
        {"consumer CNPJ with letters",
         [&] {
             // Puts the emulator library back in place of the Integrador settings, so that the
             // consumer's CNPJ is the one thing wrong.
             writeSettings(QStringLiteral(SAT_EMULATOR_LIBRARY));
             cpf = QStringLiteral("12ABC34501DE35");
         },
         QStringLiteral("O CF-e não aceita CNPJ com letras (CNPJ do consumidor: 12.ABC.345/01DE-35)")},
        {"emitter CNPJ with letters",
         [&] {
             // Drops the consumer's CNPJ from the previous case, leaving the emitter's as the one
             // with letters.
             cpf.clear();
             QFile f(settings());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QStringLiteral("[SAT]\r\nModelo=1\r\nNomeDLL=%1\r\nCodigoAtivacao=%2\r\n[Emit]\r\n"
                                    "CNPJ=12.ABC.345/01DE-35\r\nIE=149626224113\r\n")
                         .arg(QStringLiteral(SAT_EMULATOR_LIBRARY), kCodigo)
                         .toUtf8());
         },
         QStringLiteral("O CF-e não aceita CNPJ com letras (CNPJ do emitente: 12.ABC.345/01DE-35)")},
        {"library missing", [&] { writeSettings(missing); }, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.messages.clear();
        // Undoes the first case, whose 1000 would otherwise be rejected in all the later ones too.
        session.COD_USUARIO = operador;
        c.arrange();
        // Opened after arrange(), so each case has a new sale made under the changed data.
        const QString codigo = openSale(consumidor, {{arroz, 1, 25.0}});
        pdv::ClosingOutcome o = fiscalSale(codigo, 25.0, {.dinheiro = 25});
        EXPECT_FALSE(o.reset);
        EXPECT_EQ(nf(codigo), QStringLiteral("NÃO"));
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(dialogs.messages[0].text.contains(c.inMessage)) << dialogs.messages[0].text.toStdString();
        EXPECT_TRUE(dialogs.messages[0].text.endsWith(kDica));
    }
    // Nothing reached the device.
    SatLibrary direct;
    direct.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
    // After an accepted sale this lookup answers 6000, as other tests show. Getting 19003 instead
    // means that no case left a sale session on the device.
    EXPECT_EQ(direct.consultarUltimaSessaoFiscal(kCodigo).codigo, 19003);
    // ArqLog holds a bare file name, which is looked for under settingsDir(). The line expected in
    // it comes from the missing library case.
    QFile log(QDir(settingsDir()).filePath("sat.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(log.readAll()).contains(QStringLiteral("SatError - Biblioteca do SAT não encontrada")));
}

TEST_F(SatSequence, FileCopyThatCannotBeWrittenLeavesTheIssuedDocumentOnRecord)
{
    // The copies' folder is a plain file: no XML copy can be written.
    QFile bloqueio(files.filePath("bloqueado"));
    ASSERT_TRUE(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    // The sequence is rebuilt because the copies' folder is given in its constructor. With a plain
    // file at that path, no subfolder can be created under it.
    sat = std::make_unique<pdv::SatFiscalSequence>(*dm, session, output, settings(), reportsDir, bloqueio.fileName());

    const QString codigo = openSale(consumidor, {{arroz, 2, 25.0}});
    const pdv::ClosingOutcome o = fiscalSale(codigo, 50.0, {.dinheiro = 50});
    // The device has already issued the document, so a failed copy must not turn the sale into a
    // failure.
    EXPECT_TRUE(o.reset);
    EXPECT_EQ(nf(codigo), QStringLiteral("SIM"));
    SatLibrary direct;
    direct.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
    const SatAnswer ultima = direct.consultarUltimaSessaoFiscal(kCodigo);
    ASSERT_EQ(ultima.codigo, 6000);
    QSqlQuery q = db->exec("SELECT status, chave, xml FROM sat_cfe WHERE ped_codigo = :c", {{"c", codigo}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("EMITIDO"));
    // chaveConsulta starts with CFe and the table holds the bare key, so the first three
    // characters are dropped: CFe3524... becomes 3524...
    EXPECT_EQ(q.value(1).toString(), ultima.chaveConsulta.mid(3));
    // The table keeps the device's XML in full, so the document survives even though no file copy
    // was written.
    EXPECT_EQ(q.value(2).toString(), ultima.arquivoTexto());
    // Together with the first next(), this proves there is exactly one row for the sale.
    EXPECT_FALSE(q.next());
    // The operator is warned about the copies, never told to check the fiscal data.
    ASSERT_FALSE(dialogs.messages.empty());
    for (const auto& m : dialogs.messages) {
        EXPECT_EQ(m.kind, MessageKind::Warning) << m.text.toStdString();
        EXPECT_FALSE(m.text.contains(kDica)) << m.text.toStdString();
    }
    EXPECT_EQ(output.jobs.size(), 1u);

    // Running the sequence again for that sale sends nothing.
    pdv::FiscalSaleRequest again;
    again.codigoVenda = codigo;
    again.forma = pdv::PaymentForm{1, QStringLiteral("DINHEIRO")};
    again.payments.dinheiro = 50;
    // Returns true because the sale already has its CF-e. The unchanged last key on the device and
    // the single row below show that nothing was issued twice.
    EXPECT_TRUE(sat->run(again));
    EXPECT_EQ(direct.consultarUltimaSessaoFiscal(kCodigo).chaveConsulta, ultima.chaveConsulta);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sat_cfe"), 1);
    EXPECT_EQ(nf(codigo), QStringLiteral("SIM"));
}

TEST_F(SatSequence, LostAnswerIsSettledBySessionLookupAndNeverResent)
{
    // 0.333 x 42.00 is 13.986, which rounds to the 13.99 charged and paid by debit card.
    const QString codigo = openSale(consumidor, {{queijo, 0.333, 42.0}});
    // Makes the emulator process the sale but lose its answer. The variable is process-wide and no
    // assertion stands between setting and clearing it, so a failure cannot leave it on for the
    // lookups below or for other tests.
    qputenv("MERCALO_SAT_EMULATOR_PERDE_RESPOSTA", "1");
    const pdv::ClosingOutcome o = fiscalSale(codigo, 13.99, {.debito = 13.99});
    qunsetenv("MERCALO_SAT_EMULATOR_PERDE_RESPOSTA");
    EXPECT_TRUE(o.reset) << dialogs.lastText().toStdString();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    EXPECT_EQ(nf(codigo), QStringLiteral("SIM"));
    SatLibrary direct;
    direct.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
    const SatAnswer ultima = direct.consultarUltimaSessaoFiscal(kCodigo);
    ASSERT_EQ(ultima.codigo, 6000);
    // The key on record equals the one the device reports for its last session, so the sale was
    // settled from the document already issued.
    EXPECT_EQ(db->scalar("SELECT chave FROM sat_cfe WHERE ped_codigo = :c AND status = 'EMITIDO'", {{"c", codigo}})
                  .toString(),
              ultima.chaveConsulta.mid(3));
    EXPECT_EQ(output.jobs.size(), 1u);

    pdv::FiscalSaleRequest again;
    again.codigoVenda = codigo;
    again.forma = pdv::PaymentForm{4, QStringLiteral("CARTAO DEBITO")};
    again.payments.debito = 13.99;
    EXPECT_TRUE(sat->run(again));
    EXPECT_EQ(direct.consultarUltimaSessaoFiscal(kCodigo).chaveConsulta, ultima.chaveConsulta);
    // Skips the CFe prefix (3) and the 31 digits before the document number: state 2, year and
    // month 4, CNPJ 14, model 2, serial 9. Number 000001 confirms that the device issued a single
    // document in the whole test.
    EXPECT_EQ(ultima.chaveConsulta.mid(3 + 31, 6), QStringLiteral("000001"));
}

TEST_F(SatSequence, SendLeftWithoutAnswerIsSettledBeforeAnythingIsSent)
{
    // A send recorded before the program stopped: the device either issued it or never saw it.
    struct Case {
        const char* what;
        bool deviceIssued;
    } cases[] = {{"issued before the stop", true}, {"never reached the device", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString codigo = openSale(consumidor, {{arroz, 1, 25.0}});
        int sessao = 0;
        if (c.deviceIssued) {
            // Sends the sale straight through the library, so the device holds the document while
            // sat_cfe knows nothing of it.
            CfeVendaInput in;
            in.operador = operador;
            in.itens = itensDaVenda(*dm, codigo);
            in.forma = QStringLiteral("DINHEIRO");
            in.fonteIbpt = QStringLiteral("IBPT 24.1.A");
            SatSettings s = readSatSettings(settings());
            SatLibrary direct;
            direct.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
            const SatAnswer a = direct.enviarDadosVenda(kCodigo, gerarVenda(s.emitente, in).xml);
            ASSERT_EQ(a.codigo, 6000) << a.raw.toStdString();
            sessao = a.numeroSessao;
        } else {
            // A session number for which the device has no sale, so the lookup cannot find an
            // answer.
            sessao = 424242;
        }
        // The ENVIANDO row is what remains when the program stops after recording a send and
        // before recording its result.
        db->exec("INSERT INTO sat_cfe (ped_codigo, sessao, status) VALUES (:c, :s, 'ENVIANDO')",
                 {{"c", codigo}, {"s", sessao}});
        SatLibrary direct;
        direct.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
        // Read after the direct send, so in the first case it is already this sale's key. In the
        // second it is the key of the first case's sale, as both use one device.
        const QString antes = direct.consultarUltimaSessaoFiscal(kCodigo).chaveConsulta;

        dialogs.messages.clear();
        EXPECT_TRUE(fiscalSale(codigo, 25.0, {.dinheiro = 25}).reset) << dialogs.lastText().toStdString();
        EXPECT_EQ(nf(codigo), QStringLiteral("SIM"));
        const QString depois = direct.consultarUltimaSessaoFiscal(kCodigo).chaveConsulta;
        if (c.deviceIssued)
            EXPECT_EQ(depois, antes) << "settled from the session, not sent again";
        else
            EXPECT_NE(depois, antes) << "sent once the device said it never got it";
        // Both paths must end the same way, with the key of the device's last document stored as
        // EMITIDO for this sale.
        EXPECT_EQ(db->scalar("SELECT chave FROM sat_cfe WHERE ped_codigo = :c AND status = 'EMITIDO'", {{"c", codigo}})
                      .toString(),
                  depois.mid(3));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM sat_cfe WHERE status = 'ENVIANDO'")), 0);
    }
}

// The SAT screen's "Enviar Venda": one call whose outcome the screen only shows.
TEST_F(SatSequence, ScreenSendComesBackAsOneOutcomeToShow)
{
    SatLibrary device;
    device.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
    // this-> is required: the local variable is already in scope inside its own initializer and
    // hides the method of the same name.
    const SatSettings settings = readSatSettings(this->settings());
    auto dadosVenda = [&](const QString& codigo) {
        CfeVendaInput in;
        in.operador = operador;
        in.itens = itensDaVenda(*dm, codigo);
        in.forma = QStringLiteral("DINHEIRO");
        in.payments.dinheiro = 25;
        in.fonteIbpt = QStringLiteral("IBPT 24.1.A");
        return gerarVenda(settings.emitente, in).xml;
    };
    struct Case {
        const char* what;
        bool comCodigo;    // the sale's code goes with the data
        bool emitidaAntes; // the sale's CF-e was issued by an earlier send
        bool bloqueado;    // the device refuses every sale
        bool enviado;      // the device is asked
        int codigo;        // its answer; 0: none to show
        const char* erro;  // the one message shown ("%1" the sale, "%2" the key); empty: none
        const char* nf;    // ped_NF afterwards
        bool recebido;     // a signed CF-e to show
    } cases[] = {
        {"accepted", true, false, false, true, 6000, "", "SIM", true},
        {"refused", true, false, true, true, 6006, "06006 - SAT bloqueado pelo contribuinte", "NÃO", false},
        {"issued before", true, true, false, false, 0, "A venda %1 já tem o CF-e emitido (chave %2).", "SIM", true},
        {"data only", false, false, false, true, 6000, "", "SIM", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString codigo = openSale(consumidor, {{arroz, 1, 25.0}});
        // Starting from SIM makes the NÃO of the refused case something the call must have
        // written. In the data-only case it shows that the sale was left alone.
        db->exec("UPDATE pedidos SET ped_NF = 'SIM' WHERE ped_codigo = :c", {{"c", codigo}});
        const QString xml = dadosVenda(codigo);
        if (c.emitidaAntes) {
            ASSERT_EQ(enviarCfe(*dm, device, kCodigo, codigo, xml).situacao, SituacaoCfe::Emitido);
        }
        if (c.bloqueado) {
            ASSERT_EQ(device.bloquearSAT(kCodigo).codigo, 16000);
        }
        // Both counters are read after the arrangement, so an earlier send or the blocking does
        // not count towards the call under test.
        const int sessoes = device.lastSession();
        const int registros = count(QStringLiteral("SELECT COUNT(*) FROM sat_cfe"));

        // An empty code stands for data sent without a sale: the device is asked, but no sale is
        // marked and no row is written.
        const EnvioVendaSat r = enviarVendaSat(*dm, device, kCodigo, c.comCodigo ? codigo : QString(), xml);

        EXPECT_EQ(r.enviado, c.enviado);
        // The session number must move exactly when the device is meant to be asked; an already
        // issued sale is answered without contacting it.
        EXPECT_EQ(device.lastSession() != sessoes, c.enviado);
        // The answer is optional; when there is none it is compared as 0, the value the table uses
        // for that.
        EXPECT_EQ(r.resposta ? r.resposta->codigo : 0, c.codigo);
        const QString chave =
            db->scalar("SELECT chave FROM sat_cfe WHERE ped_codigo = :c AND status = 'EMITIDO'", {{"c", codigo}})
                .toString();
        QString erro = QString::fromUtf8(c.erro);
        // Just the message for an already issued sale has placeholders. They are filled with the
        // sale's code and the key read above, so the text must name the document on record.
        if (erro.contains(QLatin1String("%1"))) {
            erro = erro.arg(codigo, chave);
        }
        EXPECT_EQ(r.erros, erro.isEmpty() ? QStringList() : QStringList{erro});
        EXPECT_EQ(nf(codigo), QString::fromUtf8(c.nf));
        EXPECT_EQ(!r.recebido.isEmpty(), c.recebido);
        // What the screen gets must be the stored XML. For the sale issued before, that is the
        // document of the earlier send.
        if (c.comCodigo && c.recebido) {
            EXPECT_EQ(r.recebido, db->scalar("SELECT xml FROM sat_cfe WHERE ped_codigo = :c AND status = 'EMITIDO'",
                                             {{"c", codigo}})
                                      .toString());
        }
        if (!c.comCodigo) {
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM sat_cfe")), registros) << "nothing recorded";
        }
        if (c.bloqueado) {
            // The cases share one device, so it has to be opened again for the ones that follow.
            ASSERT_EQ(device.desbloquearSAT(kCodigo).codigo, 17000);
        }
    }
}

TEST_F(SatSequence, LastSaleIsCancelledAndTheCancellationExtractPrinted)
{
    const QString codigo = openSale(consumidor, {{queijo, 0.5, 42.0}});
    ASSERT_TRUE(fiscalSale(codigo, 21.0, {.debito = 21}).reset);
    QStringList xml = xmlFiles();
    // Looked up before cancelling, while the sale's own copy is the one with this prefix; ADC,
    // used for the cancellation, begins with AD too.
    const QString ad = *std::find_if(xml.begin(), xml.end(),
                                     [](const QString& p) { return QFileInfo(p).fileName().startsWith("AD"); });
    // Removes the sale's extract, so the single job counted below is the one for the cancellation.
    output.jobs.clear();
    ASSERT_TRUE(sat->cancelarUltimaVenda(ad)) << sat->log().join('\n').toStdString();
    EXPECT_TRUE(
        sat->log().contains(QStringLiteral("07000 - Cupom cancelado com sucesso + conteúdo CF-e-SAT cancelado.")));
    ASSERT_EQ(sat->arquivos().size(), 1);
    EXPECT_TRUE(QFileInfo(sat->arquivos()[0]).fileName().startsWith("ADC"));
    ASSERT_EQ(output.jobs.size(), 1u);
    // The file name without its extension is AD plus the key, so dropping two characters leaves
    // the key of the sale.
    const QString chaveVenda = QFileInfo(ad).completeBaseName().mid(2);
    const QStringList codes = decode(output.jobs[0].report);
    EXPECT_TRUE(codes.contains(QStringLiteral("CODE-128:") + chaveVenda)) << codes.join('\n').toStdString();
    // Only once.
    EXPECT_FALSE(sat->cancelarUltimaVenda(ad));
    EXPECT_TRUE(dialogs.messages.back().text.startsWith(QStringLiteral("07007")));
}

TEST_F(SatSequence, HostileOrBrokenXmlToCancelChangesNothing)
{
    const QString codigo = openSale(consumidor, {{arroz, 1, 25.0}});
    // A valid sale comes first, so there is something a bad file could wrongly cancel.
    ASSERT_TRUE(fiscalSale(codigo, 25.0, {.dinheiro = 25}).reset);
    // Covers XML cut off in mid-attribute, a DOCTYPE with nested entities, 3 MiB that are not XML,
    // and well-formed XML of another document type. The entities expand to only 4 x 10 = 40
    // characters, so that case does not depend on size.
    struct Case {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"truncated.xml", "<CFe><infCFe Id=\"CFe3524"},
        {"entities.xml", "<?xml version=\"1.0\"?><!DOCTYPE CFe [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                         "\"&a;&a;&a;&a;\">]><CFe>&b;</CFe>"},
        {"huge.xml", QByteArray(3 * 1024 * 1024, 'x')},
        {"other.xml", "<NFe><infNFe Id=\"NFe1\"/></NFe>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(files.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        // Closed before the call so that the buffered bytes are on disk when the sequence opens
        // the file.
        f.close();
        dialogs.messages.clear();
        EXPECT_FALSE(sat->cancelarUltimaVenda(f.fileName()));
        EXPECT_EQ(dialogs.messages.size(), 1u);
    }
    SatLibrary direct;
    direct.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
    EXPECT_EQ(direct.consultarUltimaSessaoFiscal(kCodigo).codigo, 6000); // the sale is still the last fiscal session
}

} // namespace

namespace {

// The "Configurar SAT" screen driven through its menu for a sale handed to it.
class SatScreenSale : public test::ScreenFixtureOn<SatSequence> {
protected:
    void SetUp() override
    {
        ScreenFixtureOn::SetUp();
        // The screen reads the same settings file as the sequence, so it works with the emulator
        // activated in the base SetUp.
        f = std::make_unique<TF_SAT>(*ctx, nullptr, settings());
        f->setReportsDir(reportsDir);
        f->inicializar();
        ASSERT_TRUE(f->device().loaded()) << dialogs.lastText().toStdString();
    }
    void TearDown() override
    {
        // The screen was built on *ctx, so it has to go before the base fixture takes its context
        // down.
        f.reset();
        ScreenFixtureOn::TearDown();
    }
    // Triggers the first action whose text matches exactly, and returns after its handlers have
    // run, so tests can read the results at once. A missing entry is reported without stopping the
    // test.
    void menu(const QString& entry)
    {
        for (QAction* a : f->findChildren<QAction*>())
            if (a->text() == entry) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no menu entry " << entry.toStdString();
    }
    // The name must be the object name of an existing text box, because findChild returns null for
    // an unknown one.
    QString memo(const char* name) const { return f->findChild<QPlainTextEdit*>(name)->toPlainText(); }
    // Hands over the sale's code with the payment and operator but without items. The XML
    // generated later still lists the products, so the screen has to get them from the code.
    void handOver(const QString& codigo, double dinheiro)
    {
        CfeVendaInput in;
        in.operador = operador;
        in.forma = QStringLiteral("DINHEIRO");
        in.payments.dinheiro = dinheiro;
        in.fonteIbpt = QStringLiteral("IBPT 24.1.A");
        f->setVenda(codigo, in);
    }
    // The report shown by the last preview, as PDF text.
    QString previewText()
    {
        const auto previews = f->findChildren<print::ReportPreview*>();
        // With no preview open the result is an empty string, so a check for expected text fails
        // instead of crashing.
        if (previews.isEmpty())
            return {};
        const QString pdf = files.filePath("preview.pdf");
        previews.last()->report().exportPdf(pdf);
        return test::pdfText(pdf);
    }

    std::unique_ptr<TF_SAT> f;
};

} // namespace

TEST_F(SatScreenSale, MenuGeneratesSendsAndPrintsTheSaleHandedToTheScreen)
{
    const QString codigo = openSale(consumidor, {{arroz, 2, 25.0}});
    // Set to NÃO first, so the SIM seen later can come from nothing but the send.
    db->exec("UPDATE pedidos SET ped_NF = 'NÃO' WHERE ped_codigo = :c", {{"c", codigo}});
    handOver(codigo, 50);

    menu(QStringLiteral("Gerar Venda"));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    EXPECT_TRUE(memo("mVendaEnviar").contains("<xProd>ARROZ TIPO 1 5KG</xProd>")) << memo("mVendaEnviar").toStdString();
    EXPECT_TRUE(memo("mLog").contains("Venda Gerada"));
    // Nothing has been sent yet: the sale is not fiscal.
    EXPECT_EQ(nf(codigo), QStringLiteral("NÃO"));

    menu(QStringLiteral("Enviar Venda"));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    const QString log = memo("mLog");
    // The fixture's clock stands still at 14:20:05, so start and end are equal and the elapsed
    // time is exactly 0.00 seconds.
    EXPECT_TRUE(log.contains(QString(48, '-')
                             + "\nIniciado em: 15/03/2024 14:20:05\nFinalizado em: 15/03/2024 14:20:05\n\n"
                               "Tempo de Envio e Recebimento: 0.00 segundos\n"
                             + QString(48, '-')))
        << log.toStdString();
    EXPECT_TRUE(log.contains("06000 - ")) << log.toStdString();
    const ExtratoCFe cfe = lerCFe(memo("mRecebido"));
    EXPECT_EQ(cfe.vCFe, QStringLiteral("50.00"));
    EXPECT_EQ(nf(codigo), QStringLiteral("SIM"));

    // Sends the extract to the on-screen preview, where previewText() finds it.
    f->findChild<QCheckBox*>("cbPreview")->setChecked(true);
    menu(QStringLiteral("Imprimir Extrato Venda"));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    const QString completo = previewText();
    EXPECT_TRUE(completo.contains("ARROZ TIPO 1 5KG")) << completo.toStdString();
    EXPECT_TRUE(memo("mLog").contains("Diferença: 0.00 segundos"));
}

TEST_F(SatScreenSale, RefusedSendRecordsNaoAndShowsTheDeviceMessage)
{
    SatLibrary direct;
    direct.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
    ASSERT_EQ(direct.bloquearSAT(kCodigo).codigo, 16000);
    const QString codigo = openSale(consumidor, {{arroz, 1, 25.0}});
    // Set to SIM first, so the NÃO expected below must have been written by the refused send.
    db->exec("UPDATE pedidos SET ped_NF = 'SIM' WHERE ped_codigo = :c", {{"c", codigo}});
    handOver(codigo, 25);
    // Sending without generating first builds the sale data.
    menu(QStringLiteral("Enviar Venda"));
    EXPECT_TRUE(memo("mVendaEnviar").contains("<CFe>"));
    EXPECT_EQ(nf(codigo), QStringLiteral("NÃO"));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // Compared in full: on the screen the device's message stands alone, without the hint that the
    // closing adds.
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("06006 - SAT bloqueado pelo contribuinte"));
    EXPECT_TRUE(memo("mRecebido").isEmpty());
}

TEST_F(SatScreenSale, ShortExtractLeavesTheItemsOutAndKeepsKeyAndCodes)
{
    // 2 x 25.00 plus 8.50 is 58.50, the total looked for in the short extract; 60 is the amount
    // paid.
    const QString codigo = openSale(consumidor, {{arroz, 2, 25.0}, {feijao, 1, 8.5}});
    handOver(codigo, 60);
    menu(QStringLiteral("Enviar Venda"));
    // Fatal, because everything below reads the received document, which would be missing after a
    // failed send.
    ASSERT_EQ(nf(codigo), QStringLiteral("SIM")) << dialogs.lastText().toStdString();
    const ExtratoCFe cfe = lerCFe(memo("mRecebido"));

    f->findChild<QCheckBox*>("cbPreview")->setChecked(true);
    menu(QStringLiteral("Imprimir Extrato Venda Resumido"));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    const QString curto = previewText();
    EXPECT_FALSE(curto.contains("ARROZ")) << curto.toStdString();
    EXPECT_FALSE(curto.contains("FEIJ")) << curto.toStdString();
    // Accepts either decimal separator, so the check is on the amount and not on the number
    // format.
    EXPECT_TRUE(curto.contains("58,50") || curto.contains("58.50")) << curto.toStdString();
    EXPECT_TRUE(curto.contains(chaveFormatada(cfe.chave))) << curto.toStdString();
    // The codes come from the newest preview and must match the received document, as the short
    // layout may drop items but not the key or the QR code.
    const QStringList codes = decode(f->findChildren<print::ReportPreview*>().last()->report());
    EXPECT_TRUE(codes.contains(QStringLiteral("CODE-128:") + cfe.chave)) << codes.join('\n').toStdString();
    EXPECT_TRUE(codes.contains(QStringLiteral("QR-Code:") + qrCodeTexto(cfe))) << codes.join('\n').toStdString();
}
