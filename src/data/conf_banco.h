#pragma once
// ConfBanco.ini: the two database connections.
//   [conexao]        Server, Database, User_Name, Password, optional Port
//   [conexao_cloud]  the same keys plus UseSSL (default 1)
// Server may also be written "host:port". The password is stored protected
// when Mercalo writes it; a plain one typed by hand is accepted.
#include <QString>

namespace mercalo {

struct DbLink {
    QString server;
    int port = 3306;
    QString database;
    QString user;
    QString password;
    bool useSsl = false;
    /// Empty when the section is sound; otherwise what is wrong with it.
    QString problem;
};

struct ConfBanco {
    DbLink conexao;
    DbLink cloud;
    /// Empty when the file can be read; otherwise what is wrong, naming the file.
    /// Each section carries its own problem, so a broken reference section
    /// never stops the shop's own connection.
    QString problem;
    /// The message for a connection whose section has a problem, naming the file.
    QString linkProblem(const DbLink& link) const;

    static QString fileName() { return QStringLiteral("ConfBanco.ini"); }
    /// Reads ConfBanco.ini from `dir`.
    static ConfBanco load(const QString& dir);
    /// Writes both sections (passwords protected). Returns false on a write error.
    bool save(const QString& dir, QString* error = nullptr) const;

private:
    QString path_;
};

} // namespace mercalo
