#pragma once
// What a store's save call hands back to its screen: saved (with the row id),
// refused by a check (a warning and the field to focus), or failed (the
// database's error text). Nothing was written unless it is `saved`.
#include <QString>

namespace mercalo {

struct SaveOutcome {
    enum class Kind { Saved, Refused, Failed };
    Kind kind = Kind::Saved;
    QString message; // the warning or error text to show; empty when saved
    QString field;   // objectName of the field to focus after a refusal
    int id = 0;      // the saved row's id

    bool ok() const { return kind == Kind::Saved; }

    static SaveOutcome saved(int id) { return {Kind::Saved, {}, {}, id}; }
    static SaveOutcome refused(const QString& message, const QString& field = {})
    {
        return {Kind::Refused, message, field, 0};
    }
    static SaveOutcome failed(const QString& message) { return {Kind::Failed, message, {}, 0}; }
};

} // namespace mercalo
