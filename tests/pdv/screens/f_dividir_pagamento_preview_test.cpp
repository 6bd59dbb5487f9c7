// A closed sale's receipt reaches the operator in the preview window.
#include "pdv/logic/sale_closing_fixture.h"
#include "pdv/ui/payment_screens.h"
#include "print/ui/preview.h"

#include <QApplication>
#include <QTest>

using namespace mercalo;
using namespace mercalo::pdv;
using test::Item;

namespace {

class ReceiptPreviewTest : public test::ClosingFixture {
protected:
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<print::ReportPreview*>(w))
                delete w;
        ClosingFixture::TearDown();
    }
};

TEST_F(ReceiptPreviewTest, ClosedSaleOpensItsReceiptInThePreview)
{
    QWidget host;
    host.resize(1024, 700);
    host.show();
    ScreenReportOutput screen(dialogs, &host);
    const QString codigo = openSale(cliente, {Item{arroz, 2, 25}, Item{feijao, 3, 8.5, 1.5}});
    ClosingInput in = input(codigo, cliente, 71, {100, 0, 0, 0, 0});
    in.totalTexto = "71,00";
    const ClosingOutcome o = fecharVenda(*dm, session, in, fiscal, screen);
    ASSERT_TRUE(o.reset);
    EXPECT_EQ(o.receipt, ReceiptResult::Previewed);

    print::ReportPreview* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<print::ReportPreview*>(w); p && p->isVisible())
            preview = p;
    ASSERT_NE(preview, nullptr);
    const QString text = preview->report().pageText(0);
    for (const char* part : {"Mercearia Boa Vista", "ARROZ TIPO 1 5KG", "FEIJAO CARIOCA 1KG", "71,00", "29,00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
    if (qEnvironmentVariableIsSet("MERCALO_SHOTS")) {
        preview->resize(700, 900);
        (void)QTest::qWaitForWindowExposed(preview);
        preview->grab().save(qEnvironmentVariable("MERCALO_SHOTS") + "/receipt_preview.png");
    }
}

} // namespace
