/*
 * Drives the customer picker as a user would: typing a name, leaving the box with Tab, and sending
 * the chosen row. The fixture opens a small substitute for the sales movements screen first,
 * because sending a customer writes into that screen's filter box. The tests then check three
 * things: which customers the grid lists, where the focus goes, and that the picker is destroyed
 * after sending.
 */
#include "parties_fixture.h"

#include "parties/ui/f_clientes_relatorio.h"

#include <QMenu>

using namespace mercalo;

namespace {

class ClientesRelatorio : public test::PartiesFixture {
protected:
    void SetUp() override
    {
        PartiesFixture::SetUp();
        // Stand-in for the sales movements screen and its customer filter.
        screens.add("F_vendasMovimentos", ScreenMode::Embedded, [](QWidget* p) {
            auto* w = new QWidget(p);
            // The test looks up the filter box by its object name, so the names given here must
            // match those used there.
            w->setObjectName("F_vendasMovimentos");
            (new QLineEdit(w))->setObjectName("txt_buscarCliente");
            return w;
        });
        movimentos = screens.open("F_vendasMovimentos");
    }
    QWidget* openPicker()
    {
        QWidget* p = screens.open("F_clientes_relatorio");
        EXPECT_NE(p, nullptr);
        if (p) {
            // A widget gets real keyboard focus only in the active window, and the tests check
            // hasFocus(), so the picker is activated first.
            QApplication::setActiveWindow(p);
            (void)QTest::qWaitForWindowActive(p);
        }
        return p;
    }
    /// Types into the search box and leaves it with Tab.
    void searchFor(QWidget* picker, const QString& text)
    {
        auto* e = find<QLineEdit>(picker, "txt_buscarCliente");
        // Focus must be in the box before typing, or the Tab would not count as leaving it.
        e->setFocus();
        e->clear();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Tab);
    }
    QWidget* movimentos = nullptr;
};

TEST_F(ClientesRelatorio, FindsActiveCustomersOfTheCompanyByPartOfTheName)
{
    addCliente("CONSUMIDOR");
    addCliente("Maria Silva");
    addCliente("Ana Maria");
    // This name and the next both contain "mari"; they are left out for being inactive and for
    // belonging to company 2.
    addCliente("Mariana inativa", 1, "NÃO");
    addCliente("Maria de outra loja", 2);
    QWidget* p = openPicker();
    EXPECT_EQ(p->windowTitle(), "Pesquisar Clientes");
    EXPECT_TRUE(find<QLineEdit>(p, "txt_buscarCliente")->hasFocus());
    searchFor(p, "mari");
    EXPECT_EQ(column(p, "DBG_clientesListar", 1), QStringList({"Ana Maria", "Maria Silva"}));
    EXPECT_TRUE(find<QTableView>(p, "DBG_clientesListar")->hasFocus());
    // Empty text lists CONSUMIDOR too, which the customers screen leaves out.
    searchFor(p, "");
    EXPECT_EQ(column(p, "DBG_clientesListar", 1), QStringList({"Ana Maria", "CONSUMIDOR", "Maria Silva"}));
    searchFor(p, "x'y");
    EXPECT_EQ(dialogs.texts(), QStringList{"Cliente não encontrado"});
    EXPECT_TRUE(find<QLineEdit>(p, "txt_buscarCliente")->hasFocus());
}

TEST_F(ClientesRelatorio, SendingWritesTheNameIntoTheMovementsFilterAndCloses)
{
    addCliente("Ana Maria");
    const int maria = addCliente("Maria Silva");
    auto* filtro = movimentos->findChild<QLineEdit*>("txt_buscarCliente");
    ASSERT_NE(filtro, nullptr);

    // Button, F11 and double click, each on a fresh picker.
    for (int way = 0; way < 3; ++way) {
        // Emptied in each round, so the name written by the round before can't satisfy the check
        // below.
        filtro->clear();
        // The QPointer turns null once the picker is destroyed, which the end of the round checks.
        QPointer<QWidget> p = openPicker();
        int signalled = 0;
        QObject::connect(static_cast<TF_clientes_relatorio*>(p.data()), &TF_clientes_relatorio::clienteEscolhido, p,
                         [&](int id, const QString& nome) {
                             EXPECT_EQ(id, maria);
                             EXPECT_EQ(nome, "Maria Silva");
                             ++signalled;
                         });
        searchFor(p, "Silva");
        auto* grid = find<QTableView>(p, "DBG_clientesListar");
        // "Silva" fits one of the two customers, so row 0 must be Maria.
        ASSERT_EQ(grid->model()->rowCount(), 1);
        EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QString::number(maria));
        if (way == 0)
            click(p, "btn_clienteOK");
        else if (way == 1)
            QTest::keyClick(grid, Qt::Key_F11);
        else
            emit grid->doubleClicked(grid->model()->index(0, 1));
        EXPECT_EQ(signalled, 1) << way;
        EXPECT_EQ(filtro->text(), "Maria Silva") << way;
        EXPECT_EQ(filtro->property("CLI_ID").toInt(), maria);
        // Objects released with deleteLater() wait for an event loop to take them. The test body
        // runs outside one, so the pending deletions are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(p.isNull()) << way;
    }
    auto* grid = find<QTableView>(openPicker(), "DBG_clientesListar");
    ASSERT_EQ(grid->actions().size(), 1);
    EXPECT_EQ(grid->actions()[0]->text(), "Enviar");
    EXPECT_EQ(grid->actions()[0]->shortcut(), QKeySequence(Qt::Key_F11));
}

} // namespace
