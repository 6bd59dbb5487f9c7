#pragma once
// First set-up of a workstation: the typed connection fields, a trial login,
// and ConfBanco.ini written with the password protected.
#include "data/conf_banco.h"

#include <optional>

namespace mercalo {

struct TypedLink {
    QString server;
    QString port;
    QString database;
    QString user;
    QString password;
};

/// The link the fields describe; nullopt with `problem` set to the message to show.
std::optional<DbLink> parseTypedLink(const TypedLink& typed, QString* problem);

/// Opens and closes a connection to `link`. Empty when it worked; otherwise
/// the server's (or the driver's) error text.
QString checkConnection(const DbLink& link);

/// Writes ConfBanco.ini in `dir` (created when missing) with both connections
/// on `link`, the password protected. Empty on success; otherwise the message.
QString writeConnectionSettings(const QString& dir, const DbLink& link);

} // namespace mercalo
