#pragma once
// Base for screen tests: the database fixture plus a shell that records what
// it was asked to open or start, the screen registry and a UiContext over them.
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "support/db_fixture.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QStringList>
#include <memory>

namespace mercalo::test {

/// Shell stand-in: opens and starts nothing, remembers every request and
/// answers the internet question with `online`.
class FakeShell final : public Shell {
public:
    QStringList opened;  // files, folders and addresses handed to open()
    QStringList started; // programs handed to startProgram()
    bool online = false;
    bool open(const QString& fileOrUrl) override
    {
        opened << fileOrUrl;
        return true;
    }
    bool startProgram(const QString& program, const QStringList&) override
    {
        started << program;
        return true;
    }
    bool internetAvailable() override { return online; }
};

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
};

using ScreenFixture = ScreenFixtureOn<>;

} // namespace mercalo::test
