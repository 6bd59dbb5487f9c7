#include "platform/ui/keys.h"
#include "platform/ui/screen_header.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QShortcut>

namespace mercalo {

QShortcut* giveKey(QAbstractButton* button, const QKeySequence& key)
{
    // Owned by the button: Qt only lets it fire while the button is visible and enabled.
    auto* s = new QShortcut(key, button);
    s->setContext(Qt::WindowShortcut);
    QObject::connect(s, &QShortcut::activated, button, [button] { button->click(); });
    const QString name = key.toString(QKeySequence::NativeText);
    const QString tip = button->toolTip();
    button->setToolTip(tip.isEmpty() ? QStringLiteral("%1 (%2)").arg(button->text(), name)
                                     : QStringLiteral("%1 (%2)").arg(tip, name));
    return s;
}

void readOnlyGrid(QAbstractItemView* grid)
{
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setTabKeyNavigation(false);
}

namespace {

class EnterOnRow : public QObject {
public:
    EnterOnRow(QAbstractItemView* grid, std::function<void()> action)
        : QObject(grid), grid_(grid), action_(std::move(action))
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier
            || !grid_->currentIndex().isValid())
            return false;
        action_();
        return true;
    }

private:
    QAbstractItemView* grid_;
    std::function<void()> action_;
};

} // namespace

void enterRunsRowAction(QAbstractItemView* grid, std::function<void()> action)
{
    grid->installEventFilter(new EnterOnRow(grid, std::move(action)));
}

namespace {

class SelectAllOnFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A click places the cursor where it points; every other way in selects.
        if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
            if (auto* box = qobject_cast<QLineEdit*>(watched); box && !box->isReadOnly())
                box->selectAll();
        return false;
    }
};

class TypedDate : public QObject {
public:
    TypedDate(QDateEdit* box, std::function<bool()> isEmpty) : QObject(box), box_(box), isEmpty_(std::move(isEmpty)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != box_)
            return false;
        if (event->type() == QEvent::FocusOut && typing_) {
            stop();
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // A blank box has no sections for Tab to step through: it would stay put.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (typing_ || isEmpty_())) {
            if (typing_)
                stop();
            leave(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        const QString t = key->text();
        if (!typing_ && t.size() == 1 && t.at(0).isDigit() && isEmpty_()) {
            typing_ = true;
            typed_.clear();
        }
        if (!typing_)
            return false;
        if (key->key() == Qt::Key_Backspace)
            typed_.chop(1);
        else if (t.size() == 1 && (t.at(0).isDigit() || t.at(0) == QLatin1Char('/')) && typed_.size() < 10)
            typed_ += t;
        else
            return false; // Enter, Tab, Esc: leaving ends the typing
        show(typed_);
        const QDate d = parse(typed_);
        if (d.isValid()) {
            typing_ = false;
            typed_.clear();
            box_->setDate(d);
        }
        return true;
    }

    static QDate parse(const QString& typed)
    {
        static const QRegularExpression digits(QStringLiteral("^(\\d{2})(\\d{2})(\\d{4})$"));
        static const QRegularExpression slashes(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
        for (const QRegularExpression* re : {&digits, &slashes})
            if (const QRegularExpressionMatch m = re->match(typed); m.hasMatch())
                return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        return {};
    }

private:
    void show(const QString& text)
    {
        if (auto* line = box_->findChild<QLineEdit*>())
            line->setText(text);
    }

    void leave(bool forward)
    {
        QWidget* w = box_;
        do
            w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        while (w != box_
               && (box_->isAncestorOf(w) || w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible()
                   || !w->isEnabled() || w->window() != box_->window()));
        if (w != box_)
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }

    /// Leaving with an incomplete or impossible date: the box shows what it held.
    void stop()
    {
        typing_ = false;
        typed_.clear();
        const bool blank = box_->date() == box_->minimumDate() && !box_->specialValueText().isEmpty();
        show(blank ? box_->specialValueText() : box_->date().toString(box_->displayFormat()));
    }

    QDateEdit* box_;
    std::function<bool()> isEmpty_;
    bool typing_ = false;
    QString typed_;
};

} // namespace

void selectAllOnFocus(QWidget* root)
{
    auto* filter = new SelectAllOnFocus(root);
    for (QLineEdit* box : root->findChildren<QLineEdit*>()) {
        // The line edits inside spin and date boxes and combos are theirs to handle.
        if (box->parentWidget() && box->parentWidget()->focusProxy() == box)
            continue;
        box->installEventFilter(filter);
    }
}

void acceptTypedDate(QDateEdit* box, std::function<bool()> isEmpty)
{
    box->installEventFilter(new TypedDate(box, std::move(isEmpty)));
}

void focusIntoScreen(QWidget* screen)
{
    if (QWidget* f = QApplication::focusWidget(); f && screen->isAncestorOf(f))
        return;
    for (QWidget* w = screen->nextInFocusChain(); w && w != screen; w = w->nextInFocusChain()) {
        if (!screen->isAncestorOf(w) || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)
            || w->objectName() == QLatin1String(ScreenHeader::kCloseName) || w->focusProxy())
            continue;
        w->setFocus(Qt::TabFocusReason);
        return;
    }
}

QList<QKeySequence> activeKeys(QWidget* window)
{
    QList<QKeySequence> keys;
    QSet<const QAction*> seen;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : std::as_const(widgets)) {
        if (!w->isVisible() || !w->isEnabled() || w->window() != window)
            continue;
        for (QAction* a : w->actions()) {
            if (seen.contains(a) || !a->isEnabled() || a->shortcutContext() == Qt::WidgetShortcut)
                continue;
            seen.insert(a);
            keys += a->shortcuts();
        }
    }
    for (QShortcut* s : window->findChildren<QShortcut*>()) {
        auto* owner = qobject_cast<QWidget*>(s->parent());
        if (s->isEnabled() && s->context() != Qt::WidgetShortcut && owner && owner->isVisible() && owner->isEnabled()
            && owner->window() == window)
            keys += s->keys();
    }
    keys.removeAll(QKeySequence());
    return keys;
}

} // namespace mercalo
