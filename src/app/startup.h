#pragma once
class QApplication;

namespace mercalo {

/// Wires the real implementations together and runs the program.
int runMercalo(QApplication& app);

} // namespace mercalo
