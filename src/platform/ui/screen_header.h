#pragma once
// The band at the top of every screen shown inside the main window.
#include <QFrame>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace mercalo {

/// Title band of an embedded screen: the title on the left, the close button on the right,
/// in the main window's colours. The band carries its own style sheet, so it looks the same
/// whether or not the screen sits inside the main window. The close button does nothing by
/// itself: the screen connects `closeButton()` to its own way of closing.
class ScreenHeader : public QFrame {
    Q_OBJECT
public:
    /// Object names the screens and their tests look the parts up by.
    static constexpr const char* kBandName = "pnlTollBar";
    static constexpr const char* kTitleName = "lblTitulo";
    static constexpr const char* kCloseName = "btnFechar";

    explicit ScreenHeader(const QString& title, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QPushButton* closeButton() const { return close_; }
    /// Adds a widget (e.g. a menu button) before the title.
    void addLeading(QWidget* w);
    /// Adds a widget just before the close button.
    void addTrailing(QWidget* w);

    /// Colours shared with the main window's panels.
    static constexpr const char* kBandColour = "#1d8a99";
    static constexpr const char* kDarkColour = "#17343f";

private:
    QHBoxLayout* layout_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* close_ = nullptr;
    int leading_ = 0;
};

} // namespace mercalo
