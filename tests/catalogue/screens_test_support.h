#pragma once
// What the screen tests of this folder share: a shell whose internet answer
// is set by the test, and a UiContext over the fixture.
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "support/db_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace mercalo::test {

class FakeShell final : public Shell {
public:
    bool online = false;
    bool open(const QString&) override { return true; }
    bool startProgram(const QString&, const QStringList&) override { return true; }
    bool internetAvailable() override { return online; }
};

class ScreenFixture : public DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = 1;
        session.EMPRESA = "MERCADINHO";
        db->exec("INSERT INTO usuarios (user_id, user_nome, user_nome_completo, user_cod_empresa) "
                 "VALUES (1, 'ana', 'Ana Souza', 1)");
        ctx = std::make_unique<UiContext>(UiContext{*dm, session, cash, dialogs, clock, shell, screens});
    }
    void TearDown() override
    {
        for (const QString& n : screens.openScreens())
            screens.close(n);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ctx.reset();
        DbFixture::TearDown();
    }
    template <class T = QWidget> T* child(QWidget* screen, const QString& name)
    {
        T* w = screen->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    void click(QWidget* screen, const QString& name) { child<QPushButton>(screen, name)->click(); }

    FakeShell shell;
    ScreenRegistry screens;
    std::unique_ptr<UiContext> ctx;
};

} // namespace mercalo::test
