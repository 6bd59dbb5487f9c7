#include "platform/ui/currency_edit.h"

#include "platform/money.h"

namespace mercalo {

CurrencyEdit::CurrencyEdit(QWidget* parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Show the amount that will be saved: "12,345" becomes "12,35".
    connect(this, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const double v = value(&ok);
        if (ok && !isReadOnly() && !text().trimmed().isEmpty()) {
            // Reformatting is not an edit of its own: others still see whether the operator typed.
            const bool typed = isModified();
            setText(money::formatNumber(v, 2));
            setModified(typed);
        }
    });
}

double CurrencyEdit::value(bool* ok) const
{
    if (text().trimmed().isEmpty()) {
        if (ok)
            *ok = true;
        return 0.0;
    }
    bool good = false;
    const double v = money::parseNumber(text(), &good);
    if (ok)
        *ok = good;
    return good ? money::ArredondaValor(v, 2) : 0.0;
}

void CurrencyEdit::setValue(double v)
{
    setText(isReadOnly() ? money::formatMoney(v) : money::formatNumber(v, 2));
}

} // namespace mercalo
