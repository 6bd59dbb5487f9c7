#pragma once
// Keeps at most one instance of each screen, embeds screens in the main
// window's central panel or shows them as windows. Modal windows are shown
// with window modality instead of a nested exec(), so tests can drive them.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace mercalo {

enum class ScreenMode { Embedded, Modal, Modeless };

class ScreenRegistry : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    explicit ScreenRegistry(QObject* parent = nullptr);

    /// Registers a screen under its object name (e.g. "F_produtos").
    void add(const QString& name, ScreenMode mode, Factory factory);
    bool has(const QString& name) const;
    ScreenMode mode(const QString& name) const;

    /// Panel that embedded screens fill (the main window's panelCentral).
    void setEmbedHost(QWidget* host) { host_ = host; }
    QWidget* embedHost() const { return host_; }
    /// Parent window of modal and modeless screens.
    void setWindowParent(QWidget* parent) { windowParent_ = parent; }

    /// Opens the screen, or brings the open instance forward. Returns the
    /// instance, or nullptr when the name is unknown or the factory gave none.
    QWidget* open(const QString& name);
    /// The open instance, or nullptr.
    QWidget* instance(const QString& name) const;
    template <class T> T* instanceAs(const QString& name) const { return qobject_cast<T*>(instance(name)); }
    /// Closes the open instance, if any.
    void close(const QString& name);
    QStringList openScreens() const;
    /// Every registered screen name, sorted.
    QStringList names() const;

signals:
    void opened(const QString& name, QWidget* screen);
    /// Sent when an instance is closed and released.
    void closed(const QString& name);

private:
    struct Entry {
        ScreenMode mode;
        Factory factory;
        QPointer<QWidget> instance;
    };
    QHash<QString, Entry> entries_;
    QPointer<QWidget> host_;
    QPointer<QWidget> windowParent_;
};

/// Application-wide rule: Enter moves the focus to the next control, except in
/// multi-line edits and on buttons (where Enter presses the button).
class EnterMovesFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace mercalo
