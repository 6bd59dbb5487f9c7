/*
 * Drives the real main window on the test database and checks the screens it hosts: the shared
 * header, which screen is visible, which keys reach it and the Tab order. A test first registers a
 * company, then creates the window, adds the screen registrations it needs and logs in, since the
 * login types into the window that creation opens and needs the operator to exist. Screens are
 * then opened by name, button or key. After each such step `settle()` runs pending events and
 * deferred deletions, so that a closed screen is really gone before it is looked up.
 */
#include "app_fixture.h"

#include "cash/ui/screens.h"
#include "catalogue/ui/screens.h"
#include "finance/ui/contas_pagar_screens.h"
#include "parties/ui/screens.h"
#include "pdv/ui/f_pdv.h"
#include "pdv/ui/screens.h"
#include "platform/ui/keys.h"
#include "platform/ui/screen_header.h"
#include "purchases/ui/screens.h"
#include "reports/ui/screens.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <functional>

using namespace mercalo;

namespace {

class EmbeddedScreensTest : public test::AppFixture {
protected:
    // Expects `registerCompany()` to have run with its defaults, because it logs in as ANA with
    // S1. The counter and purchases screens are not registered here; a test that needs them adds
    // them afterwards. A failed assertion inside `login` ends only that helper, so the window is
    // returned even then.
    TF_inicial& loggedInWithEveryBackOfficeScreen()
    {
        TF_inicial& m = createMain();
        registerCashScreens(*ctx);
        registerCatalogueScreens(*ctx);
        registerContasPagarScreens(*ctx);
        registerPartiesScreens(*ctx);
        registerReportsScreens(*ctx);
        login("ANA", "S1");
        return m;
    }
};

TEST_F(EmbeddedScreensTest, EveryEmbeddedScreenOpensUnderTheOneHeaderThatClosesIt)
{
    registerCompany();
    TF_inicial& m = loggedInWithEveryBackOfficeScreen();
    // Drops whatever the login left in the dialog record.
    dialogs.clear();

    struct Case {
        const char* screen;
        QString title;
    };
    const Case cases[] = {
        {"F_produtos", "Produtos"},
        {"F_clientes", "Clientes"},
        {"F_fornecedores", "Fornecedores"},
        {"F_usuarios", "Usuários"},
        {"F_cod_alteracao", "Código Alterações"},
        {"F_caixa", "Caixa"},
        {"F_contas_pagar", "Contas a Pagar"},
        {"F_vendasMovimentos", "Relatórios - Movimentação de Vendas"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.screen);
        // The mode is checked before opening, because the parent checks below hold only for a
        // screen placed in the panel.
        ASSERT_EQ(screens.mode(name), ScreenMode::Embedded) << c.screen;
        QWidget* w = screens.open(name);
        settle();
        ASSERT_TRUE(w) << c.screen;
        EXPECT_EQ(w->parentWidget(), m.panelCentral) << c.screen;
        // The search goes through all levels of children, so a second header nested deep in a
        // screen also fails. It is an ASSERT because `front()` needs a list that is not empty.
        const auto headers = w->findChildren<ScreenHeader*>();
        ASSERT_EQ(headers.size(), 1) << c.screen;
        ScreenHeader* h = headers.front();
        // Being a direct child matters for the position check too: `geometry()` is relative to the
        // parent, so a top of at most 12 pixels is measured from the edge of the screen itself.
        EXPECT_EQ(h->parentWidget(), w) << c.screen;
        EXPECT_EQ(h->titleLabel()->text(), c.title) << c.screen;
        // The band sits on top of the screen, above every other visible part of it.
        EXPECT_TRUE(h->isVisible()) << c.screen;
        EXPECT_LE(h->geometry().top(), 12) << c.screen;
        // A lookup by the name `btnFechar` must lead to the header's own button, not to another
        // close button left on the screen.
        EXPECT_EQ(w->findChild<QPushButton*>("btnFechar"), h->closeButton()) << c.screen;
        h->closeButton()->click();
        settle();
        // The registry must forget the screen once it is closed. From here on `w` and `h` may
        // point to deleted widgets and must not be used.
        EXPECT_FALSE(screens.instance(name)) << c.screen;
    }
}

TEST_F(EmbeddedScreensTest, AScreenOpenedFromTheCounterGivesWayToTheNextOneAndTheWindowKeepsItsSize)
{
    registerCompany();
    TF_inicial& m = createMain(QSize(1024, 768)); // shown at 1280x768
    registerCashScreens(*ctx);
    registerPartiesScreens(*ctx);
    login("ANA", "S1");
    // Window shortcuts fire only in the active window, so the test waits for activation before it
    // sends F7.
    QApplication::setActiveWindow(&m);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
    settle();
    // Fixes the starting size, so the later size checks show that neither opening nor closing a
    // screen resized the window.
    ASSERT_EQ(m.size(), QSize(1280, 768));
    dialogs.clear();

    // "Cad. Cliente" of the counter opens the customer screen through the registry.
    QWidget* clientes = screens.open("F_clientes");
    settle();
    ASSERT_TRUE(clientes);
    // The panel and `Image1` take turns: one is visible exactly when the other is hidden, here and
    // again after the close below.
    EXPECT_TRUE(m.panelCentral->isVisible());
    EXPECT_FALSE(m.Image1->isVisible());
    EXPECT_TRUE(clientes->isVisible());

    // The key goes to the main window while the customer screen is open, and the window's own
    // shortcut has to open the cash screen.
    QTest::keyClick(&m, Qt::Key_F7);
    settle();
    QWidget* caixa = screens.instance("F_caixa");
    ASSERT_TRUE(caixa) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(caixa->isVisible());
    // The customer screen is hidden rather than closed, which is why its pointer can still be
    // asked here.
    EXPECT_FALSE(clientes->isVisible()) << "one screen fills the panel at a time";
    EXPECT_EQ(m.size(), QSize(1280, 768));

    // Closing the screen in front empties the panel; the waiting one stays out of sight.
    caixa->close();
    settle();
    // An empty panel has to hide itself; the customer screen behind does not come back to fill it.
    EXPECT_FALSE(m.panelCentral->isVisible());
    EXPECT_TRUE(m.Image1->isVisible());
    EXPECT_EQ(m.size(), QSize(1280, 768));
}

TEST_F(EmbeddedScreensTest, AnOpenScreensKeysReachItsOwnActionsAndTheWindowsComeBackWhenItCloses)
{
    const int user = registerCompany();
    TF_inicial& m = loggedInWithEveryBackOfficeScreen();
    // Gives the operator access to every form. IGNORE skips pairs the table already holds instead
    // of failing on a duplicate key.
    db->exec("INSERT IGNORE INTO acesso (ac_user, ac_tela) SELECT :u, form_id FROM forms", {{"u", user}});
    QApplication::setActiveWindow(&m);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
    settle();

    // True when the named tab widget shows the page with the given object name; a missing tab
    // widget or page gives false, not a crash.
    auto page = [](QWidget* w, const char* tabs, const char* shown) {
        auto* t = w->findChild<QTabWidget*>(QLatin1String(tabs));
        return t && t->currentWidget() && t->currentWidget()->objectName() == QLatin1String(shown);
    };
    struct Case {
        QPushButton* button;
        const char* screen;
        const char* focus; // where the focus is when the key is pressed
        QKeyCombination key;
        std::function<bool(QWidget*)> reached; // the screen's own action ran
        QKeyCombination mainKey;               // once closed, this key of the window ...
        const char* mainOpens;                 // ... opens this screen
    };
    const QString nada = "Nenhum registro encontrado para as opções de busca selecionadas.";
    // Several keys mean one thing in the screen and another in the window. F1, for example,
    // searches in F_vendasMovimentos, where the product text "ARROZ" finds nothing and brings up
    // the `nada` message; once that screen is closed, F1 opens F_produtos.
    const Case cases[] = {
        {m.btnRelatorios, "F_vendasMovimentos", "txt_buscarProduto", Qt::Key_F1,
         [&](QWidget*) { return dialogs.texts().contains(nada); }, Qt::Key_F1, "F_produtos"},
        {m.btnRelatorios, "F_vendasMovimentos", "txt_buscarVendedor", Qt::Key_F2,
         [&](QWidget* w) { return w->findChild<QLineEdit*>("txt_buscarProduto")->text().isEmpty(); }, Qt::Key_F2,
         "F_clientes"},
        {m.btnProdutos, "F_produtos", "txt_busca", Qt::Key_F10,
         [&](QWidget* w) { return page(w, "Page_produtos", "tab_cadastrar"); }, Qt::Key_F5, "F_vendasMovimentos"},
        {m.btnClientes, "F_clientes", "edt_pesquisa", Qt::AltModifier | Qt::Key_N,
         [&](QWidget* w) { return page(w, "Page_control", "ts_cadastro"); }, Qt::Key_F3, "F_fornecedores"},
        {m.btnFornecedores, "F_fornecedores", "edt_pesquisa", Qt::AltModifier | Qt::Key_N,
         [&](QWidget* w) { return page(w, "Page_control", "ts_cadastro"); }, Qt::Key_F2, "F_clientes"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.screen);
        const QString label = name + " " + QKeySequence(c.key).toString();
        QApplication::setActiveWindow(&m);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
        c.button->click();
        settle();
        QWidget* w = screens.instance(name);
        ASSERT_TRUE(w && w->isVisible()) << label.toStdString();
        // A set drops duplicates, so equal sizes mean each key is bound once. Qt treats a key with
        // two enabled matches as ambiguous and triggers neither action normally.
        const QList<QKeySequence> keys = activeKeys(&m);
        EXPECT_EQ(QSet<QKeySequence>(keys.begin(), keys.end()).size(), keys.size())
            << "a key bound twice: " << label.toStdString();
        auto* focus = w->findChild<QWidget*>(QLatin1String(c.focus));
        ASSERT_TRUE(focus) << label.toStdString();
        if (auto* produto = w->findChild<QLineEdit*>("txt_buscarProduto"))
            produto->setText("ARROZ"); // what "Cancelar" (F2) clears
        // Focus starts inside an input of the screen, the hardest place for a shortcut, since the
        // field sees the key as well.
        focus->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == focus; })) << label.toStdString();
        dialogs.clear();
        QTest::keyClick(focus, c.key.key(), c.key.keyboardModifiers());
        settle();
        EXPECT_TRUE(c.reached(w)) << label.toStdString() << " " << dialogs.texts().join(" | ").toStdString();
        // Had the window kept its own binding, the key would have opened another screen and hidden
        // this one.
        EXPECT_TRUE(w->isVisible()) << "the window's key opened another screen: " << label.toStdString();

        // Closes every open screen, not just the one under test, so that a screen opened by
        // mistake cannot spoil the next step.
        for (const QString& open : screens.openScreens())
            screens.close(open);
        settle();
        ASSERT_FALSE(screens.instance(name)) << label.toStdString();
        QApplication::setActiveWindow(&m);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m)) << label.toStdString();
        dialogs.clear();
        // The key now goes to the window itself, which must have its shortcuts back after the
        // close.
        QTest::keyClick(&m, c.mainKey.key(), c.mainKey.keyboardModifiers());
        settle();
        EXPECT_TRUE(screens.instance(QString::fromLatin1(c.mainOpens)))
            << label.toStdString() << " " << dialogs.texts().join(" | ").toStdString();
        for (const QString& open : screens.openScreens())
            screens.close(open);
        settle();
    }
}

TEST_F(EmbeddedScreensTest, AScreenOpenedByTheWindowsKeyAnswersItsOwnKeysWithoutAClick)
{
    const int user = registerCompany();
    TF_inicial& m = loggedInWithEveryBackOfficeScreen();
    registerPdvScreens(*ctx);
    db->exec("INSERT IGNORE INTO acesso (ac_user, ac_tela) SELECT :u, form_id FROM forms", {{"u", user}});
    // A cash session open today and one closed sale of today to alter.
    db->exec("INSERT INTO caixa (caixa_usuario, caixa_data_abre, caixa_hora_abre) VALUES (:u, :d, '08:00:00')",
             {{"u", user}, {"d", clock.today()}});
    // Date, a six-digit number and the month again: on 5 March 2024 this gives "240305" + "000001"
    // + "03" = "24030500000103". The same text links the item to the sale and is later compared
    // with the sale the counter opened.
    const QString venda = clock.today().toString("yyMMdd") + "000001" + clock.today().toString("MM");
    // MIN(cli_id) borrows a customer already in the table, so no id is fixed here. The 10 paid
    // matches the single item below: quantity 1 at price 10 with no discount.
    db->exec("INSERT INTO pedidos (ped_codigo, ped_data, ped_cliente, ped_usuario, ped_fechado, ped_faturado, "
             "ped_forma_pag, ped_dinheiro) SELECT :c, :d, MIN(cli_id), :u, 'SIM', 'SIM', 1, 10 FROM clientes",
             {{"c", venda}, {"d", clock.today()}, {"u", user}});
    db->exec("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco, iten_preco_prazo, iten_custo, "
             "iten_desconto, iten_usuario, iten_valor_total, iten_qtd_baixada) SELECT :c, MIN(pro_id), 1, 10, 10, 8, "
             "0, :u, 10, 1 FROM produtos",
             {{"c", venda}, {"u", user}});
    QApplication::setActiveWindow(&m);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
    settle();

    // Unlike the helper of the previous test, this one returns a predicate, so it can stand
    // directly in the table of cases.
    auto page = [](const char* tabs, const char* shown) {
        return [=](QWidget* w) {
            auto* t = w->findChild<QTabWidget*>(QLatin1String(tabs));
            return t && t->currentWidget() && t->currentWidget()->objectName() == QLatin1String(shown);
        };
    };
    // Sends the key to whatever holds the focus, never to a widget chosen by name: that is the
    // point of the test. The ASSERT leaves only this lambda, so a missing focus also shows up as
    // the case's action not being reached.
    auto press = [](QKeyCombination k) {
        QWidget* f = QApplication::focusWidget();
        ASSERT_TRUE(f);
        QTest::keyClick(f, k.key(), k.keyboardModifiers());
        settle();
    };
    struct Case {
        QKeyCombination open; // the main window's key
        const char* screen;
        std::function<void(QWidget*)> keys; // pressed wherever the focus is
        std::function<bool(QWidget*)> reached;
    };
    const Case cases[] = {
        {Qt::Key_F5, "F_vendasMovimentos", [&](QWidget*) { press(Qt::Key_F1); },
         [](QWidget* w) { return w->findChild<QTableView*>("DBG_listarLancamentos")->model()->rowCount() == 1; }},
        // The sale row chosen by the arrow keys is the one F8 alters.
        {Qt::Key_F5, "F_vendasMovimentos",
         [&](QWidget* w) {
             // F1 fills the list, Down picks the row and F8 alters it. The table gets the focus
             // explicitly because the arrow key has to go to the list, not to a search field.
             press(Qt::Key_F1);
             w->findChild<QTableView*>("DBG_listarLancamentos")->setFocus(Qt::TabFocusReason);
             press(Qt::Key_Down);
             press(Qt::Key_F8);
         },
         [&](QWidget*) {
             // The cast of a null instance gives null, so the predicate stays false until the
             // counter exists, and then also checks that it holds this very sale.
             auto* pdv = qobject_cast<TF_pdv*>(screens.instance("F_pdv"));
             return pdv && pdv->CODIGO_VENDA == venda && pdv->ACAO == "Alterar Venda";
         }},
        {Qt::Key_F1, "F_produtos", [&](QWidget*) { press(Qt::Key_F10); }, page("Page_produtos", "tab_cadastrar")},
        {Qt::Key_F2, "F_clientes", [&](QWidget*) { press(Qt::AltModifier | Qt::Key_N); },
         page("Page_control", "ts_cadastro")},
        {Qt::Key_F3, "F_fornecedores", [&](QWidget*) { press(Qt::AltModifier | Qt::Key_N); },
         page("Page_control", "ts_cadastro")},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.screen);
        const std::string label = (name + " " + QKeySequence(c.open).toString()).toStdString();
        QApplication::setActiveWindow(&m);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m)) << label;
        // Puts the focus on the window itself, so no input of a former screen receives the opening
        // key.
        m.setFocus();
        dialogs.clear();
        QTest::keyClick(&m, c.open.key(), c.open.keyboardModifiers());
        settle();
        QWidget* w = screens.instance(name);
        ASSERT_TRUE(w && w->isVisible()) << label << " " << dialogs.texts().join(" | ").toStdString();
        // Nothing is clicked or focused between opening the screen and these keys, so the screen
        // has to take the focus by itself.
        c.keys(w);
        // Polls instead of checking once, as the result may need a few more turns of the event
        // loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.reached(w); }))
            << label << " " << dialogs.texts().join(" | ").toStdString();
        for (const QString& open : screens.openScreens())
            screens.close(open);
        settle();
    }
}

TEST_F(EmbeddedScreensTest, TabWalksEachScreenInReadingOrderAndComesRound)
{
    const int user = registerCompany();
    loggedInWithEveryBackOfficeScreen();
    registerPdvScreens(*ctx);
    registerPurchasesScreens(*ctx);
    db->exec("INSERT INTO caixa (caixa_usuario, caixa_data_abre, caixa_hora_abre) VALUES (:u, :d, '08:00:00')",
             {{"u", user}, {"d", clock.today()}});
    // `order` need not name every stop: others may come between, as long as the listed ones keep
    // their sequence.
    struct Case {
        const char* screen;
        const char* page;  // the button that shows the page walked, if not the first
        QStringList order; // these, in this order, among all the Tab stops
    };
    const Case cases[] = {
        // Leaving the customer's code the counter goes back to the barcode: two walks.
        {"F_pdv", nullptr, {"txt_pro_barras", "txt_pro_qtd", "DBG_lancamento", "txt_cli_cod"}},
        {"F_pdv",
         nullptr,
         {"txt_cli_nome", "btn_aguardar", "txt_dinheiro", "txt_pix", "btn_venda_fechar", "btn_item_remove",
          "btn_venda_cancelar", "btn_div_pagamento", "txt_cpf", "cbEmitiNota", "txt_pro_barras"}},
        {"F_clientes",
         nullptr,
         {"btn_cadastrar_novo", "btn_alterar", "edt_pesquisa", "btn_pesquisar", "grid_clientes"}},
        {"F_clientes",
         "btn_cadastrar_novo",
         {"edt_cliente", "edt_cep", "edt_endereco", "edt_numero", "edt_bairro", "edt_cidade", "edt_uf", "edt_telefone",
          "edt_cnpj", "dtp_vencimento", "edt_obs", "btn_salvar", "btn_cancelar"}},
        {"F_fornecedores", nullptr, {"btn_cadastrar_novo", "btn_alterar", "edt_pesquisa", "btn_pesquisar", "DBGrid1"}},
        {"F_fornecedores",
         "btn_cadastrar_novo",
         {"edt_fornecedor", "edt_cnpj", "edt_cep", "edt_endereco", "edt_numero", "edt_bairro", "edt_cidade", "edt_uf",
          "edt_telefone", "btn_novo", "btn_salvar", "btn_cancelar"}},
        {"frmImportaXML",
         nullptr,
         {"btnVisuaizaNF", "btnImporta", "btnLimparTabelas", "btnConferencia", "gridNotas", "gridItens"}},
        {"frmImportaXML",
         "btnConferencia",
         {"btnVoltar", "btnSincroniza", "btnAtualizar", "edtDescricao", "edtCusto", "edtLucro", "edtVenda",
          "edtCodBarras", "edtQtd", "navPrimeiro", "navUltimo", "btnDividir", "gridConferencia"}},
        {"F_vendasMovimentos",
         nullptr,
         {"txt_buscarVendedor", "txt_buscarCliente", "txt_buscarProduto", "edt_fechado", "edt_faturado", "edt_nf",
          "data_ini", "data_fim", "btnBuscar", "btn_cancelar", "DBG_listarLancamentos", "btnOpcoes",
          "btnAlterarVenda"}},
    };
    // Each case walks with real Tab presses from its first listed widget until a stop repeats,
    // then compares the sequence with the expected one.
    for (const Case& c : cases) {
        const std::string label = std::string(c.screen) + (c.page ? std::string(" ") + c.page : std::string());
        QWidget* w = screens.open(QString::fromLatin1(c.screen));
        settle();
        ASSERT_TRUE(w) << label;
        QApplication::setActiveWindow(w->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(w->window())) << label;
        // Some walks start on a second page, which has to be shown first, since hidden widgets
        // cannot take the focus.
        if (c.page) {
            w->findChild<QPushButton*>(QLatin1String(c.page))->click();
            settle();
        }
        auto* first = w->findChild<QWidget*>(c.order.first());
        ASSERT_TRUE(first) << label;
        first->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); })) << label;
        // The stops until the walk comes round to one already passed; a date box
        // holds the focus for one press per section, never more.
        QStringList stops{first->objectName()};
        // Counts presses in a row that leave the focus in place. Three are allowed, enough for a
        // date's sections; a fourth raises it to 4 and ends the loop with `round` still false,
        // which is reported as stuck.
        int held = 0;
        bool round = false;
        while (!round && held <= 3) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            // The ASSERT stops the walk at once when focus leaves the screen, as further presses
            // would walk the main window.
            ASSERT_TRUE(now && w->isAncestorOf(now))
                << label << " Tab left the screen after " << stops.last().toStdString();
            if (now->objectName() == stops.last()) {
                ++held;
                continue;
            }
            held = 0;
            // Must be asked before the name is appended, otherwise it would be true on the first
            // new stop. The repeated stop is still added, so a full walk reads like A B C A.
            round = stops.contains(now->objectName());
            stops << now->objectName();
        }
        EXPECT_TRUE(round) << label << " Tab stuck at " << stops.last().toStdString();
        int at = -1;
        for (const QString& name : c.order) {
            // With stops A B X C and order A B C the positions are 0, 1 and 3, each above the
            // last. A missing name gives -1 and fails, and `max` keeps the mark where it was, so
            // one missing name does not loosen the check for those after it.
            const int found = stops.indexOf(name);
            EXPECT_GT(found, at) << label << " " << name.toStdString() << " in " << stops.join(' ').toStdString();
            at = std::max(at, found);
        }
        for (const QString& open : screens.openScreens())
            screens.close(open);
        settle();
    }
}

} // namespace
