// The preview and designer windows as an operator uses them: page through,
// save the PDF, move an item and save the template.
#include "print/report.h"
#include "print/ui/designer.h"
#include "print/ui/preview.h"
#include "print_helpers.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace mercalo;
using namespace mercalo::print;

namespace {

// The designer tests address items by position: band 0, item 1 is the price, at x 150, y 0 and
// width 40. Reordering the bands or items here changes what they select.
const char* kTemplate = R"(<report title="Vendas">
  <page size="A4" margin="10"/>
  <band type="master-data" dataset="frxVendas" height="8">
    <text x="5" y="0" w="100" h="6">[produto]</text>
    <text x="150" y="0" w="40" h="6" align="right" format=",0.00">[valor]</text>
  </band>
  <band type="page-footer" height="6">
    <text x="0" y="0" w="190" h="5" align="center">Pág. [Page#] de [TotalPages#]</text>
  </band>
</report>)";

// Builds a finished report with `rows` numbered rows. The value is 1000.5 plus the row number, so
// row 60 prints as 1.060,50, which exercises both the thousands separator and the decimal comma.
PreparedReport prepared(int rows)
{
    QList<QVariantMap> data;
    for (int i = 1; i <= rows; ++i)
        data.append({{"produto", QStringLiteral("ITEM %1").arg(i)}, {"valor", 1000.5 + i}});
    Report rep;
    rep.loadFromXml(QByteArray(kTemplate), QStringLiteral("vendas.fr3"));
    rep.setDataSet(QStringLiteral("frxVendas"), ReportData::fromRows({"produto", "valor"}, data));
    return rep.prepare();
}

TEST(ReportPreview, PagesThroughAndSavesThePdfTheOperatorNames)
{
    test::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    // Sixty rows of height 8 need 480 mm, more than the 297 mm of an A4 page, so there is a second
    // page to turn to.
    ReportPreview preview(prepared(60), dialogs);
    EXPECT_EQ(preview.objectName(), "frxPreview");
    ASSERT_GE(preview.report().pageCount(), 2);
    // Pages count from zero, so this is the second page and the highest valid index is pageCount()
    // - 1.
    preview.setPage(1);
    EXPECT_EQ(preview.currentPage(), 1);
    preview.setPage(99); // past the end stays on a real page
    EXPECT_LT(preview.currentPage(), preview.report().pageCount());
    const auto* info = preview.findChild<QLabel*>("lblPagina");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->text().contains(QString::number(preview.report().pageCount()))) << info->text().toStdString();

    const QString pdf = dir.filePath("vendas.pdf");
    // Queued before the call, because saveAsPdf() asks for the file name through `dialogs` and
    // takes this as the operator's reply.
    dialogs.answers.push_back(pdf);
    preview.saveAsPdf();
    // A message after saving is allowed as long as it does not report an error. The empty() test
    // comes first so that lastText() is consulted only when there is a message.
    EXPECT_TRUE(dialogs.messages.empty() || !dialogs.lastText().startsWith("Erro")) << dialogs.lastText().toStdString();
    const QString text = test::pdfText(pdf);
    // The last row stands on the last page, so finding it shows that the export is not limited to
    // the page on view.
    EXPECT_TRUE(text.contains("ITEM 60"));
    EXPECT_TRUE(text.contains("1.060,50"));
    EXPECT_TRUE(text.contains(QStringLiteral("Pág. 1 de %1").arg(preview.report().pageCount())));
}

TEST(ReportPreview, CancelledSaveWritesNothing)
{
    test::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    ReportPreview preview(prepared(3), dialogs);
    dialogs.answers.push_back(QString()); // the file dialog was cancelled
    preview.saveAsPdf();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(ReportDesigner, MovedItemIsSavedAndReadBack)
{
    test::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    const QString path = dir.filePath("vendas.fr3");
    {
        // The inner block closes the file, which flushes it, before the designer opens the same
        // path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kTemplate);
    }
    ReportDesigner designer(path, dialogs, nullptr, dir.path());
    EXPECT_EQ(designer.objectName(), "frxDesigner");
    designer.select(0, 1);
    ASSERT_EQ(designer.selectedItem(), 1);
    // The arguments are offsets, not a position: x goes from 150 to 130 and y from 0 to 1.
    designer.moveSelected(-20, 1);
    EXPECT_TRUE(designer.isModified());
    ASSERT_TRUE(designer.save()) << dialogs.lastText().toStdString();
    EXPECT_FALSE(designer.isModified());

    // A second designer reads the file afresh, so the checks below see what was saved and not the
    // first window's memory.
    ReportDesigner again(path, dialogs);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    const QRectF moved = again.currentTemplate().bands[0].items[1].rect;
    EXPECT_DOUBLE_EQ(moved.x(), 130.0);
    EXPECT_DOUBLE_EQ(moved.y(), 1.0);
    // Moving must leave the size alone.
    EXPECT_DOUBLE_EQ(moved.width(), 40.0);
    // The saved template still renders, with the price column moved left.
    Report rep;
    rep.loadFromFile(path);
    rep.setDataSet(QStringLiteral("frxVendas"),
                   ReportData::fromRows({"produto", "valor"}, {{{"produto", "X"}, {"valor", 2.5}}}));
    const QString pdf = dir.filePath("out.pdf");
    rep.prepare().exportPdf(pdf);
    EXPECT_TRUE(test::pdfText(pdf).contains("2,50"));
}

TEST(ReportDesigner, AnInstalledTemplateIsSavedAsTheUsersOwnCopy)
{
    test::ScriptedDialogs dialogs;
    QTemporaryDir installed, home;
    const QByteArray oldHome = qgetenv("MERCALO_HOME");
    // Set before the designer is created, so that the user's own copy ends up in this temporary
    // folder and not in a real one.
    qputenv("MERCALO_HOME", home.path().toUtf8());
    const QString path = installed.filePath("vendas.fr3");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kTemplate);
    }
    // Without write permission on the folder it acts like an installed, read-only location, which
    // sends the save elsewhere.
    QFile::setPermissions(installed.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ReportDesigner designer(path, dialogs);
    designer.select(0, 1);
    designer.moveSelected(-20, 1);
    // The result is kept and asserted only after the permissions and MERCALO_HOME are set back: a
    // failing ASSERT leaves the test at once, and the temporary folder needs write permission to
    // be removed.
    const bool saved = designer.save();
    QFile::setPermissions(installed.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("MERCALO_HOME", oldHome);
    ASSERT_TRUE(saved) << dialogs.lastText().toStdString();
    const QString own = QDir(home.path()).filePath("Relatorios/vendas.fr3");
    EXPECT_EQ(designer.savePath(), own);
    ASSERT_TRUE(QFile::exists(own));
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The installed template must stay byte for byte as it was; only the copy has the price at
    // 130.
    EXPECT_EQ(original.readAll(), QByteArray(kTemplate));
    EXPECT_DOUBLE_EQ(readTemplateFile(own).bands[0].items[1].rect.x(), 130.0);
}

TEST(ReportDesigner, BrokenTemplateIsReportedNotFatal)
{
    test::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    const QString path = dir.filePath("quebrado.fr3");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The XML stops in the middle of an attribute, so it cannot be parsed. The constructor has
        // to survive this and report it through `dialogs`.
        f.write("<report><band type=");
    }
    ReportDesigner designer(path, dialogs);
    ASSERT_FALSE(dialogs.messages.empty());
    // The message must name the file, so the operator knows which template is broken.
    EXPECT_TRUE(dialogs.lastText().contains("quebrado.fr3")) << dialogs.lastText().toStdString();
}

TEST(ReportPreview, EscClosesIt)
{
    test::ScriptedDialogs dialogs;
    ReportPreview preview(prepared(3), dialogs);
    preview.show();
    QApplication::setActiveWindow(&preview);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    // Sent to the focused widget, as a real key press would be, so Escape must also work from a
    // child of the window. With no focus, the window itself gets it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &preview, Qt::Key_Escape);
    // Polls instead of checking once, which leaves room for the window to close after the key
    // event has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !preview.isVisible(); }));
}

} // namespace
