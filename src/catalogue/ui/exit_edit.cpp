#include "catalogue/ui/exit_edit.h"

#include "data/money.h"

#include <QFocusEvent>
#include <stdexcept>

namespace mercalo {

void ExitLineEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // A message box or a popup taking the focus is not leaving the field.
    if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason)
        emit exited();
}

NumberEdit::NumberEdit(int decimals, QWidget* parent) : ExitLineEdit(parent), decimals_(decimals)
{
    setAlignment(Qt::AlignRight);
}

double NumberEdit::value() const
{
    const QString t = text().trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const double v = money::parseNumber(t, &ok);
    if (!ok)
        throw std::invalid_argument(QStringLiteral("'%1' não é um valor numérico válido").arg(t).toStdString());
    return money::ArredondaValor(v, decimals_);
}

void NumberEdit::setValue(double v)
{
    const double r = money::ArredondaValor(v, decimals_);
    setText(r == 0 ? QString() : money::formatNumber(r, decimals_));
}

void NumberEdit::focusOutEvent(QFocusEvent* e)
{
    // Show the held value in the display format once editing is over.
    try {
        const double v = value();
        setValue(v);
    } catch (const std::invalid_argument&) {
    }
    ExitLineEdit::focusOutEvent(e);
}

} // namespace mercalo
