#pragma once
// What the counter's two pickers share: caption, upper-case search box, a
// read-only whole-row grid whose last column holds the key, and "Enviar (F11)".
#include <QStringList>
#include <functional>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace mercalo {

/// Keeps a line edit's text in capitals as it is typed, cursor where it was.
void forceUpper(QLineEdit* edit);

struct PickerParts {
    QLabel* caption;
    QLineEdit* search;
    QStandardItemModel* model;
    QTableView* grid;
    QPushButton* send;
};

/// Lays the picker out on `dialog`: `search` runs when the search box is left,
/// `send` on the button, F11 or a double click. The grid filters its
/// events through `dialog` (key handling of the picker).
PickerParts buildPicker(QDialog* dialog, const QString& caption, const QString& gridName, const QStringList& headers,
                        std::function<void()> search, std::function<void()> send);

} // namespace mercalo
