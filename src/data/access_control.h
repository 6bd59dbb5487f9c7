#pragma once
// Screen grants and the screen registry kept in `forms`.

namespace mercalo {

class Dm;

/// Brings `forms` up to date at start-up; each step shows its own failure and the next runs.
void RegistraTelas(Dm& dm);

} // namespace mercalo
