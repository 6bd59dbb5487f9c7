/*
 * Plays the user in tests: dialogs that need a reply take it from the front of one shared queue,
 * so replies must be queued in the order the code asks for them, whatever the kind of dialog.
 */
#include "support/scripted_dialogs.h"

namespace mercalo::test {

QVariant ScriptedDialogs::next()
{
    // The invalid value reads as Cancel in input() and as an empty string in the choosers.
    if (answers.empty())
        return QVariant();
    QVariant v = answers.front();
    answers.pop_front();
    return v;
}

void ScriptedDialogs::message(const QString& text, MessageKind kind)
{
    messages.push_back({text, kind});
}

bool ScriptedDialogs::question(const QString& text, const QString&)
{
    questions << text;
    // Tested before next(), whose invalid value would turn into false and hide a defaultAnswer of
    // true.
    if (answers.empty())
        return defaultAnswer;
    return next().toBool();
}

std::optional<QString> ScriptedDialogs::input(const QString& title, const QString& prompt, const QString&, bool)
{
    inputs << (title + " | " + prompt);
    const QVariant v = next();
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

QString ScriptedDialogs::openFile(const QString&, const QString&, const QString&)
{
    return next().toString();
}
QStringList ScriptedDialogs::openFiles(const QString&, const QString& dir, const QString&)
{
    fileDirs << dir;
    const QVariant v = next();
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    // One name becomes a list of one; an empty or missing answer becomes an empty list.
    return v.toString().isEmpty() ? QStringList() : QStringList{v.toString()};
}
QString ScriptedDialogs::saveFile(const QString&, const QString&, const QString&)
{
    return next().toString();
}
QString ScriptedDialogs::chooseFolder(const QString&, const QString&)
{
    return next().toString();
}
QString ScriptedDialogs::choosePrinter(const QString&)
{
    return next().toString();
}

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const Message& m : messages)
        out << m.text;
    return out;
}

void ScriptedDialogs::clear()
{
    messages.clear();
    questions.clear();
    inputs.clear();
    answers.clear();
}

} // namespace mercalo::test
