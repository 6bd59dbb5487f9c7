#pragma once
// Line edits that tell when the focus leaves them (whether or not the text
// changed), and a number edit that shows its value with fixed decimals,
// Brazilian separators, and zero as an empty field.
#include <QLineEdit>

namespace mercalo {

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

    /// The number the field holds (empty = 0). Throws std::invalid_argument
    /// with a message for the operator when the text is not a number.
    double value() const;
    /// Rounded to the field's decimals; 0 shows as an empty field.
    void setValue(double v);
    int decimals() const { return decimals_; }

protected:
    void focusOutEvent(QFocusEvent* e) override;

private:
    int decimals_;
};

} // namespace mercalo
