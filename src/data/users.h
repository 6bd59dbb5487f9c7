#pragma once
// Operators of a company and their screen grants. Operators are never
// deleted: they are marked inactive, which also bars their login.
#include "platform/error.h"

#include <QString>
#include <optional>
#include <vector>

namespace mercalo {

class Dm;

/// An operator that cannot be saved as typed; the text is the message for the operator.
class UserRefused : public Error {
public:
    using Error::Error;
};

struct UsuarioLinha {
    int id = 0;
    QString nomeCompleto;
    QString usuario;
    QString email;
};
/// Active operators of the company, by id. Throws DbError.
std::vector<UsuarioLinha> listaUsuariosAtivos(Dm& dm, int empresa);
/// True when an active operator of any company other than `exceto` already uses
/// this login name. Throws DbError.
bool loginEmUso(Dm& dm, const QString& usuario, int exceto = 0);

struct DadosUsuario {
    QString nomeCompleto;
    QString usuario;
    QString senha; // as typed; empty on an edit keeps the stored password
    QString email;
};

/// A required field left empty (full name, login, and the password of a new
/// operator): the message for the operator and the objectName of its edit.
struct CampoFaltando {
    QString mensagem;
    QString campo;
};
/// The first required field left empty, or nothing.
std::optional<CampoFaltando> verificaUsuario(const DadosUsuario& d, bool novo);

/// Inserts a new operator of `empresa` with the password hashed; returns its id.
/// A missing required field is refused (UserRefused). Throws DbError.
int insereUsuario(Dm& dm, int empresa, const DadosUsuario& d);
/// Saves an existing operator; an empty password keeps the stored one. A missing
/// full name or login is refused (UserRefused). Throws DbError.
void alteraUsuario(Dm& dm, int userId, const DadosUsuario& d);
/// Marks the operator inactive. Throws DbError.
void desativaUsuario(Dm& dm, int userId);

/// A screen: its id and caption.
struct Tela {
    int id = 0;
    QString descricao;
};
/// The screens granted to the operator, in grant order. Throws DbError.
std::vector<Tela> listaAcessos(Dm& dm, int userId);
/// All screens that can be granted, by caption. Throws DbError.
std::vector<Tela> listaTelas(Dm& dm);
/// Grants a screen; false when the grant already existed (no row added). Throws DbError.
bool liberaTela(Dm& dm, int userId, int tela);
/// Removes a grant. Throws DbError.
void bloqueiaTela(Dm& dm, int userId, int tela);

} // namespace mercalo
