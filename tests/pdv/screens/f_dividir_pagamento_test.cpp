#include "cash/cash_state.h"
#include "data/dm.h"
#include "data/session.h"
#include "pdv/ui/f_dividir_pagamento.h"
#include "pdv/ui/payment_screens.h"
#include "platform/clock.h"
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/ui/preview.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace mercalo;

namespace {

class NoShell final : public Shell {
public:
    bool open(const QString&) override { return false; }
    bool startProgram(const QString&, const QStringList&) override { return false; }
    bool internetAvailable() override { return false; }
};

class DividirPagamentoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = std::make_unique<Dm>(dialogs, clock, dir.path(), QStringLiteral("dividir"));
        host = std::make_unique<QWidget>();
        screens.setWindowParent(host.get());
        ctx = std::make_unique<UiContext>(UiContext{*dm, session, cash, dialogs, clock, shell, screens});
        registerPaymentScreens(*ctx);
        host->show();
    }
    void TearDown() override
    {
        screens.close("F_dividir_pagamento");
        QApplication::processEvents();
    }

    TF_dividir_pagamento* open(double total)
    {
        auto* w = qobject_cast<TF_dividir_pagamento*>(screens.open("F_dividir_pagamento"));
        if (w)
            w->setTotal(total);
        return w;
    }
    template <class T> T* child(QWidget* w, const char* name) { return w->findChild<T*>(QString::fromUtf8(name)); }

    QTemporaryDir dir;
    test::ScriptedDialogs dialogs;
    FixedClock clock;
    NoShell shell;
    ScreenRegistry screens;
    std::unique_ptr<Dm> dm;
    Session session;
    CashState cash;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<UiContext> ctx;
};

TEST_F(DividirPagamentoTest, CalculatesEachShareAndShowsNothingForNoPeople)
{
    TF_dividir_pagamento* w = open(100.0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), "F_dividir_pagamento");
    EXPECT_EQ(w->windowTitle(), "Dividir Pagamento");
    EXPECT_TRUE(w->isModal());
    auto* divide = child<QLineEdit>(w, "txt_divide");
    auto* resultado = child<QLineEdit>(w, "txt_resultado");
    auto* calcula = child<QPushButton>(w, "btn_calcula");
    ASSERT_TRUE(divide && resultado && calcula);
    EXPECT_EQ(calcula->text(), "CALCULAR");

    struct Case {
        const char* people;
        const char* shown;
    };
    const Case cases[] = {{"4", "25,00"}, {"3", "33,33"}, {"0", ""}, {"", ""}, {"7", "14,29"}};
    for (const Case& c : cases) {
        resultado->setText("stale");
        divide->setText(c.people);
        QTest::mouseClick(calcula, Qt::LeftButton);
        EXPECT_EQ(resultado->text(), QString::fromUtf8(c.shown)) << c.people;
    }
    if (qEnvironmentVariableIsSet("MERCALO_SHOTS")) {
        divide->setText("3");
        w->calcular();
        w->grab().save(qEnvironmentVariable("MERCALO_SHOTS") + "/dividir.png");
    }
    // Letters cannot be typed in the people box.
    divide->clear();
    QTest::keyClicks(divide, "x2");
    EXPECT_EQ(divide->text(), "2");
}

TEST_F(DividirPagamentoTest, EnterCalculatesEvenWithTheEnterMovesFocusRuleAndEscCloses)
{
    EnterMovesFocus rule;
    qApp->installEventFilter(&rule);
    TF_dividir_pagamento* w = open(1234.5);
    ASSERT_NE(w, nullptr);
    QApplication::setActiveWindow(w);
    auto* divide = child<QLineEdit>(w, "txt_divide");
    divide->setFocus();
    QTest::keyClicks(divide, "2");
    QTest::keyClick(divide, Qt::Key_Return);
    EXPECT_EQ(child<QLineEdit>(w, "txt_resultado")->text(), "617,25");
    EXPECT_TRUE(w->isVisible()); // Enter does not close the dialog

    // A second open brings the same window forward.
    EXPECT_EQ(screens.open("F_dividir_pagamento"), w);

    QPointer<QWidget> guard(w);
    QTest::keyClick(w, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    EXPECT_EQ(screens.instance("F_dividir_pagamento"), nullptr);
    qApp->removeEventFilter(&rule);
}

TEST_F(DividirPagamentoTest, ReceiptsGoToThePreviewWindowOrThePrinterTheOperatorPicks)
{
    print::Report rep;
    rep.loadFromXml(R"(<report title="Recibo de venda"><page width="80" height="60" roll="true"/>
        <band type="master-data" dataset="frxRelCliente" height="5">
        <text x="0" y="0" w="50" h="5">[pro_nome]</text>
        <text x="50" y="0" w="22" h="5" align="right" format=",0.00">[subTotal]</text></band>
        <band type="summary" height="6"><text x="0" y="0" w="72" h="6" bold="true">TOTAL VENDA R$ [total_venda]</text></band>
        </report>)");
    rep.setDataSet("frxRelCliente",
                   print::ReportData::fromRows({"pro_nome", "subTotal"},
                                               {{{"pro_nome", "ARROZ TIPO 1 5KG"}, {"subTotal", 50.0}}}));
    rep.setVariableText("total_venda", "50,00");
    const print::PreparedReport pages = rep.prepare();

    ScreenReportOutput out(dialogs, host.get());
    out.preview(pages);
    print::ReportPreview* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<print::ReportPreview*>(w); p && p->isVisible())
            preview = p;
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->report().pageText(0).contains("ARROZ TIPO 1 5KG"));
    if (qEnvironmentVariableIsSet("MERCALO_SHOTS"))
        preview->grab().save(qEnvironmentVariable("MERCALO_SHOTS") + "/preview.png");
    delete preview;

    // The operator cancels the printer dialog: nothing is printed, nothing is raised.
    dialogs.answers.push_back(QString());
    EXPECT_NO_THROW(out.print(pages, true));
    // A printer that does not exist is reported, not swallowed.
    dialogs.answers.push_back(QStringLiteral("Impressora Que Nao Existe"));
    EXPECT_THROW(out.print(pages, true), print::ReportError);
}

} // namespace
