#pragma once
// What every screen needs, handed down from main(): the data module, the
// dialogs, the clock, the system shell and the screen registry.

namespace mercalo {

class Dm;
class Dialogs;
class Clock;
class Shell;
class ScreenRegistry;

struct UiContext {
    Dm& dm;
    Dialogs& dialogs;
    const Clock& clock;
    Shell& shell;
    ScreenRegistry& screens;
};

} // namespace mercalo
