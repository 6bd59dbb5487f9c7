#pragma once
// Ties the NFC-e queue to the main window: it runs while the session's company
// issues NFC-e (from the login, or from the moment that choice is saved), its
// state shows on the main window, and a pass follows each sale screen.
namespace mercalo {

class Clock;
class TF_inicial;
struct UiContext;

namespace nfce {
class NfceQueue;
}

void linkNfceQueue(TF_inicial& mainWindow, UiContext& ctx, nfce::NfceQueue& queue, const Clock& clock);

} // namespace mercalo
