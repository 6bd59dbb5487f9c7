#pragma once
// Building blocks shared by the customer and supplier register screens.
#include <QString>

class QComboBox;
class QDateEdit;
class QDate;
class QFrame;
class QLineEdit;
class QPushButton;
class QWidget;

namespace mercalo::parties_ui {

/// Title bar `pnlTollBar` with the screen title and the close button `btnFechar`.
QFrame* titleBar(QWidget* parent, const QString& title, QPushButton** fechar);
QLineEdit* edit(QWidget* parent, const char* name, int maxLength);
/// A masked edit; its value keeps the mask's literal characters.
QLineEdit* maskedEdit(QWidget* parent, const char* name, const QString& mask);
/// Value to store: the text with its literals, or empty when no digit was typed.
QString maskedValue(const QLineEdit* e);
/// "UF" list: empty first, then the 27 state codes.
QComboBox* ufCombo(QWidget* parent, const char* name);
void setUf(QComboBox* c, const QString& uf);
/// A date edit whose lowest date stands for "no date".
QDateEdit* optionalDate(QWidget* parent, const char* name);
void setOptionalDate(QDateEdit* e, const QDate& d);
QDate optionalDateValue(const QDateEdit* e);
QPushButton* button(QWidget* parent, const char* name, const QString& text);

} // namespace mercalo::parties_ui
