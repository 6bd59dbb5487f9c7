#pragma once
// Keyboard helpers shared by the screens: a key for a button whose caption is
// fixed, text boxes that select their text on entry, and date boxes that take
// a whole date typed into them while empty.
#include <QKeySequence>
#include <QList>
#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QDateEdit;
class QShortcut;
class QWidget;

namespace mercalo {

/// Gives `button` the key `key` without touching its caption: the key presses
/// the button while it is visible and enabled (so buttons of pages not shown
/// may share a key), and the tooltip names it. Returns the shortcut, owned by the button.
QShortcut* giveKey(QAbstractButton* button, const QKeySequence& key);

/// A grid that is only read: no cell edits, and Tab leaves it for the next
/// widget instead of walking its cells (the arrow keys do that).
void readOnlyGrid(QAbstractItemView* grid);

/// Enter on the grid's current row runs `action`, as a double click does.
void enterRunsRowAction(QAbstractItemView* grid, std::function<void()> action);

/// Every editable text box under `root` (now and added later is not covered)
/// selects its whole text when it gains the focus, so what is typed replaces it.
void selectAllOnFocus(QWidget* root);

/// While `isEmpty()` holds, the date box collects what is typed ("31122027" or
/// "31/12/2027") and takes the date once it is whole; leaving it with less
/// puts it back as it was.
void acceptTypedDate(QDateEdit* box, std::function<bool()> isEmpty);

/// Moves the focus into `screen` unless it is already there: to the first
/// widget of its Tab order that takes the focus, past the header's "Fechar",
/// so the screen's own keys answer at once.
void focusIntoScreen(QWidget* screen);

/// The keys a press would reach in `window` now: its enabled actions and
/// shortcuts whose widgets are visible. A key listed twice is ambiguous.
QList<QKeySequence> activeKeys(QWidget* window);

} // namespace mercalo
