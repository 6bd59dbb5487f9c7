#include "platform/ui/exit_edit.h"
#include "platform/ui/keys.h"

#include "platform/money.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QSignalBlocker>

namespace mercalo {
namespace {

// A message box or a popup taking the focus is not leaving the field.
bool leaves(const QFocusEvent* e)
{
    return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
}

} // namespace

void ExitLineEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (leaves(e))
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
        throw NotANumber(QStringLiteral("'%1' não é um valor numérico válido").arg(t));
    return money::ArredondaValor(v, decimals_);
}

void NumberEdit::setValue(double v)
{
    const double r = money::ArredondaValor(v, decimals_);
    lastValid_ = r;
    setText(r == 0 ? QString() : money::formatNumber(r, decimals_));
}

void NumberEdit::focusOutEvent(QFocusEvent* e)
{
    // Show the held value in the display format once editing is over; text
    // that is not a number is refused once and the last good value comes back,
    // so nothing computed from the field ever sees it.
    QString refusal;
    try {
        setValue(value());
    } catch (const NotANumber& err) {
        if (leaves(e)) {
            refusal = err.text();
            setValue(lastValid_);
        }
    }
    if (!refusal.isEmpty())
        emit refused(refusal);
    ExitLineEdit::focusOutEvent(e);
}

ZeroDateEdit::ZeroDateEdit(QDate zero, std::function<QDate()> today, QWidget* parent)
    : QDateEdit(parent), zero_(zero), today_(std::move(today))
{
    setMinimumDate(zero_);
    showBlank(true);
    // Any date set or typed replaces the offer.
    connect(this, &QDateEdit::dateChanged, this, [this] { offered_ = false; });
    // Typed over section by section, the offered date's month and year would
    // judge the day typed first.
    acceptTypedDate(this, [this] { return offered_ && freshOffer_; });
}

void ZeroDateEdit::showBlank(bool blank)
{
    setSpecialValueText(blank ? QStringLiteral(" ") : QString());
}

void ZeroDateEdit::focusInEvent(QFocusEvent* e)
{
    // The blank text cannot be typed over; offer today's date in its place.
    if (date() == zero_ && !offered_) {
        const QSignalBlocker block(this);
        showBlank(false);
        setDate(today_());
        offered_ = true;
        freshOffer_ = true;
    }
    QDateEdit::focusInEvent(e);
}

void ZeroDateEdit::keyPressEvent(QKeyEvent* e)
{
    // Typing over the offered date starts at its first section, wherever a
    // click left the cursor.
    if (offered_ && freshOffer_ && !e->text().isEmpty() && e->text().at(0).isDigit()) {
        freshOffer_ = false;
        setSelectedSection(sectionAt(0));
    }
    QDateEdit::keyPressEvent(e);
}

void ZeroDateEdit::focusOutEvent(QFocusEvent* e)
{
    QDateEdit::focusOutEvent(e);
    if (!leaves(e))
        return; // the calendar or a message box: still editing
    if (offered_) {
        const QSignalBlocker block(this);
        setDate(zero_);
        offered_ = false;
    }
    showBlank(true);
}

} // namespace mercalo
