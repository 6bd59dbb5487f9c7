#pragma once
// What every screen needs, handed down from main(): the data module, the
// operator session, the cash state, the dialogs, the clock, the system shell
// and the screen registry.

namespace mercalo {

class Dm;
struct Session;
struct CashState;
class Dialogs;
class Clock;
class Shell;
class ScreenRegistry;

struct UiContext {
    Dm& dm;
    Session& session;
    CashState& cash;
    Dialogs& dialogs;
    const Clock& clock;
    Shell& shell;
    ScreenRegistry& screens;
};

} // namespace mercalo
