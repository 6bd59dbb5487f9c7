#include "platform/ui/screen_registry.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace mercalo {

ScreenRegistry::ScreenRegistry(QObject* parent) : QObject(parent) {}

void ScreenRegistry::add(const QString& name, ScreenMode mode, Factory factory)
{
    entries_.insert(name, Entry{mode, std::move(factory), {}});
}

bool ScreenRegistry::has(const QString& name) const
{
    return entries_.contains(name);
}

ScreenMode ScreenRegistry::mode(const QString& name) const
{
    return entries_.value(name).mode;
}

QWidget* ScreenRegistry::instance(const QString& name) const
{
    auto it = entries_.constFind(name);
    return it == entries_.cend() ? nullptr : it->instance.data();
}

QStringList ScreenRegistry::openScreens() const
{
    QStringList out;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        if (it->instance)
            out << it.key();
    return out;
}

QWidget* ScreenRegistry::open(const QString& name)
{
    auto it = entries_.find(name);
    if (it == entries_.end())
        return nullptr;
    if (it->instance) {
        it->instance->show();
        it->instance->raise();
        it->instance->activateWindow();
        return it->instance;
    }
    QWidget* parent = it->mode == ScreenMode::Embedded ? host_.data() : windowParent_.data();
    QWidget* w = it->factory(parent);
    if (!w)
        return nullptr;
    if (w->objectName().isEmpty())
        w->setObjectName(name);
    w->setAttribute(Qt::WA_DeleteOnClose);
    it->instance = w;
    // A QDialog closed by accept()/reject() only hides; release it like a closed window.
    if (auto* d = qobject_cast<QDialog*>(w))
        connect(d, &QDialog::finished, d, &QObject::deleteLater);
    connect(w, &QObject::destroyed, this, [this, name] { emit closed(name); });
    if (it->mode == ScreenMode::Embedded && host_) {
        w->setParent(host_);
        w->setWindowFlags(Qt::Widget);
        if (!host_->layout()) {
            auto* l = new QVBoxLayout(host_);
            l->setContentsMargins(0, 0, 0, 0);
        }
        host_->layout()->addWidget(w);
        host_->show();
    } else {
        if (!w->isWindow())
            w->setWindowFlags(Qt::Dialog);
        if (it->mode == ScreenMode::Modal)
            w->setWindowModality(Qt::ApplicationModal);
    }
    w->show();
    emit opened(name, w);
    return w;
}

void ScreenRegistry::close(const QString& name)
{
    if (QWidget* w = instance(name))
        w->close();
}

bool EnterMovesFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // Only the focused control's own key press counts: a key it ignored travels
    // on to its parents and must not move the focus from there.
    if (w != QApplication::focusWidget())
        return false;
    if (!w || qobject_cast<QAbstractButton*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)
        || qobject_cast<QAbstractItemView*>(w))
        return false;
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->view() && combo->view()->isVisible())
        return false;
    // A screen may ask to handle Enter itself (the sale screen's barcode box).
    if (w->property("mercaloOwnEnter").toBool())
        return false;
    // In the standard input and file dialogs Enter accepts, as everywhere else.
    if (qobject_cast<QInputDialog*>(w->window()) || qobject_cast<QFileDialog*>(w->window()))
        return false;
    QWidget* next = w->nextInFocusChain();
    while (next && next != w && (!(next->focusPolicy() & Qt::TabFocus) || !next->isEnabled() || !next->isVisible()))
        next = next->nextInFocusChain();
    if (next && next != w)
        next->setFocus(Qt::TabFocusReason);
    return true;
}

QStringList ScreenRegistry::names() const
{
    QStringList out = entries_.keys();
    out.sort();
    return out;
}

} // namespace mercalo
