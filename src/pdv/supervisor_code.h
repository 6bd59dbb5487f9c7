#pragma once
// The supervisor code that removals and cancellations ask for in the shop
// profile that uses it: a setting of the installation, kept in
// ConfSupervisor.ini ([Supervisor] Codigo) only in protected form, like the
// database password. There is no built-in code: without one, every code typed
// is refused.
#include <QString>

namespace mercalo::pdv {

class SupervisorCode {
public:
    static QString fileName() { return QStringLiteral("ConfSupervisor.ini"); }

    /// True when `dir` holds a protected code this user can read.
    static bool isSet(const QString& dir);
    /// True only when a code is set and `typed` equals it. A code written in
    /// clear by hand, or one that cannot be opened, matches nothing.
    static bool matches(const QString& dir, const QString& typed);

    /// Message refusing a new code (11 digits, typed twice the same), empty when good.
    static QString validate(const QString& code, const QString& confirmation);
    /// Stores the code protected. False (and `error`) when it is refused or cannot be written.
    static bool save(const QString& dir, const QString& code, const QString& confirmation, QString* error = nullptr);

    /// True when `operatorFullName` is the maintenance operator named in
    /// ConfSistema.ini ([Sistema] OperadorManutencao; empty names nobody).
    static bool isMaintenanceOperator(const QString& dir, const QString& operatorFullName);
};

} // namespace mercalo::pdv
