#pragma once
// Small widget helpers shared by the screens of the program shell.
#include <QFrame>
#include <QLineEdit>
#include <QValidator>

class QPushButton;
class QLabel;

namespace mercalo {

/// Forces typed text to capitals (the login and user-name edits).
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

inline void forceUpperCase(QLineEdit* e)
{
    e->setValidator(new UpperCaseValidator(e));
}

/// The style sheet of the whole program (colours of the shell and its screens).
QString mercaloStyleSheet();

} // namespace mercalo
