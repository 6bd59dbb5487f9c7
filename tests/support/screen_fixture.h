#pragma once
// Base for screen tests: the database fixture plus a shell that records what
// it was asked to open or start, the screen registry and a UiContext over them.
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "support/db_fixture.h"
#include "support/fake_shell.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QTimerEvent>
#include <memory>

namespace mercalo::test {

/// Ends a running timer's wait now: the timer gets its own timer event, so its
/// tick runs exactly as when the time runs out. False when it was not running.
inline bool fireTimer(QTimer* t)
{
    if (!t || !t->isActive())
        return false;
    QTimerEvent tick(t->timerId());
    QCoreApplication::sendEvent(t, &tick);
    return true;
}

/// Screens over a database fixture: `Base` is DbFixture or a folder fixture
/// derived from it, whose set-up runs first.
template <class Base = DbFixture> class ScreenFixtureOn : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        ctx = std::make_unique<UiContext>(
            UiContext{*this->dm, this->session, this->cash, this->dialogs, this->clock, shell, screens});
    }
    void TearDown() override
    {
        if (host) {
            // Screens over a host go at once, before the host they sit in.
            for (const QString& n : screens.openScreens())
                delete screens.instance(n);
            settle();
            host.reset();
        }
        for (const QString& n : screens.openScreens())
            screens.close(n);
        flushDeletes();
        ctx.reset();
        Base::TearDown();
    }
    /// Releases widgets whose deletion was deferred.
    static void flushDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    /// Lets closed windows go away (deleteLater) and the registry notice; a
    /// release can post another, hence the rounds.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            flushDeletes();
    }
    /// Gives the screens a main window to open in (parent and embedding host).
    QWidget* hostScreens(bool embed)
    {
        host = std::make_unique<QWidget>();
        screens.setWindowParent(host.get());
        if (embed)
            screens.setEmbedHost(host.get());
        return host.get();
    }
    template <class T = QWidget> T* child(QWidget* screen, const QString& name)
    {
        T* w = screen->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    void click(QWidget* screen, const QString& name)
    {
        if (auto* b = child<QPushButton>(screen, name))
            b->click();
    }

    FakeShell shell;
    ScreenRegistry screens;
    std::unique_ptr<UiContext> ctx;
    std::unique_ptr<QWidget> host;
};

using ScreenFixture = ScreenFixtureOn<>;

} // namespace mercalo::test
