/*
 * Line edit for amounts that parses what is typed and formats what is set.
 */
#include "cash/ui/currency_edit.h"

#include "cash/cash_session.h"
#include "data/money.h"

namespace mercalo {

CurrencyEdit::CurrencyEdit(QWidget* parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

double CurrencyEdit::value(bool* ok) const
{
    // Blank text is a valid zero, so an opening float may be left empty.
    if (text().trimmed().isEmpty()) {
        if (ok)
            *ok = true;
        return 0.0;
    }
    return money::parseNumber(text(), ok);
}

void CurrencyEdit::setValue(double v)
{
    setText(isReadOnly() ? caixaDisplayText(v) : money::formatNumber(v, 2));
}

} // namespace mercalo
