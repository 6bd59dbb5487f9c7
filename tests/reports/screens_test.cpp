/*
 * Drives the sales movements, store credit and commission screens through their widgets and checks
 * grids, messages, reports and database rows. Sales are written straight to the tables, a screen
 * is opened by its registered name, and its report output is replaced by a recorder the test can
 * read. Opening and closing may be queued, so settle() comes before checks that depend on them.
 * Answers to questions are queued in dialogs before the click that asks. The fixtures further down
 * build on ScreensTest, one adding debts and the other closing an altered sale again to follow its
 * stock.
 */
#include "reports_fixture.h"

#include "cash/cash_session.h"
#include "cash/ui/screens.h"
#include "data/dm.h"
#include "parties/ui/screens.h"
#include "pdv/receipt.h"
#include "pdv/ui/f_pdv.h"
#include "pdv/ui/screens.h"
#include "platform/shell.h"
#include "platform/ui/currency_edit.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "reports/ui/f_comissao.h"
#include "reports/ui/f_vendas_movimentos.h"
#include "reports/ui/f_vendas_receber.h"
#include "reports/ui/screens.h"
#include "support/pdf_text.h"
#include "support/screen_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace mercalo;
using namespace mercalo::test;

namespace {

// Stands in for the real preview and printer by keeping the prepared reports in order of arrival.
// Printed reports land in the same list, so its size counts both.
class RecordingOutput final : public pdv::ReportOutput {
public:
    std::vector<print::PreparedReport> previews;
    int previewsUnderWaitingDialog = 0;
    void preview(const print::PreparedReport& r) override
    {
        // Looks through the widgets of the whole application, since the output has no link to the
        // screen that called it. The count stays 0 only if the waiting dialog is hidden before the
        // preview starts.
        for (QWidget* x : QApplication::allWidgets())
            if (x->objectName() == QLatin1String("executandoConsulta") && x->isVisible())
                ++previewsUnderWaitingDialog;
        previews.push_back(r);
    }
    void print(const print::PreparedReport& r, bool) override { previews.push_back(r); }
};

class ScreensTest : public mercalo::test::ScreenFixtureOn<ReportsFixture> {
protected:
    void SetUp() override
    {
        // Must come first: it runs the SetUp that inserts company 1, which is read back below, and
        // creates what the registrations need.
        ScreenFixtureOn::SetUp();
        session.setEmpresa("Mercearia Boa Vista");
        session.USUARIO_NOME = "ANA";
        session.SQL_empresa = dm->first("SELECT * FROM empresa WHERE emp_id = 1");
        hostScreens(true);
        registerCashScreens(*ctx);
        registerPartiesScreens(*ctx);
        registerPdvScreens(*ctx);
        registerReportsScreens(*ctx);
    }
    // Opens the screen with a fresh recorder and the report templates of the source tree. Calling
    // it again points output at the new screen's recorder.
    TF_vendasMovimentos* movimentos()
    {
        auto* w = qobject_cast<TF_vendasMovimentos*>(screens.open("F_vendasMovimentos"));
        auto out = std::make_unique<RecordingOutput>();
        // The screen takes over the recorder, so this is a borrowed pointer, to be used only while
        // the screen exists.
        output = out.get();
        w->setOutput(std::move(out));
        w->reportsDir = QDir(QStringLiteral(MERCALO_TEST_SOURCE_DIR)).filePath("resources/Relatorios");
        settle();
        return w;
    }
    // Gives Ana access to a form by name. It adds a new forms row on each call, so call it once
    // per form in a test.
    void grant(const QString& form)
    {
        const int id = db->exec("INSERT INTO forms (form_nome) VALUES (:f)", {{"f", form}}).lastInsertId().toInt();
        db->exec("INSERT INTO acesso (ac_user, ac_tela) VALUES (:u, :t)", {{"u", ana}, {"t", id}});
    }
    // Writes an opening row for Ana dated today, which is what altering a sale asks for.
    void openCash()
    {
        db->exec("INSERT INTO caixa (caixa_usuario, caixa_data_abre, caixa_hora_abre) VALUES (:u, :d, '08:00:00')",
                 {{"u", ana}, {"d", clock.today()}});
    }
    // Setting the current index does not emit clicked, so the signal is sent by hand as a mouse
    // click would. The search must have filled the grid before.
    void click(TF_vendasMovimentos* w, int row)
    {
        const QModelIndex i = w->DBG_listarLancamentos->model()->index(row, 1);
        w->DBG_listarLancamentos->setCurrentIndex(i);
        emit w->DBG_listarLancamentos->clicked(i);
    }
    QString messages() const { return dialogs.texts().join(" | "); }

    RecordingOutput* output = nullptr;
};

TEST_F(ScreensTest, SearchShowsSalesAndTotals)
{
    // Net 3 x (10.00 - 1.00) = 27.00, equal to the cash paid; the cost of 3 x 6.00 leaves a profit
    // of 9.00.
    const QString v = addSale({{}, maria, 0, "SIM", "SIM", "", 1, 27.0}, {{arroz, 3, 10.0, 1.0, 6.0}});
    auto* w = movimentos();
    EXPECT_EQ(w->edt_fechado->currentText(), "SIM");
    EXPECT_EQ(w->edt_nf->currentText(), "");
    EXPECT_EQ(w->data_ini->date(), clock.today());
    w->btnBuscar->click();
    ASSERT_EQ(w->DBG_listarLancamentos->model()->rowCount(), 1);
    EXPECT_EQ(w->DBG_listarLancamentos->model()->index(0, 1).data().toString(), v);
    EXPECT_EQ(w->DBG_listarLancamentos->model()->index(0, 2).data().toString(), "27,00");
    EXPECT_EQ(w->txt_totalPeriodo->text(), "27,00");
    EXPECT_EQ(w->txt_lucro_liquido->text(), "9,00");
    EXPECT_EQ(w->edtDinheiro->text(), "27,00");
    EXPECT_TRUE(dialogs.messages.empty()) << messages().toStdString();

    // Tomorrow has no sales: the search must say so and also reset the total left by the previous
    // one.
    w->data_ini->setDate(clock.today().addDays(1));
    w->data_fim->setDate(clock.today().addDays(1));
    w->btnBuscar->click();
    EXPECT_EQ(messages(), "Nenhum registro encontrado para as opções de busca selecionadas.");
    EXPECT_EQ(w->txt_totalPeriodo->text(), "0,00");

    w->btn_cancelar->click();
    EXPECT_EQ(w->txt_buscarVendedor->count(), 0);
    EXPECT_EQ(w->edt_fechado->currentText(), "SIM");
}

TEST_F(ScreensTest, ChoosingOpenAlsoChoosesUnpaid)
{
    auto* w = movimentos();
    // Only the first box is set; the screen has to change the other by itself.
    w->edt_fechado->setCurrentText("NÃO");
    EXPECT_EQ(w->edt_faturado->currentText(), "NÃO");
}

TEST_F(ScreensTest, OptionsPanelOpensCollapsedAndExpands)
{
    auto* w = movimentos();
    EXPECT_EQ(w->panelOpcoes->width(), 45);
    EXPECT_TRUE(w->btnRecibo->text().isEmpty());
    w->btnOpcoes->click();
    EXPECT_EQ(w->panelOpcoes->width(), 160);
    EXPECT_EQ(w->btnRecibo->text(), "Recido Venda");
    // Stays hidden even when expanded, because the logged-in operator is not the maintenance one.
    // isVisibleTo leaves the state of the screen itself out of the question.
    EXPECT_FALSE(w->btnAtualizaValores->isVisibleTo(w));
}

TEST_F(ScreensTest, CustomerPickerWorksTwiceInARow)
{
    auto* w = movimentos();
    // The second round shows that the picker opens again after it has closed and that the new
    // choice replaces the old one in both the text and the filter.
    for (const auto& [id, nome] :
         {std::pair{maria, QString("MARIA DA SILVA")}, std::pair{jose, QString("JOSE PEREIRA")}}) {
        QTest::mouseClick(w->txt_buscarCliente, Qt::LeftButton);
        settle();
        QWidget* picker = screens.instance("F_clientes_relatorio");
        ASSERT_TRUE(picker);
        auto* busca = picker->findChild<QLineEdit*>();
        ASSERT_TRUE(busca);
        busca->setText(nome.left(4));
        // The picker is known here only as a QWidget, so its slots are called by name through the
        // meta-object.
        QMetaObject::invokeMethod(picker, "buscar");
        auto* grid = picker->findChild<QTableView*>();
        ASSERT_TRUE(grid);
        ASSERT_GE(grid->model()->rowCount(), 1);
        grid->setCurrentIndex(grid->model()->index(0, 1));
        QMetaObject::invokeMethod(picker, "enviar");
        settle();
        EXPECT_EQ(w->txt_buscarCliente->text(), nome);
        EXPECT_EQ(w->filtro().clienteId, id);
        EXPECT_FALSE(screens.instance("F_clientes_relatorio"));
    }
}

TEST_F(ScreensTest, CouponReprintNeedsAChosenSale)
{
    const QString v = addSale({{}, maria, 0, "SIM", "SIM", "", 1, 27.0}, {{arroz, 3, 10.0, 1.0, 6.0}});
    auto* w = movimentos();
    // Nothing has been clicked yet, so CODIGO_VENDA is not set and the coupon must be refused with
    // a message.
    w->CupomVenda();
    EXPECT_EQ(messages(), "Clique na venda para vizualizar o cupom.");
    dialogs.clear();
    w->btnBuscar->click();
    click(w, 0);
    EXPECT_EQ(w->CODIGO_VENDA, v);
    w->CupomVenda();
    w->ReciboVenda();
    // The previews follow the order of the calls: the coupon first, then the delivery receipt.
    ASSERT_EQ(output->previews.size(), 2u) << messages().toStdString();
    const QString cupom = output->previews[0].pageText(0);
    EXPECT_TRUE(cupom.contains(v)) << cupom.toStdString();
    EXPECT_TRUE(cupom.contains("ARROZ TIPO 1 5KG"));
    EXPECT_TRUE(cupom.contains("27,00"));
    EXPECT_TRUE(output->previews[1].pageText(0).contains("RECIBO DE ENTREGA"));
}

TEST_F(ScreensTest, SalesReportGroupsBySaleWithSums)
{
    // 2 x 24.00 + 8.50 = 56.50 here and 3 x 8.50 = 25.50 below, 82.00 together. Neither report
    // needs a search or a chosen sale first.
    const QString v1 = addSale({}, {{arroz, 2, 25.0, 1.0, 10.0}, {feijao, 1, 8.5, 0, 4.0}});
    const QString v2 = addSale({{}, maria}, {{feijao, 3, 8.5, 0, 4.0}});
    auto* w = movimentos();
    w->RelatorioVendas();
    w->RelatorioProdutos();
    ASSERT_EQ(output->previews.size(), 2u) << messages().toStdString();
    const QString t = output->previews[0].pageText(0);
    for (const QString& s : {QString("Movimentação de Vendas"), "Código da Venda: " + v1, "Código da Venda: " + v2,
                             QString("Total venda:"), QString("56,50"), QString("25,50"), QString("Total Geral: "),
                             QString("82,00"), QString("Lucro Geral: "), QString("Pág.1 de 1.")})
        EXPECT_TRUE(t.contains(s)) << s.toStdString() << "\n" << t.toStdString();
    const QString p = output->previews[1].pageText(0);
    EXPECT_TRUE(p.contains("Produto: FEIJAO CARIOCA 1KG")) << p.toStdString();
    EXPECT_TRUE(p.contains("34,00")) << p.toStdString(); // 4 x 8,50 over both sales
}

// A dialog that is hidden but not yet deleted counts as gone, so the result tells what the
// operator sees.
static QDialog* waitingDialog(QWidget* screen)
{
    auto* d = screen->findChild<QDialog*>(QStringLiteral("executandoConsulta"));
    return d && d->isVisible() ? d : nullptr;
}

TEST_F(ScreensTest, ReportsShowTheWaitingDialogUntilThePreview)
{
    addSale({}, {{arroz, 2, 25.0}});
    auto* w = movimentos();
    for (bool produtos : {false, true}) {
        output->previews.clear();
        QStringList seen;
        QTimer spy;
        // The report call does not return until it is finished, so the spy can only run when the
        // report lets events through. An empty list would mean the dialog was never given the
        // chance to show.
        QObject::connect(&spy, &QTimer::timeout, [&] {
            if (QDialog* d = waitingDialog(w)) {
                auto* label = d->findChild<QLabel*>();
                // The last part is 1 when the dialog is modal, that is, when it blocks the screen
                // behind it.
                seen << d->windowTitle() + "|" + (label ? label->text() : QString()) + "|"
                            + QString::number(d->windowModality() != Qt::NonModal);
            }
        });
        // A zero interval fires on each pass of the event loop, so even a short-lived dialog is
        // noticed.
        spy.start(0);
        produtos ? w->RelatorioProdutos() : w->RelatorioVendas();
        spy.stop();
        ASSERT_EQ(output->previews.size(), 1u) << messages().toStdString();
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.first(), "Executando Consulta|Aguarde a pesquisa ser finalizada ...|1");
        EXPECT_EQ(output->previewsUnderWaitingDialog, 0); // gone before the preview opens
        EXPECT_FALSE(waitingDialog(w));
    }
}

// The operator cancels at the first, second or third chance (before the statements,
// between statements and rendering, after rendering): the preview never shows.
TEST_F(ScreensTest, CancellingTheWaitingDialogShowsNoReport)
{
    addSale({}, {{arroz, 2, 25.0}});
    auto* w = movimentos();
    for (bool produtos : {false, true}) {
        for (int chance : {1, 2, 3}) {
            SCOPED_TRACE(QString("produtos=%1 chance=%2").arg(produtos).arg(chance).toStdString());
            output->previews.clear();
            int ticks = 0;
            bool clicked = false;
            QTimer t;
            QObject::connect(&t, &QTimer::timeout, [&] {
                QDialog* d = waitingDialog(w);
                // Ticks count only while the dialog is visible. With chance 3 the first two ticks
                // return and the third clicks; after the click nothing more is done, so the button
                // is pressed once.
                if (!d || clicked || ++ticks < chance)
                    return;
                auto* b = d->findChild<QPushButton*>(QStringLiteral("btnCancelar"));
                ASSERT_TRUE(b);
                EXPECT_EQ(b->text(), "Cancelar");
                clicked = true;
                b->click();
            });
            t.start(0);
            produtos ? w->RelatorioProdutos() : w->RelatorioVendas();
            t.stop();
            EXPECT_TRUE(clicked);
            EXPECT_TRUE(output->previews.empty());
            // Giving up is the operator's own choice, so no message may follow it.
            EXPECT_TRUE(dialogs.texts().isEmpty()) << messages().toStdString();
            EXPECT_FALSE(waitingDialog(w));
        }
    }
    // Closing the window (Escape) gives up as well; the next report runs normally.
    QTimer::singleShot(0, [&] {
        if (QDialog* d = waitingDialog(w))
            d->reject();
    });
    // The single-shot timer rejects the dialog of this run only, so the same call right after it
    // must give its preview.
    w->RelatorioVendas();
    EXPECT_TRUE(output->previews.empty());
    w->RelatorioVendas();
    EXPECT_EQ(output->previews.size(), 1u);
}

TEST_F(ScreensTest, AlterarVendaRefusesYesterdaysSaleEvenWithTheGrant)
{
    grant("AlterarVenda");
    openCash();
    // Grant and cash are in place, so the date is the only reason left to refuse.
    addSale({clock.today().addDays(-1)}, {{arroz, 1, 25.0}});
    auto* w = movimentos();
    w->data_ini->setDate(clock.today().addDays(-1));
    w->btnBuscar->click();
    click(w, 0);
    w->AlterarVenda();
    EXPECT_EQ(messages(), "Não é possível alterar uma venda fechada que não seja da data de hoje!");
    EXPECT_FALSE(screens.instance("F_pdv"));
    // The attempt is logged although it was refused.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM log WHERE log_tela = 'Alterar venda'").toInt(), 1);
}

TEST_F(ScreensTest, AlterarVendaWithoutCashOffersTheOpeningWindow)
{
    grant("AlterarVenda");
    // Today's sale with the grant given, so only the open cash is missing; the screen then offers
    // to open it instead of just refusing.
    addSale({}, {{arroz, 1, 25.0}});
    auto* w = movimentos();
    w->btnBuscar->click();
    click(w, 0);
    w->AlterarVenda();
    settle();
    EXPECT_TRUE(screens.instance("F_abrir_caixa"));
    EXPECT_FALSE(screens.instance("F_pdv"));
}

TEST_F(ScreensTest, AlterarVendaWithoutTheGrantIsRefused)
{
    // The cash is open and the sale is of today, so the missing grant alone causes the refusal.
    openCash();
    addSale({}, {{arroz, 1, 25.0}});
    auto* w = movimentos();
    w->btnBuscar->click();
    click(w, 0);
    w->AlterarVenda();
    EXPECT_EQ(messages(), "Acesso não permitido");
    EXPECT_FALSE(screens.instance("F_pdv"));
}

TEST_F(ScreensTest, AlterarVendaHandsTodaysSaleToTheCounter)
{
    grant("AlterarVenda");
    openCash();
    const QString v = addSale({{}, maria}, {{arroz, 2, 25.0, 1.0}, {feijao, 1, 8.5}});
    auto* w = movimentos();
    // Without a chosen sale the call only shows a message, and the same screen can go on after it.
    w->AlterarVenda();
    EXPECT_EQ(messages(), "Clique na venda que deseja alterar.");
    dialogs.clear();
    w->btnBuscar->click();
    click(w, 0);
    w->AlterarVenda();
    settle();
    auto* pdvScreen = qobject_cast<TF_pdv*>(screens.instance("F_pdv"));
    ASSERT_TRUE(pdvScreen) << messages().toStdString();
    EXPECT_EQ(pdvScreen->ACAO, "Alterar Venda");
    EXPECT_EQ(pdvScreen->CODIGO_VENDA, v);
    // Unlike the main window's button, the hand-over leaves the counter non-modal.
    EXPECT_EQ(pdvScreen->windowModality(), Qt::NonModal);
    EXPECT_TRUE(pdvScreen->isVisible());
    EXPECT_EQ(pdvScreen->VT_ESTOQUE, "S");
    EXPECT_EQ(pdvScreen->txt_cli_nome->text(), "MARIA DA SILVA");
    // 2 x (25.00 - 1.00) + 8.50 = 56.50, so the counter has loaded the items with their discount.
    EXPECT_DOUBLE_EQ(pdvScreen->TOTAL_PEDIDO, 56.5);
    EXPECT_FALSE(screens.instance("F_vendasMovimentos"));
    // The counter works on the existing sale: handing it over must not start a second one.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pedidos").toInt(), 1);
}

class ReceberScreenTest : public ScreensTest {
protected:
    // Writes a closed but unpaid sale whose single item costs exactly the amount on credit, so the
    // item total and the debt agree.
    void crediario(int cli, double valor)
    {
        Venda v;
        v.cliente = cli;
        v.faturado = "NÃO";
        v.forma = 2;
        v.crediario = valor;
        addSale(v, {{arroz, 1, valor}});
    }
    // Goes through the button of the movements screen, as the operator would. The result may be
    // null, so callers assert it before use. Receipts get a recorder of their own, apart from
    // output.
    TF_vendas_receber* receber()
    {
        auto* m = movimentos();
        m->btnVendasReceber->click();
        settle();
        auto* r = qobject_cast<TF_vendas_receber*>(screens.instance("F_vendas_receber"));
        if (r) {
            auto out = std::make_unique<RecordingOutput>();
            recibos = out.get();
            r->setOutput(std::move(out));
            r->reportsDir = m->reportsDir;
        }
        return r;
    }
    RecordingOutput* recibos = nullptr;
};

TEST_F(ReceberScreenTest, PayThenSettle)
{
    crediario(maria, 30.0);
    crediario(maria, 20.0);
    auto* w = receber();
    ASSERT_TRUE(w);
    w->btn_pesquisar_todos->click();
    // The two sales share one row because debts are listed by customer: 30.00 + 20.00 = 50.00.
    ASSERT_EQ(w->cxGrid1->model()->rowCount(), 1);
    EXPECT_EQ(w->edt_saldo_devedor->text(), "50,00");
    EXPECT_EQ(w->edt_total_devedor->text(), "50,00");
    EXPECT_EQ(w->edt_clid_id->text(), QString::number(maria));

    // More than the debt: the payment is refused and the balance stays as it was.
    w->edt_abater_valor->setText("60,00");
    w->btn_abater_valor->click();
    EXPECT_EQ(messages(), "Não é possível abater um valor maior do que o devido!");
    EXPECT_EQ(w->edt_saldo_devedor->text(), "50,00");
    dialogs.clear();

    // Must be queued before the click, because the question is asked and answered while the click
    // is handled.
    dialogs.answers.push_back(true); // the customer wants the receipt
    w->edt_abater_valor->setText("20,00");
    w->btn_abater_valor->click();
    ASSERT_EQ(recibos->previews.size(), 1u) << messages().toStdString();
    const QString recibo = recibos->previews[0].pageText(0);
    for (const char* s : {"RECIBO DE PAGAMENTO", "MARIA DA SILVA", "R$ 20,00", "R$ 30,00", "15/03/2024"})
        EXPECT_TRUE(recibo.contains(QString::fromUtf8(s))) << s << "\n" << recibo.toStdString();
    EXPECT_EQ(w->cxGrid1->model()->index(0, 2).data().toString(), "20,00");
    EXPECT_EQ(w->edt_total_devedor->text(), "30,00");
    EXPECT_EQ(w->gridHistorico->model()->rowCount(), 1);
    EXPECT_TRUE(dialogs.messages.empty()) << messages().toStdString();

    w->edt_abater_valor->setText("30,00");
    // Kept beforehand so the check after the click shows that nothing was added. Both reads come
    // before settle(), since the screen owns the recorder and closes there.
    const size_t antes = recibos->previews.size();
    w->btn_abater_valor->click(); // no receipt this time (the question is answered no)
    EXPECT_EQ(recibos->previews.size(), antes);
    settle();
    // One question for each of the two accepted payments.
    EXPECT_EQ(dialogs.questions.size(), 2);
    EXPECT_EQ(messages(), "Dívida quitada com sucesso!");
    EXPECT_FALSE(screens.instance("F_vendas_receber"));
    // The sales become paid only when nothing is owed any more, and then both do.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pedidos WHERE ped_faturado = 'SIM'").toInt(), 2);
}

// A sale left the store credit after a payment: the balance shows 0,00 and the
// button settles the remaining sale without an amount.
TEST_F(ReceberScreenTest, CoveredBalanceIsSettledWithoutAnAmount)
{
    crediario(maria, 30.0);
    crediario(maria, 20.0);
    auto* w = receber();
    ASSERT_TRUE(w);
    w->btn_pesquisar_todos->click();
    w->edt_abater_valor->setText("20,00");
    w->btn_abater_valor->click();
    ASSERT_EQ(db->scalar("SELECT COUNT(*) FROM crediario_pagamentos").toInt(), 1);
    // Reopens the 30.00 sale, so the remaining credit of 20.00 is fully covered by the 20.00
    // already paid.
    db->exec("UPDATE pedidos SET ped_fechado = 'NÃO' WHERE ped_crediario = 30");
    dialogs.clear();
    w->btn_pesquisar_todos->click();
    EXPECT_EQ(w->edt_saldo_devedor->text(), "0,00");
    w->edt_abater_valor->clear();
    w->btn_abater_valor->click();
    settle();
    EXPECT_EQ(messages(), "Dívida quitada com sucesso!");
    EXPECT_FALSE(screens.instance("F_vendas_receber"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pedidos WHERE ped_faturado = 'SIM' AND ped_fechado = 'SIM'").toInt(), 1);
    // Settling a covered balance marks the sale as paid but must not record another payment.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM crediario_pagamentos").toInt(), 1);
}

// The payment reaches the operator's cash under the form chosen for it.
TEST_F(ReceberScreenTest, PaymentReachesTheOperatorsCashUnderItsForm)
{
    crediario(maria, 50.0);
    CashRegister caixa(*dm);
    // Needs an open session of the logged-in operator, or the payments would have no cash to
    // reach. It starts with 10.00.
    const int id = caixa.abrir(session.COD_USUARIO, clock.now(), 10);
    auto* w = receber();
    ASSERT_TRUE(w);
    w->btn_pesquisar_todos->click();
    EXPECT_EQ(w->cbFormaPagamento->currentText(), "Dinheiro");
    w->edt_abater_valor->setText("20,00");
    w->btn_abater_valor->click();
    w->cbFormaPagamento->setCurrentText("PIX");
    w->edt_abater_valor->setText("5,00");
    w->btn_abater_valor->click();
    const CaixaFigures f = caixa.figures(caixa.session(id));
    EXPECT_DOUBLE_EQ(f.recebimentos.dinheiro, 20.0);
    EXPECT_DOUBLE_EQ(f.recebimentos.pix, 5.0);
    // 10.00 opening + 20.00 in cash. The 5.00 by PIX is listed as received but is not in the
    // drawer.
    EXPECT_DOUBLE_EQ(f.dinheiroEmCaixa, 30.0);
    EXPECT_EQ(w->gridHistorico->model()->index(0, 5).data().toString(), "PIX");
}

TEST_F(ReceberScreenTest, NoDebtorsClosesTheScreen)
{
    // No debt was written, so the filter finds nobody and the screen closes after the message.
    auto* w = receber();
    ASSERT_TRUE(w);
    w->btn_filtrar->click();
    settle();
    EXPECT_EQ(messages(), "Não existem clientes com débitos no crediário!");
    EXPECT_FALSE(screens.instance("F_vendas_receber"));
}

TEST_F(ScreensTest, CommissionScreen)
{
    addSale({}, {{arroz, 2, 10.0, 0.5}});
    auto* w = qobject_cast<TF_comissao*>(screens.open("F_comissao"));
    ASSERT_TRUE(w);
    settle();
    EXPECT_EQ(w->data_ini->date(), clock.today().addDays(-30));
    EXPECT_EQ(w->edt_porcentagem->text(), "5,00");
    w->btn_pesquisar->click();
    EXPECT_EQ(messages(), "Selecione o Vendedor.");
    // Loads the sellers so that ANA can be chosen from the list.
    w->carregaVendedores();
    w->txt_buscarVendedor->setCurrentText("ANA");
    w->btn_pesquisar->click();
    EXPECT_EQ(w->txt_totalPeriodo->text(), "19,00");
    EXPECT_EQ(w->txt_comissao->text(), "0,95");
    w->edt_porcentagem->setText("10");
    // Changing the percentage alone does not recalculate; the next search does, and gives 10 % of
    // 19.00 = 1.90.
    EXPECT_EQ(w->txt_comissao->text(), "0,95");
    w->btn_pesquisar->click();
    EXPECT_EQ(w->txt_comissao->text(), "1,90");
}

} // namespace

namespace {

TEST_F(ScreensTest, EveryTemplateRendersToPdf)
{
    db->exec("UPDATE clientes SET cli_endereco = 'Rua das Acacias', cli_numero = '12', cli_bairro = 'Centro', "
             "cli_cidade = 'Campinas' WHERE cli_id = :c",
             {{"c", maria}});
    const QString v1 =
        addSale({{}, maria, 0, "SIM", "SIM", "", 1, 56.5}, {{arroz, 2, 25.0, 1.0, 10.0}, {feijao, 1, 8.5, 0, 4.0}});
    const QString v2 = addSale({{}, jose}, {{feijao, 3, 8.5, 0, 4.0}});
    auto* w = movimentos();
    w->btnBuscar->click();
    click(w, 1); // the first sale (codes descending)
    ASSERT_EQ(w->CODIGO_VENDA, v1);
    w->CupomVenda();
    w->ReciboVenda();
    // The company name changes between the two receipts, so the second is made under another name
    // from the same sale.
    session.setEmpresa("Bercana");
    w->ReciboVenda();
    w->RelatorioVendas();
    w->RelatorioProdutos();
    ASSERT_EQ(output->previews.size(), 5u) << messages().toStdString();

    QTemporaryDir dir;
    // Same order as the five calls above, since the loop and the checks match them by index.
    const char* names[] = {"cupom", "entrega", "entrega_tavi", "movimento", "movimento_produto"};
    QStringList texts;
    for (size_t i = 0; i < output->previews.size(); ++i) {
        const QString pdf = dir.filePath(QString::fromLatin1(names[i]) + ".pdf");
        output->previews[i].exportPdf(pdf);
        // The text is read back from the written PDF, so this covers the export as well as the
        // prepared pages checked in other tests.
        texts << pdfText(pdf);
        ASSERT_FALSE(texts.last().isEmpty()) << names[i];
    }
    const auto has = [&](int i, const QString& s) {
        EXPECT_TRUE(texts[i].contains(s)) << names[i] << ": " << s.toStdString() << "\n" << texts[i].toStdString();
    };
    has(0, "Cod Venda: " + v1);
    has(0, "ARROZ TIPO 1 5KG");
    has(0, "56,50");
    has(1, "RECIBO DE ENTREGA");
    has(1, "Rua das Acacias, 12");
    has(1, "48,00"); // 2 x 24,00 net
    has(2, "RECIBO DE ENTREGA");
    has(2, "Assinatura do cliente");
    has(3, "Movimentação de Vendas");
    // Can be compared to the second because the clock is fixed.
    has(3, clock.now().toString("dd/MM/yyyy HH:mm:ss"));
    has(3, "Código da Venda: " + v2);
    has(3, "Cliente: JOSE PEREIRA");
    has(3, "Forma Pagamento: DINHEIRO");
    has(3, "Total venda:");
    has(3, "82,00");
    has(3, "Sistema de Gerenciamento de Vendas");
    has(4, "Produto: FEIJAO CARIOCA 1KG");
    has(4, "34,00");
}

} // namespace

#include "pdv/sale_closing.h"
#include "pdv/ui/sale_list_model.h"
#include "support/pdv_doubles.h"

namespace {

// Alters a closed sale through the screens and closes it again, to check that stock ends up as if
// the sale had been made once.
class RoundTripTest : public ScreensTest {
protected:
    double estoque(int p) const
    {
        return db->scalar("SELECT pro_estoque FROM produtos WHERE pro_id = :p", {{"p", p}}).toDouble();
    }
    /// A sale closed at the counter: its stock already taken.
    QString vendaFechada()
    {
        // addSale leaves pro_estoque alone, so the two updates take the stock a real closing would
        // have: rice goes to 98 and beans to 99.
        const QString v = addSale({{}, maria, 0, "SIM", "SIM", "", 1, 58.5}, {{arroz, 2, 25.0}, {feijao, 1, 8.5}});
        db->exec("UPDATE produtos SET pro_estoque = pro_estoque - 2 WHERE pro_id = :p", {{"p", arroz}});
        db->exec("UPDATE produtos SET pro_estoque = pro_estoque - 1 WHERE pro_id = :p", {{"p", feijao}});
        return v;
    }
    TF_pdv* alterar()
    {
        grant("AlterarVenda");
        openCash();
        auto* w = movimentos();
        w->btnBuscar->click();
        // Row 0 is the right sale only because the tests that use this write a single one. The
        // result is null when the counter did not open.
        click(w, 0);
        w->AlterarVenda();
        settle();
        return qobject_cast<TF_pdv*>(screens.instance("F_pdv"));
    }
    void fecharDeNovo(TF_pdv* p, double total)
    {
        // Calls the closing directly, without its window, paid fully in cash and with no receipt.
        // Sale, customer, stock flag and counter come from the open screen, so the closing sees
        // what that screen loaded.
        pdv::ClosingInput in;
        in.codigoVenda = p->CODIGO_VENDA;
        in.clienteId = p->clienteAtual();
        in.total = total;
        in.payments.dinheiro = total;
        in.forma = pdv::PaymentForm{1, QStringLiteral("DINHEIRO")};
        in.vtEstoque = p->VT_ESTOQUE;
        in.recibo = pdv::ReceiptChoice::Nao;
        in.counter = p->counterId();
        NoFiscal fiscal;
        RecordingOutput out;
        // A failed ASSERT leaves only this helper; the caller goes on to its stock checks.
        ASSERT_TRUE(pdv::fecharVenda(*dm, session, in, fiscal, out).closed);
    }
};

TEST_F(RoundTripTest, ClosingAnAlteredSaleAgainTakesItsStockOnce)
{
    const QString v = vendaFechada();
    auto* p = alterar();
    ASSERT_TRUE(p) << messages().toStdString();
    ASSERT_EQ(p->VT_ESTOQUE, "S");
    fecharDeNovo(p, 58.5);
    // The same figures as before the alteration. Taking the stock twice would give 96 and 98.
    EXPECT_DOUBLE_EQ(estoque(arroz), 98.0);
    EXPECT_DOUBLE_EQ(estoque(feijao), 99.0);
    EXPECT_EQ(db->scalar("SELECT ped_fechado FROM pedidos WHERE ped_codigo = :c", {{"c", v}}).toString(), "SIM");
}

TEST_F(RoundTripTest, RemovingAnItemOfAnAlteredSaleGivesItsStockBack)
{
    vendaFechada();
    auto* p = alterar();
    ASSERT_TRUE(p) << messages().toStdString();
    const int feijaoRow = db->scalar("SELECT iten_id FROM itens WHERE iten_produto = :p", {{"p", feijao}}).toInt();
    // The counter's "Remover Item" on the beans' row, one unit (the shop keeps no alteration code).
    db->exec("INSERT INTO cod_alteracao (id_empresa, codigo) VALUES (1, '')");
    // The row is searched by item id, so the test does not depend on the order in which the
    // counter lists items.
    int row = -1;
    for (int r = 0; r < p->listModel()->rowCount(); ++r)
        if (p->listModel()->row(r).itenId == feijaoRow)
            row = r;
    ASSERT_GE(row, 0);
    p->DBG_lancamento->setCurrentIndex(p->listModel()->index(row, 0));
    // Answers the question about how many units to remove. The sale has one unit of beans, so the
    // whole item row must go.
    dialogs.answers.push_back(QStringLiteral("1"));
    p->btn_item_remove->click();
    settle();
    ASSERT_EQ(db->scalar("SELECT COUNT(*) FROM itens WHERE iten_id = :i", {{"i", feijaoRow}}).toInt(), 0)
        << messages().toStdString();
    fecharDeNovo(p, 50.0);
    // As if the sale had been made once with the two bags of rice only.
    EXPECT_DOUBLE_EQ(estoque(arroz), 98.0);
    // 100 - 1 at the first closing, + 1 for the removed unit, and nothing taken when the sale is
    // closed again.
    EXPECT_DOUBLE_EQ(estoque(feijao), 100.0);
}

} // namespace

namespace {

TEST_F(ScreensTest, AtualizaValoresOnlyForTheMaintenanceOperator)
{
    addSale({}, {{arroz, 1, 25.0, 0, 1.0}});
    {
        // The inner block closes the file, and so flushes it, before the screen is opened.
        QFile f(QDir(db->settingsDir()).filePath("ConfSistema.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Sistema]\r\nOperadorManutencao=Suporte Mercalo\r\n");
    }
    auto* w = movimentos();
    EXPECT_FALSE(w->btnAtualizaValores->isVisibleTo(w));
    // The button's state is checked on a new screen opened under the other operator name, so the
    // old one is removed first.
    delete w;
    settle();
    session.USUARIO_NOME = "Suporte Mercalo";
    w = movimentos();
    ASSERT_TRUE(w->btnAtualizaValores->isVisibleTo(w));
    w->btnAtualizaValores->click();
    // The item was written with a cost of 1.00; the button replaces it with the 10.00 of the
    // product.
    EXPECT_DOUBLE_EQ(db->scalar("SELECT iten_custo FROM itens").toDouble(), 10.0);
}

} // namespace
