#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;

namespace mercalo {

/// Start-up window: a 50 ms timer moves the bar to 100 (about five seconds)
/// and changes the text at fixed positions, then the window closes.
class TF_splash : public QDialog {
    Q_OBJECT
public:
    explicit TF_splash(QWidget* parent = nullptr);
    /// One timer step (public so tests can step without waiting).
    void tick();

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QTimer* Timer1;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace mercalo
