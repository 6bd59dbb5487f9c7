// The back office's NFC-e list: the company's documents by period and status,
// the numbers of a series that carry no document, and the screen's actions
// (cancel, void, resend, XML, service status) against the local service.
#include "fiscal/nfce/nfce_documents.h"
#include "fiscal/nfce/nfce_queue.h"
#include "fiscal/ui/frm_nfce_documentos.h"
#include "fiscal/ui/screens.h"
#include "nfce_mock_service.h"
#include "platform/ini_file.h"
#include "support/screen_fixture.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

namespace mercalo::test {
namespace {

using namespace mercalo::nfce;

// Digits only, as the XML carries it. The company row is stored with punctuation, so the void test
// also shows that the punctuation is dropped.
const QString kCnpj = QStringLiteral("33657677000156"); // the model document's emitter

// ---------------------------------------------------------------- logic

class NfceDocumentsTest : public DbFixture {
protected:
    // The fixed afternoon clock gives the documents stamped with clock.now() the same time in
    // every run.
    void SetUp() override
    {
        DbFixture::SetUp();
        clock.set(QDateTime(QDate(2026, 3, 10), QTime(15, 0)));
    }

    // Writes a document row directly, without sender or service, and returns its id. The result
    // code and protocol are filled for an authorised document and the reason for a rejected one;
    // the other statuses leave them NULL.
    int insertDoc(int company, int serie, int numero, const QString& status, const QDateTime& at,
                  const QString& total = "10.00")
    {
        // Builds a 44-digit key from company (2 digits), series (3) and number (39). The same
        // number in another series or company therefore gets another key, and the query at the end
        // finds exactly this row.
        const QString chave = QStringLiteral("%1%2%3")
                                  .arg(company, 2, 10, QLatin1Char('0'))
                                  .arg(serie, 3, 10, QLatin1Char('0'))
                                  .arg(numero, 39, 10, QLatin1Char('0'));
        // The XML carries a vProd of 99.00 beside the vNF, so reading the wrong element would show
        // up in the total.
        db->exec("INSERT INTO nfce_documento (cod_empresa, serie, numero, ped_codigo, chave, status, xml, emitido_em, "
                 "c_stat, x_motivo, protocolo) VALUES (:e, :s, :n, :p, :c, :st, :x, :at, :cs, :m, :prot)",
                 {{"e", company},
                  {"s", serie},
                  {"n", numero},
                  {"p", QStringLiteral("PED%1").arg(numero)},
                  {"c", chave},
                  {"st", status},
                  {"x", "<NFe><infNFe><total><ICMSTot><vProd>99.00</vProd><vNF>" + total
                            + "</vNF></ICMSTot></total></infNFe></NFe>"},
                  {"at", at},
                  {"cs", status == "AUTORIZADA" ? QVariant(100) : QVariant()},
                  {"m", status == "REJEITADA" ? QVariant("Rejeição: Informado NCM inexistente") : QVariant()},
                  {"prot", status == "AUTORIZADA" ? QVariant(QStringLiteral("1352%1").arg(numero)) : QVariant()}});
        return db->scalar("SELECT id FROM nfce_documento WHERE chave = :c", {{"c", chave}}).toInt();
    }
    // Records a voided range; both ends belong to it, so 2 to 2 voids one number.
    void insertVoid(int company, int serie, int ini, int fim)
    {
        db->exec("INSERT INTO nfce_inutilizacao (cod_empresa, serie, numero_inicial, numero_final, justificativa, "
                 "criado_em) "
                 "VALUES (:e, :s, :i, :f, 'numeracao pulada pelo sistema', NOW())",
                 {{"e", company}, {"s", serie}, {"i", ini}, {"f", fim}});
    }
    // Keeps the order of the rows, so comparing the result also checks the sorting.
    static QList<int> numbers(const QList<DocumentRow>& rows)
    {
        QList<int> n;
        for (const DocumentRow& r : rows)
            n << r.numero;
        return n;
    }
};

TEST_F(NfceDocumentsTest, ListsTheCompanysDocumentsOfThePeriodAndStatus)
{
    const QDate d(2026, 3, 10);
    // One second before the day starts, so it must stay out of the one-day list.
    insertDoc(1, 1, 1, "AUTORIZADA", QDateTime(d.addDays(-1), QTime(23, 59, 59)));
    // Midnight sharp belongs to the day. Number 4 at 23:59:59 is still in, and number 5 at the
    // next midnight is out.
    const int first = insertDoc(1, 1, 2, "AUTORIZADA", QDateTime(d, QTime(0, 0)), "1234.56");
    insertDoc(1, 1, 3, "REJEITADA", QDateTime(d, QTime(12, 0)));
    insertDoc(1, 1, 4, "CANCELADA", QDateTime(d, QTime(23, 59, 59)));
    insertDoc(1, 1, 5, "PENDENTE", QDateTime(d.addDays(1), QTime(0, 0)));
    insertDoc(2, 1, 6, "AUTORIZADA", QDateTime(d, QTime(10, 0))); // another company, same day

    NfceDocuments docs(*dm, 1);
    // The same date at both ends means one whole day, not an empty period.
    const QList<DocumentRow> day = docs.listar(d, d);
    EXPECT_EQ(numbers(day), (QList<int>{4, 3, 2})) << "the whole day, newest first, this company only";
    ASSERT_EQ(day.size(), 3);
    // Newest first puts the midnight document, number 2, in the last place.
    const DocumentRow& r = day.at(2);
    EXPECT_EQ(r.id, first);
    EXPECT_EQ(r.serie, 1);
    EXPECT_EQ(r.pedido, "PED2");
    EXPECT_DOUBLE_EQ(r.total, 1234.56) << "the document's vNF, not another value of the XML";
    EXPECT_EQ(r.status, "AUTORIZADA");
    EXPECT_EQ(r.cStat, 100);
    // The helper appends the number to "1352", which for number 2 gives 13522.
    EXPECT_EQ(r.protocolo, "13522");
    EXPECT_EQ(r.emitidoEm, QDateTime(d, QTime(0, 0)));
    EXPECT_EQ(day.at(1).xMotivo, "Rejeição: Informado NCM inexistente");

    EXPECT_EQ(numbers(docs.listar(d, d, {"AUTORIZADA"})), (QList<int>{2}));
    // Several statuses widen the filter, and the result still comes newest first.
    EXPECT_EQ(numbers(docs.listar(d, d, {"REJEITADA", "CANCELADA"})), (QList<int>{4, 3}));
    // One more day on each side brings in numbers 1 and 5.
    EXPECT_EQ(numbers(docs.listar(d.addDays(-1), d.addDays(1))), (QList<int>{5, 4, 3, 2, 1}));
    EXPECT_TRUE(docs.listar(d.addDays(2), d.addDays(3)).isEmpty());
    EXPECT_EQ(numbers(NfceDocuments(*dm, 2).listar(d, d)), (QList<int>{6}));
    // A typed status is a value, never SQL.
    EXPECT_TRUE(docs.listar(d, d, {"x') OR ('1'='1"}).isEmpty());
}

TEST_F(NfceDocumentsTest, FindsTheNumbersThatCarryNoDocument)
{
    struct Case {
        const char* name;
        QList<int> docs;          // numbers of company 1, series 1
        QList<NumberRange> voids; // voided ranges of company 1, series 1
        // First and last number searched, both included.
        int ini, fim;
        QList<NumberRange> gaps;
        // Has a default, so the cases without a refused document can leave it out.
        QList<int> rejected = {}; // numbers whose document the service refused
    };
    // Take the case with voids splitting a gap: documents 1 and 10 leave 2 to 9 open, and voiding
    // 3 to 4 and 7 cuts that into 2, 5 to 6 and 8 to 9. A rejected document does not use up its
    // number: with 1 and 3 issued and 2 refused, 2 is still a gap.
    const QList<Case> cases{
        {"no gaps", {1, 2, 3, 4, 5}, {}, 1, 5, {}},
        {"gaps in the middle", {1, 2, 5, 9}, {}, 1, 9, {{3, 4}, {6, 8}}},
        {"gap at the start of the range", {3, 4}, {}, 1, 4, {{1, 2}}},
        {"gap at the end of the range", {1}, {}, 1, 3, {{2, 3}}},
        {"nothing issued", {}, {}, 5, 7, {{5, 7}}},
        {"range inside the numbering", {1, 2, 3, 8}, {}, 2, 6, {{4, 6}}},
        {"a voided number is not a gap", {1, 4}, {{2, 2}}, 1, 4, {{3, 3}}},
        {"a void covering the whole gap", {1, 6}, {{2, 5}}, 1, 6, {}},
        {"voids splitting a gap", {1, 10}, {{3, 4}, {7, 7}}, 1, 10, {{2, 2}, {5, 6}, {8, 9}}},
        {"a void reaching past the range", {5}, {{1, 3}}, 2, 5, {{4, 4}}},
        {"a rejected number is to be voided", {1, 3}, {}, 1, 3, {{2, 2}}, {2}},
        {"rejected numbers at the end", {1}, {}, 1, 3, {{2, 3}}, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same numbers, so rows left from the case before would fill or settle
        // gaps of this one.
        db->exec("DELETE FROM nfce_documento");
        db->exec("DELETE FROM nfce_inutilizacao");
        // Even numbers go in as cancelled, which shows that a cancelled document still occupies
        // its number.
        for (int n : c.docs)
            insertDoc(1, 1, n, n % 2 ? "AUTORIZADA" : "CANCELADA", clock.now());
        for (int n : c.rejected)
            insertDoc(1, 1, n, "REJEITADA", clock.now());
        for (const NumberRange& v : c.voids)
            insertVoid(1, 1, v.inicial, v.final_);
        // Other series and companies neither fill nor settle these numbers.
        for (int n = c.ini; n <= c.fim; ++n) {
            // These rows cover the whole searched range in series 2 and in company 2. If the
            // search ignored either column, the expected gaps would vanish.
            insertDoc(1, 2, n, "AUTORIZADA", clock.now());
            insertDoc(2, 1, n, "AUTORIZADA", clock.now());
        }
        insertVoid(2, 1, c.ini, c.fim);
        insertVoid(1, 2, c.ini, c.fim);
        // Compared as a list, so the ranges must come in ascending order with neighbouring numbers
        // joined.
        EXPECT_EQ(NfceDocuments(*dm, 1).lacunas(1, c.ini, c.fim), c.gaps);
    }
}

TEST_F(NfceDocumentsTest, ReadsOnlyTheCompanysOwnXml)
{
    const int mine = insertDoc(1, 1, 1, "AUTORIZADA", clock.now(), "5.00");
    // Same series and number as the first one, so the company alone tells the two apart.
    const int theirs = insertDoc(2, 1, 1, "AUTORIZADA", clock.now());
    // Once an authorised XML is stored, principal() must give that one, while the XML first
    // written stays available in the xml field.
    db->exec("UPDATE nfce_documento SET xml_autorizado = '<nfeProc>autorizado</nfeProc>' WHERE id = :i", {{"i", mine}});
    NfceDocuments docs(*dm, 1);
    DocumentXml x;
    ASSERT_TRUE(docs.xml(mine, x));
    EXPECT_EQ(x.principal(), "<nfeProc>autorizado</nfeProc>");
    EXPECT_TRUE(x.xml.contains("<vNF>5.00</vNF>"));
    // An id of another company gets the same answer as one that does not exist.
    EXPECT_FALSE(docs.xml(theirs, x));
    EXPECT_FALSE(docs.xml(9999, x));
}

// ---------------------------------------------------------------- screen

class NfceDocumentsScreen : public ScreenFixture {
protected:
    // Prepares company 1, its certificate and a settings file whose service addresses lead to the
    // local mock, so that the screen's own sending code runs from end to end.
    void SetUp() override
    {
        ScreenFixture::SetUp();
        // The service stamps its answers with the real time; the cancellation window counts from it.
        clock.set(QDateTime::currentDateTime());
        session.COD_EMPRESA = 1;
        // Works whether or not company 1 already exists; an existing row only has its CNPJ changed
        // to the one the documents carry.
        db->exec("INSERT INTO empresa (emp_id, emp_nome, emp_cnpj) VALUES (1, 'LOJA', '33.657.677/0001-56') "
                 "ON DUPLICATE KEY UPDATE emp_cnpj = '33.657.677/0001-56'");
        // The settings are saved first. The same file is then opened as an INI file, and the CA,
        // timeout and address keys are added to it.
        NfceSettings s;
        s.certificatePath = TestPki::shared().clientP12();
        s.certificatePassword = TestPki::p12Password();
        ASSERT_TRUE(saveNfceSettings(db->settingsDir(), s));
        IniFile ini(nfceSettingsPath(db->settingsDir()));
        ini.writeString("Transmissao", "CA", TestPki::shared().caPem());
        // Short, so the test with the silent service does not wait long.
        ini.writeInt("Transmissao", "TimeoutSegundos", 2);
        // Each of the services used here gets the mock's address.
        for (Service sv : {Service::Autorizacao, Service::StatusServico, Service::ConsultaProtocolo,
                           Service::RecepcaoEvento, Service::Inutilizacao})
            ini.writeString("Transmissao", "URL_" + serviceName(sv), service.url(sv));
        ASSERT_TRUE(ini.save());
        service.setMode("ok");
        registerFiscalScreens(*ctx);
    }

    // Stores a fake document with its own key and XML, without sending it. A row put in as
    // AUTORIZADA is therefore authorised in the database alone; the mock knows nothing of it.
    int insertDoc(const FakeNfce& f, const QString& sale, const QString& status = "PENDENTE")
    {
        db->exec(
            "INSERT INTO nfce_documento (cod_empresa, serie, numero, ped_codigo, chave, tp_emis, tp_amb, status, xml, "
            "emitido_em) VALUES (1, 1, :n, :p, :c, :t, 2, :st, :x, :agora)",
            {{"n", f.numero},
             {"p", sale},
             {"c", f.chave},
             {"t", f.tpEmis},
             {"st", status},
             {"x", QString::fromUtf8(f.xml)},
             {"agora", clock.now()}});
        return db->scalar("SELECT id FROM nfce_documento WHERE chave = :c", {{"c", f.chave}}).toInt();
    }
    // Sent through the production sender, as the counter would have.
    SendResult send(int id)
    {
        ConfiguredSender s =
            makeConfiguredSender(*dm, db->settingsDir(), "caixa1", certificateSigner(db->settingsDir()));
        EXPECT_EQ(s.error, QString());
        // The callback would supply an offline document. It throws instead, so a send that fell
        // back to contingency could not pass unnoticed.
        return s.sender->autorizar(id, []() -> IssuedDocument { throw NfceError("sem contingência no teste"); });
    }
    // Sends the document for real, so the mock has the key on record. The cancellation test
    // depends on this: the service refuses a key it has not seen.
    int authorised(int numero, const QString& sale = "26031009050703")
    {
        const int id = insertDoc(makeFakeNfce(numero, 1), sale);
        const SendResult r = send(id);
        EXPECT_EQ(r.outcome, Outcome::Authorised) << r.message.toStdString();
        return id;
    }
    // Read from the database, so a check does not depend on whether the grid was refreshed.
    QString status(int id)
    {
        return db->scalar("SELECT status FROM nfce_documento WHERE id = :i", {{"i", id}}).toString();
    }

    // Opens the list by its registered name. It is read on opening, so documents inserted earlier
    // are already in the grid.
    TfrmNfceDocumentos* open()
    {
        auto* f = qobject_cast<TfrmNfceDocumentos*>(screens.open("frmNfceDocumentos"));
        EXPECT_NE(f, nullptr);
        return f;
    }
    // Selects the grid row of document `id`; false when it is not listed.
    static bool select(TfrmNfceDocumentos* f, int id)
    {
        // The document id is kept in the user role of column 0, apart from the number the cell
        // shows.
        QAbstractItemModel* m = f->gridDocumentos->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data(Qt::UserRole).toInt() == id) {
                // Making the row current is what the buttons and documentoAtual() go by.
                f->gridDocumentos->setCurrentIndex(m->index(r, 0));
                return true;
            }
        return false;
    }
    static QString cell(TfrmNfceDocumentos* f, int row, int col)
    {
        return f->gridDocumentos->model()->index(row, col).data().toString();
    }
    // Saves a picture when the variable names a directory; otherwise it does nothing.
    void shot(QWidget* w, const QString& name)
    {
        const QString dir = qEnvironmentVariable("MERCALO_SHOT_DIR");
        if (!dir.isEmpty())
            w->grab().save(QDir(dir).filePath(name + ".png"));
    }

    // A member of the fixture, which is built anew for each test, so a changed mode or a killed
    // service stays within the test that caused it.
    MockNfceService service;
};

TEST_F(NfceDocumentsScreen, OpensModelessWithTodaysDocumentsAndClosesOnEscape)
{
    const int today = authorised(1);
    // A pending document of yesterday, outside the period the screen starts with.
    db->exec("INSERT INTO nfce_documento (cod_empresa, serie, numero, chave, status, xml, emitido_em) "
             "VALUES (1, 1, 7, '35000000000000000000650010000000071000000071', 'PENDENTE', '<NFe/>', :ontem)",
             {{"ontem", clock.now().addDays(-1)}});
    TfrmNfceDocumentos* f = open();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), "NFC-e emitidas");
    EXPECT_EQ(screens.mode("frmNfceDocumentos"), ScreenMode::Modeless);
    EXPECT_EQ(f->edtDataInicial->date(), clock.today());
    EXPECT_EQ(f->edtDataFinal->date(), clock.today());
    QStringList filtros;
    for (int i = 0; i < f->cbStatus->count(); ++i)
        filtros << f->cbStatus->itemText(i);
    // The order matters as well: the status is chosen by index further down.
    EXPECT_EQ(filtros, (QStringList{"Todas", "Autorizadas", "Pendentes", "Rejeitadas", "Canceladas", "Inutilizadas"}));
    ASSERT_EQ(f->gridDocumentos->model()->rowCount(), 1);
    EXPECT_EQ(f->documentoAtual(), today);
    // The total is shown with a decimal comma.
    EXPECT_EQ(cell(f, 0, 4), "150,00");
    // An authorised document can be cancelled but not sent again; for the pending one below it is
    // the other way round.
    EXPECT_TRUE(f->btnCancelarNFCe->isEnabled());
    EXPECT_FALSE(f->btnReenviar->isEnabled());

    // Enter in a filter field lists with the new period.
    f->show();
    f->edtDataInicial->setDate(clock.today().addDays(-1));
    f->edtDataInicial->setFocus();
    QTest::keyClick(f->edtDataInicial, Qt::Key_Return);
    // The wider period now takes in yesterday's document.
    EXPECT_EQ(f->gridDocumentos->model()->rowCount(), 2);
    f->cbStatus->setCurrentIndex(2); // Pendentes
    QTest::keyClick(f->cbStatus, Qt::Key_Return);
    ASSERT_EQ(f->gridDocumentos->model()->rowCount(), 1);
    EXPECT_EQ(cell(f, 0, 0), "7");
    EXPECT_TRUE(f->btnReenviar->isEnabled());
    EXPECT_FALSE(f->btnCancelarNFCe->isEnabled());

    QTest::keyClick(f, Qt::Key_Escape);
    // Closing leaves the deletion of the window to the event loop, so it is carried out here
    // before the instance is looked up.
    flushDeletes();
    EXPECT_EQ(screens.instance("frmNfceDocumentos"), nullptr);
}

TEST_F(NfceDocumentsScreen, CancelsAnAuthorisedDocumentAndStoresTheEvent)
{
    const int id = authorised(1);
    // The key is needed to ask the mock itself whether it registered the cancellation.
    const QString chave = db->scalar("SELECT chave FROM nfce_documento WHERE id = :i", {{"i", id}}).toString();
    TfrmNfceDocumentos* f = open();
    ASSERT_TRUE(select(f, id));
    // Answers are taken in order: the text for the justification box, then true for the
    // confirmation.
    dialogs.answers = {QString("Cliente desistiu da compra"), true};
    f->btnCancelarNFCe->click();

    EXPECT_EQ(dialogs.lastText(), "NFC-e cancelada.");
    EXPECT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(status(id), "CANCELADA");
    // The status in the database is not enough; the service must have the cancellation too.
    EXPECT_TRUE(service.cancelled(chave));
    const QString evento = db->scalar("SELECT xml_evento FROM nfce_documento WHERE id = :i", {{"i", id}}).toString();
    // The stored event must hold the service's answer as well as the request: status 135 means the
    // event was registered, and the operator's text must be in it.
    EXPECT_TRUE(evento.contains("<procEventoNFe") && evento.contains("<cStat>135</cStat>")
                && evento.contains("Cliente desistiu da compra"))
        << evento.left(300).toStdString();
    ASSERT_TRUE(select(f, id)) << "the list is read again";
    EXPECT_EQ(cell(f, 0, 5), "CANCELADA");
    // With the refreshed row selected, the button shows that a second cancellation is not offered.
    EXPECT_FALSE(f->btnCancelarNFCe->isEnabled());

    // The stored XML shows the document and its cancellation, read-only.
    f->btnVerXml->click();
    ASSERT_NE(f->xmlViewer(), nullptr);
    EXPECT_TRUE(f->xmlViewer()->isReadOnly());
    // The viewer shows both parts in one text: the authorised document and the cancellation event.
    EXPECT_TRUE(f->xmlViewer()->toPlainText().contains("<nfeProc"));
    EXPECT_TRUE(f->xmlViewer()->toPlainText().contains("<procEventoNFe"));
    shot(f->xmlViewer()->window(), "nfce_documentos_xml");
}

TEST_F(NfceDocumentsScreen, ShortJustificationOrNoConfirmationWritesNothing)
{
    const int id = authorised(1);
    TfrmNfceDocumentos* f = open();
    ASSERT_TRUE(select(f, id));

    // The text as typed is 17 characters long and would pass the minimum of 15. Folded to "curta
    // demais" it has 12, so the length must be measured after folding.
    dialogs.answers = {QString("  curta   demais ")}; // 12 characters once the blanks are folded
    f->btnCancelarNFCe->click();
    EXPECT_EQ(dialogs.lastText(), "A justificativa do cancelamento deve ter de 15 a 255 caracteres.");
    // The length is checked before the confirmation is asked.
    EXPECT_TRUE(dialogs.questions.isEmpty());

    // The text is valid this time, and the operator says no at the confirmation.
    dialogs.answers = {QString("Cliente desistiu da compra"), false};
    f->btnCancelarNFCe->click();
    dialogs.answers = {QVariant()}; // the input box cancelled
    f->btnCancelarNFCe->click();

    // None of the three attempts may reach the service.
    EXPECT_EQ(service.requestCount("NFeRecepcaoEvento4"), 0);
    EXPECT_EQ(status(id), "AUTORIZADA");
    // NULL shows that not even an unsent event was stored.
    EXPECT_TRUE(db->scalar("SELECT xml_evento FROM nfce_documento WHERE id = :i", {{"i", id}}).isNull());
    EXPECT_FALSE(dialogs.texts().contains("NFC-e cancelada."));
}

TEST_F(NfceDocumentsScreen, RefusedCancellationShowsWhyAndKeepsTheStatus)
{
    struct Case {
        const char* name;
        int minutesAgo;
        QString message;
    };
    // Both cases start from the same row and differ in its age: 1 minute lies inside the window,
    // so the service gets to answer, while 31 minutes lies outside it.
    for (const Case& c :
         {Case{"unknown to the service", 1, "217 - Rejeição: NF-e não consta na base de dados da SEFAZ"},
          Case{"outside the legal window", 31, "Prazo de cancelamento esgotado"}}) {
        SCOPED_TRACE(c.name);
        // Both passes use number 1, so the row of the first must go before the second is inserted.
        db->exec("DELETE FROM nfce_documento");
        dialogs.clear();
        // Authorised as far as the database knows; the service never saw it.
        const FakeNfce doc = makeFakeNfce(1, 1);
        const int id = insertDoc(doc, "26031009050703", "AUTORIZADA");
        // The time of receipt is what the window is counted from; 31 minutes ago is 1860 seconds
        // before the clock.
        db->exec("UPDATE nfce_documento SET protocolo = '135260000000001', dh_recbto = :dh WHERE id = :i",
                 {{"dh", clock.now().addSecs(-60 * c.minutesAgo).toString(Qt::ISODate)}, {"i", id}});
        TfrmNfceDocumentos* f = open();
        ASSERT_TRUE(select(f, id));
        dialogs.answers = {QString("Cliente desistiu da compra"), true};
        f->btnCancelarNFCe->click();

        EXPECT_TRUE(dialogs.lastText().contains(c.message)) << dialogs.lastText().toStdString();
        EXPECT_EQ(dialogs.messages.back().kind, MessageKind::Error);
        // All messages are searched, not just the last, so a success told before the error would
        // be caught.
        EXPECT_FALSE(dialogs.texts().join("|").contains("NFC-e cancelada."));
        EXPECT_EQ(status(id), "AUTORIZADA");
        EXPECT_TRUE(db->scalar("SELECT xml_evento FROM nfce_documento WHERE id = :i", {{"i", id}}).isNull());
        // The screen is closed and really deleted, so the next pass opens a new one with a freshly
        // read list.
        screens.close("frmNfceDocumentos");
        flushDeletes();
    }
}

TEST_F(NfceDocumentsScreen, VoidsTheGapItFound)
{
    // Numbers 3 and 4 are left without a document.
    for (int n : {1, 2, 5})
        insertDoc(makeFakeNfce(n, 1), "", "AUTORIZADA");
    TfrmNfceDocumentos* f = open();
    // The screen starts on the series of the settings and searches its gaps on opening.
    EXPECT_EQ(f->edtSerieInut->value(), 1);
    EXPECT_EQ(f->lblLacunas->text(), "Números sem NFC-e na série 1: 3 a 4");
    // The gap found is also offered in the range fields, so the operator need not type it.
    EXPECT_EQ(f->edtNumeroInicial->value(), 3);
    EXPECT_EQ(f->edtNumeroFinal->value(), 4);
    shot(f, "nfce_documentos");

    f->edtJustificativaInut->setText("curta");
    f->btnInutilizar->click();
    EXPECT_EQ(dialogs.lastText(), "A justificativa da inutilização deve ter de 15 a 255 caracteres.");
    // A short justification is stopped before anything is sent.
    EXPECT_EQ(service.requestCount("NFeInutilizacao4"), 0);

    f->edtJustificativaInut->setText("Numeros pulados por falha do sistema");
    dialogs.answers = {true};
    f->btnInutilizar->click();

    EXPECT_TRUE(dialogs.lastText().startsWith("Numeração inutilizada. Protocolo 1352"))
        << dialogs.lastText().toStdString();
    // The whole list is compared, so it also proves that the refused attempt above asked nothing.
    EXPECT_EQ(dialogs.questions, QStringList{"Confirma a inutilização dos números 3 a 4 da série 1?"});
    QSqlQuery v =
        db->exec("SELECT cod_empresa, serie, numero_inicial, numero_final, n_prot, xml FROM nfce_inutilizacao");
    ASSERT_TRUE(v.next());
    EXPECT_EQ(v.value(0).toInt(), 1);
    EXPECT_EQ(v.value(1).toInt(), 1);
    EXPECT_EQ(v.value(2).toInt(), 3);
    EXPECT_EQ(v.value(3).toInt(), 4);
    EXPECT_FALSE(v.value(4).toString().isEmpty());
    // The company row holds the CNPJ with punctuation; the void must carry the bare digits.
    EXPECT_TRUE(v.value(5).toString().contains("<CNPJ>" + kCnpj + "</CNPJ>"));
    // One void covers the whole range, so there is one row and not one for each number.
    EXPECT_FALSE(v.next());
    // The gaps are searched again after the void, and the range just voided no longer counts.
    EXPECT_EQ(f->lblLacunas->text(), "Nenhum número sem NFC-e na série 1.");
}

TEST_F(NfceDocumentsScreen, ListingKeepsTheRangeTheOperatorTyped)
{
    // Leaves 2 to 3 as the gap the screen offers.
    for (int n : {1, 4})
        insertDoc(makeFakeNfce(n, 1), "", "AUTORIZADA");
    TfrmNfceDocumentos* f = open();
    EXPECT_EQ(f->edtNumeroInicial->value(), 2);
    EXPECT_EQ(f->edtNumeroFinal->value(), 3);
    // Narrows the offer to number 3 alone. Listing searches the gaps again and must not put the 2
    // back.
    f->edtNumeroInicial->setValue(3);
    f->btnListar->click();
    EXPECT_EQ(f->edtNumeroInicial->value(), 3);
    EXPECT_EQ(f->edtNumeroFinal->value(), 3);
}

TEST_F(NfceDocumentsScreen, MissingCertificateIsToldAndNothingIsSent)
{
    const int id = authorised(1);
    NfceSettings s = loadNfceSettings(db->settingsDir());
    // Removed after the document was authorised, because that sending needed the certificate.
    s.certificatePath.clear();
    ASSERT_TRUE(saveNfceSettings(db->settingsDir(), s));
    // Counted after the authorisation, so a request sent from the screen would show as a
    // difference.
    const int before = service.requests().size();

    TfrmNfceDocumentos* f = open();
    ASSERT_TRUE(select(f, id));
    dialogs.answers = {QString("Cliente desistiu da compra"), true};
    f->btnCancelarNFCe->click();
    EXPECT_EQ(dialogs.lastText(), "Certificado digital da empresa não configurado.");
    EXPECT_EQ(dialogs.messages.back().kind, MessageKind::Error);
    // The status query needs the certificate too and must stop with the same message.
    f->btnConsultarServico->click();
    EXPECT_EQ(dialogs.lastText(), "Certificado digital da empresa não configurado.");
    EXPECT_EQ(service.requests().size(), before);
    EXPECT_EQ(status(id), "AUTORIZADA");
}

TEST_F(NfceDocumentsScreen, ResendsARejectedDocumentOnceTheServiceAuthorises)
{
    // A closed sale not yet marked as invoiced; the authorisation further down must change that
    // mark.
    db->exec("INSERT INTO pedidos (ped_codigo, ped_fechado, ped_NF) VALUES ('26031009050703', 'SIM', 'NÃO')");
    const FakeNfce doc = makeFakeNfce(1, 1);
    const int id = insertDoc(doc, "26031009050703");
    service.setMode("reject", 778, "Rejeição: Informado NCM inexistente");
    // The refusal comes from a real sending, so the code and reason in the grid are those the
    // service gave.
    ASSERT_EQ(send(id).outcome, Outcome::Rejected);

    TfrmNfceDocumentos* f = open();
    ASSERT_TRUE(select(f, id));
    // Column 6 shows the service's code and column 7 its reason.
    EXPECT_EQ(cell(f, 0, 6), "778");
    EXPECT_EQ(cell(f, 0, 7), "Rejeição: Informado NCM inexistente");
    EXPECT_FALSE(f->btnCancelarNFCe->isEnabled());

    // Still refused: the status and the reason stand, no success is told.
    f->btnReenviar->click();
    EXPECT_TRUE(dialogs.lastText().contains("778 - Rejeição: Informado NCM inexistente"))
        << dialogs.lastText().toStdString();
    EXPECT_EQ(status(id), "REJEITADA");

    service.setMode("ok");
    // Selected again, because the list may have been read anew after the refused attempt.
    ASSERT_TRUE(select(f, id));
    f->btnReenviar->click();
    EXPECT_TRUE(dialogs.lastText().startsWith("NFC-e autorizada. Protocolo 1352")) << dialogs.lastText().toStdString();
    EXPECT_EQ(status(id), "AUTORIZADA");
    // The mock authorised this key once, although the document was sent three times in all.
    EXPECT_EQ(service.authorisations(doc.chave), 1);
    // Authorising from this screen marks the sale just as it would be marked at the counter.
    EXPECT_EQ(db->scalar("SELECT ped_NF FROM pedidos WHERE ped_codigo = '26031009050703'").toString(), "SIM");
    EXPECT_EQ(db->scalar("SELECT atencao FROM nfce_documento WHERE id = :i", {{"i", id}}).toInt(), 0);
    EXPECT_EQ(cell(f, 0, 5), "AUTORIZADA");

    // An authorised document is not sent again.
    const int before = service.requestCount("NFeAutorizacao4");
    // Called directly because a click on a disabled button does nothing; the action itself must
    // refuse as well.
    f->reenviar();
    EXPECT_EQ(service.requestCount("NFeAutorizacao4"), before);
}

TEST_F(NfceDocumentsScreen, ARejectedDocumentOfASaleIssuedAgainIsNeverResent)
{
    // The sale already counts as invoiced, through the second document issued below.
    db->exec("INSERT INTO pedidos (ped_codigo, ped_fechado, ped_NF) VALUES ('26031009050703', 'SIM', 'SIM')");
    const FakeNfce rejected = makeFakeNfce(1, 1);
    const int id = insertDoc(rejected, "26031009050703");
    service.setMode("reject", 778, "Rejeição: Informado NCM inexistente");
    ASSERT_EQ(send(id).outcome, Outcome::Rejected);
    // The counter corrected the sale and issued it again under the next number.
    service.setMode("ok");
    // Same sale, next number: the sale now has a rejected document 1 and an authorised document 2.
    const FakeNfce again = makeFakeNfce(2, 1);
    ASSERT_EQ(send(insertDoc(again, "26031009050703")).outcome, Outcome::Authorised);

    TfrmNfceDocumentos* f = open();
    ASSERT_TRUE(select(f, id));
    // Taken after both sendings, so the resend attempt must leave it as it is.
    const int before = service.requestCount("NFeAutorizacao4");
    f->btnReenviar->click();
    // Sending document 1 now would give one sale two authorised documents, so the message names
    // the other one and its status.
    EXPECT_TRUE(dialogs.lastText().startsWith("A venda desta NFC-e já tem a NFC-e nº 2 (situação: AUTORIZADA)."))
        << dialogs.lastText().toStdString();
    EXPECT_EQ(service.requestCount("NFeAutorizacao4"), before);
    EXPECT_EQ(status(id), "REJEITADA");
    // Its number is offered for the void instead.
    EXPECT_EQ(NfceDocuments(*dm, 1).lacunas(1, 1, 2), (QList<NumberRange>{{1, 1}}));
    // Listing again searches the gaps, and number 1 is offered in the range fields.
    f->btnListar->click();
    f->edtJustificativaInut->setText("Venda reemitida com outro numero");
    // Declined on purpose: the wording of the question is what counts here, and the document must
    // stay as it was.
    dialogs.answers = {false};
    f->btnInutilizar->click();
    // A range of one number is worded in the singular.
    EXPECT_EQ(dialogs.questions.last(), "Confirma a inutilização do número 1 da série 1?");
    EXPECT_EQ(status(id), "REJEITADA");
}

TEST_F(NfceDocumentsScreen, SilentServiceLeavesTheDocumentPendingAndTheScreenUsable)
{
    TfrmNfceDocumentos* f = open();
    // A first answer from the running service shows that the setup works, so the later failures
    // come from the service alone.
    f->btnConsultarServico->click();
    EXPECT_EQ(dialogs.lastText(), "107 - Serviço em Operação");

    const FakeNfce doc = makeFakeNfce(1, 1);
    const int id = insertDoc(doc, "26031009050703");
    // The document was inserted after the screen opened, so the list must be read again before it
    // can be selected.
    f->listar();
    ASSERT_TRUE(select(f, id));
    // The delay of 5 is longer than the timeout of 2 set in the fixture, so the sender gives up
    // first.
    service.setMode("timeout", 0, {}, 5);
    f->btnReenviar->click();
    EXPECT_TRUE(dialogs.lastText().contains("não respondeu")) << dialogs.lastText().toStdString();
    EXPECT_TRUE(dialogs.lastText().contains("continua pendente")) << dialogs.lastText().toStdString();
    // A warning and not an error: the document may still be authorised later.
    EXPECT_EQ(dialogs.messages.back().kind, MessageKind::Warning);
    EXPECT_EQ(status(id), "PENDENTE");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nfce_documento").toInt(), 1) << "nothing re-issued offline";
    // The sender reserves a document while it works on it; a reservation left behind would keep
    // the queue away from it.
    EXPECT_TRUE(db->scalar("SELECT reservado_por FROM nfce_documento WHERE id = :i", {{"i", id}}).isNull())
        << "the queue may take it";

    // Now the service is gone altogether, and the operator gets the same message as for a silent
    // one.
    service.kill();
    f->btnConsultarServico->click();
    EXPECT_TRUE(dialogs.lastText().contains("não respondeu")) << dialogs.lastText().toStdString();
    f->listar();
    // The list comes from the database, so it still works without the service.
    EXPECT_EQ(f->gridDocumentos->model()->rowCount(), 1);
}

} // namespace
} // namespace mercalo::test
