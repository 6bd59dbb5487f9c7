/*
 * Lets a test act as a user of a screen: rows go in through the database, widgets are found by
 * object name and worked with focus, keys and clicks, and results are read back as strings from
 * the grid model. Every helper that touches a widget goes through find, so a wrong object name or
 * widget type is reported with that name. The helpers share the session, database and host window
 * prepared in SetUp, where the session is set to company 1. A lookup server has to be configured
 * before the screen that uses it is opened.
 */
#pragma once
// Screens of the parties subsystem opened through the real screen registry,
// embedded in a visible host window, against a fresh database.
#include "parties/ui/screens.h"
#include "platform/fake_http_server.h"
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "support/db_fixture.h"
#include "support/screen_fixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <memory>

namespace mercalo::test {

class PartiesFixture : public ScreenFixture {
protected:
    void SetUp() override
    {
        // Base setup and hostScreens come first, since the later lines dereference ctx and host.
        ScreenFixture::SetUp();
        session.COD_EMPRESA = 1;
        hostScreens(true)->resize(1000, 640);
        registerPartiesScreens(*ctx);
        host->show();
        // Keyboard focus exists only in the active window, so activation is awaited before tests
        // type or check hasFocus().
        QApplication::setActiveWindow(host.get());
        (void)QTest::qWaitForWindowActive(host.get());
    }
    int addCliente(const QString& nome, int empresa = 1, const QString& ativo = "SIM", const QVariantMap& extra = {})
    {
        db->exec("INSERT INTO clientes (cli_nome, cli_cod_empresa, cli_ativo, cli_cpf, cli_fone, cli_celular) "
                 "VALUES (:n, :e, :a, :cpf, :fone, :cel)",
                 {{"n", nome},
                  {"e", empresa},
                  {"a", ativo},
                  {"cpf", extra.value("cpf", "")},
                  {"fone", extra.value("fone", "")},
                  {"cel", extra.value("cel", "")}});
        // The highest id is the new row's as long as ids grow and nothing else inserts meanwhile.
        return db->scalar("SELECT MAX(cli_id) FROM clientes").toInt();
    }

    /// Points the postal-code lookup of screens created from now on at `server`.
    void useCepServer(const FakeHttpServer& server, int timeoutMs = 2000)
    {
        QFile f(db->settingsDir() + "/ConfCEP.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            ("[CEP]\r\nURL=" + server.url("/ws/{cep}/json/") + "\r\nTimeoutMs=" + QString::number(timeoutMs) + "\r\n")
                .toUtf8());
    }

    template <class T = QWidget> T* find(QWidget* screen, const char* name)
    {
        // Matches type and name together, at any depth. A miss is recorded but not fatal, so null
        // reaches the caller.
        T* w = screen->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(QWidget* screen, const char* name)
    {
        if (auto* b = find<QPushButton>(screen, name)) {
            // click() on a disabled button does nothing, so that state is reported first.
            EXPECT_TRUE(b->isEnabled()) << name;
            b->click();
        }
    }
    void type(QWidget* screen, const char* name, const QString& text)
    {
        if (auto* e = find<QLineEdit>(screen, name)) {
            e->setFocus();
            e->clear(); // also puts a masked edit's cursor at the start
            QTest::keyClicks(e, text);
        }
    }
    void chooseSearchItem(QWidget* screen, int item)
    {
        auto radios = find<QGroupBox>(screen, "rg_pesquisa")->findChildren<QRadioButton*>();
        ASSERT_GT(radios.size(), item);
        // The index counts from 0 in child order: item 3 needs at least four buttons.
        radios[item]->setChecked(true);
    }
    /// Texts of one grid column, top to bottom.
    QStringList column(QWidget* screen, const char* grid, int col = 0)
    {
        QStringList out;
        auto* g = find<QTableView>(screen, grid);
        if (!g)
            return out;
        for (int r = 0; r < g->model()->rowCount(); ++r)
            out << g->model()->index(r, col).data().toString();
        return out;
    }
    void selectRow(QWidget* screen, const char* grid, const QString& text)
    {
        auto* g = find<QTableView>(screen, grid);
        // Looks in the first two columns; the first matching row wins.
        for (int r = 0; r < g->model()->rowCount(); ++r)
            if (g->model()->index(r, 0).data().toString() == text
                || g->model()->index(r, 1).data().toString() == text) {
                g->setCurrentIndex(g->model()->index(r, 0));
                return;
            }
        ADD_FAILURE() << "no row " << text.toStdString();
    }
    QString currentPage(QWidget* screen)
    {
        auto* pages = find<QTabWidget>(screen, "Page_control");
        return pages ? pages->currentWidget()->objectName() : QString();
    }
    /// Waits, running the event loop, until `cond` holds or the time is up.
    template <class F> bool waitFor(F cond, int ms = 5000) { return QTest::qWaitFor(cond, ms); }
};

} // namespace mercalo::test

// Global because GoogleTest finds PrintTo through the argument's namespace, and Qt's types live in
// the global one.
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[';
    for (const QString& s : l)
        *os << '"' << s.toStdString() << "\" ";
    *os << ']';
}
