#pragma once
// Line edits that tell when the focus leaves them (whether or not the text
// changed), a number edit that shows its value with fixed decimals,
// Brazilian separators, and zero as an empty field, and a date edit whose
// "no date" value shows blank.
#include "platform/error.h"

#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <functional>

namespace mercalo {

/// Text typed in a number field that is not a number; the text is the message for the operator.
class NotANumber : public Error {
public:
    using Error::Error;
};

class ExitLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    /// The focus left the field for another control of the same window.
    void exited();

protected:
    void focusOutEvent(QFocusEvent* e) override;
};

class NumberEdit : public ExitLineEdit {
    Q_OBJECT
public:
    explicit NumberEdit(int decimals = 2, QWidget* parent = nullptr);

    /// The number the field holds (empty = 0), rounded to the field's decimals.
    /// Throws NotANumber with a message for the operator when the
    /// text is not a number.
    double value() const;
    /// Rounded to the field's decimals; 0 shows as an empty field.
    void setValue(double v);
    int decimals() const { return decimals_; }

signals:
    /// Leaving the field with text that is not a number: the text was put back
    /// to the last valid value; `message` says what was refused. Emitted once
    /// per exit, before exited().
    void refused(const QString& message);

protected:
    void focusOutEvent(QFocusEvent* e) override;

private:
    int decimals_;
    double lastValid_ = 0;
};

/// A date edit where one date (the zero date) means "no date" and shows blank.
/// Entering a blank field offers today's date to type over or pick from the
/// calendar; leaving it untouched keeps "no date".
class ZeroDateEdit : public QDateEdit {
    Q_OBJECT
public:
    ZeroDateEdit(QDate zero, std::function<QDate()> today, QWidget* parent = nullptr);

    /// The date held, or the zero date while the field only offers today.
    QDate value() const { return offered_ ? zero_ : date(); }

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void showBlank(bool blank);
    QDate zero_;
    std::function<QDate()> today_;
    bool offered_ = false;    // showing today's date while the held value is the zero date
    bool freshOffer_ = false; // no key typed over the offer yet
};

} // namespace mercalo
