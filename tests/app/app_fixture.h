#pragma once
// A main window on the test database: scripted dialogs, a fixed clock, a
// shell that records what it was asked to open, and the real screen registry.
#include "support/screen_fixture.h"

#include "app/ui/app_screens.h"
#include "app/ui/f_empresa.h"
#include "app/ui/f_inicial.h"
#include "app/ui/f_login.h"
#include "data/company.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace mercalo::test {

class AppFixture : public ScreenFixture {
protected:
    void SetUp() override { ScreenFixture::SetUp(); }
    void TearDown() override
    {
        main.reset();
        QApplication::processEvents();
        ScreenFixture::TearDown();
    }

    /// Creates the main window (its login opens) the way start-up does.
    TF_inicial& createMain(QSize screen = QSize(1920, 1080))
    {
        main = std::make_unique<TF_inicial>(*ctx, screen);
        screens.setEmbedHost(main->panelCentral);
        screens.setWindowParent(main.get());
        registerAppScreens(*ctx);
        return *main;
    }

    /// Registers a company through the logic and returns the id of its first operator.
    int registerCompany(const QString& empresa = "Loja Teste", const QString& usuario = "ANA",
                        const QString& senha = "S1")
    {
        NovaEmpresa e{empresa, "Rua 1",    "Centro", "Campinas", "SP",  "13000", "11",
                      "19",    "Ana Lima", usuario,  senha,      senha, "ana@x", QStringLiteral("SAT"),
                      0,       {},         {}};
        const auto r = CadastraEmpresa(*dm, e);
        EXPECT_TRUE(r.ok) << r.message.toStdString();
        return db->scalar("SELECT user_id FROM usuarios WHERE user_nome=:u", {{"u", usuario}}).toInt();
    }

    /// Types the credentials into the open login window and presses "Acessar".
    void login(const QString& nome, const QString& senha)
    {
        TF_login* l = main->loginWindow();
        ASSERT_NE(l, nullptr);
        l->txt_nome->clear();
        QTest::keyClicks(l->txt_nome, nome);
        l->txt_senha->setText(senha);
        QTest::mouseClick(l->btn_ok, Qt::LeftButton);
        settle();
    }

    /// Runs pending events, including the release of closed windows.
    static void settle()
    {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    QStringList logRows(bool withUser = false) const
    {
        QStringList out;
        QSqlQuery q = db->exec("SELECT log_tela, log_usuario, log_empresa FROM log ORDER BY log_id");
        while (q.next())
            out << (withUser ? q.value(0).toString() + "|" + q.value(1).toString() + "|" + q.value(2).toString()
                             : q.value(0).toString());
        return out;
    }

    std::unique_ptr<TF_inicial> main;
};

} // namespace mercalo::test
