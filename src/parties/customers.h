#pragma once
// Customers of the session company: search, load, save and soft delete.
// Customers are never removed; "Excluir" marks them inactive so their sales
// keep pointing at them. The walk-in customer "CONSUMIDOR" is neither listed
// nor editable here.
#include "platform/save_outcome.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace mercalo {

struct Session;

class Dm;
class Clock;

struct Cliente {
    int cli_id = 0; // 0 for a new customer
    QString cli_nome;
    QString cli_endereco;
    QString cli_numero;
    QString cli_bairro;
    QString cli_cidade;
    QString cli_uf;
    QString cli_cep;
    QString cli_fone;
    QString cli_celular;
    QString cli_cpf;
    QString cli_rg;
    QString cli_email;
    QString cli_obs;
    QDate cli_vencimento; // null: no store-credit block date
};

struct ClienteLinha {
    int cli_id = 0;
    QString cli_nome;
    QString cli_cpf;
    QString cli_rg;
    QString cli_fone;
    QString cli_celular;
    QString cli_email;
};

class ClienteStore {
public:
    /// Items of the "Pesquisar por?" group, in order.
    enum Campo { Nome = 0, CpfCnpj = 1, TelefoneFixo = 2, Celular = 3 };

    ClienteStore(Dm& dm, const Session& session, const Clock& clock) : dm_(dm), session_(session), clock_(clock) {}

    /// Active customers of the session company but the walk-in one, whose
    /// `campo` contains `texto` (an empty text lists all), ordered by name.
    /// Throws DbError.
    std::vector<ClienteLinha> pesquisar(int campo, const QString& texto) const;
    /// The picker's search: active customers whose name contains `texto`,
    /// ordered by name (only id and name filled). Throws DbError.
    std::vector<ClienteLinha> pesquisarPorNome(const QString& texto) const;
    /// One customer of the session company. Throws DbError.
    std::optional<Cliente> carregar(int id) const;

    /// True for the walk-in customer's name (any case, surrounding blanks
    /// ignored: the database compares names that way too).
    static bool isConsumidor(const QString& nome);
    /// The message that refuses saving `c`, or empty when it may be saved
    /// (name, and the CPF/CNPJ's check digits as the counter judges them).
    static QString validar(const Cliente& c);
    /// The message when another active customer of the company has the same
    /// CPF/CNPJ (digits compared), or empty. Throws DbError.
    QString documentoRepetido(const Cliente& c) const;
    /// Checks `c` (also a document repeated in the company), then inserts (cli_id 0, which then receives the new id) or
    /// updates the row, stamping the session company and the current time. A
    /// failure's text starts with "Erro ao salvar registro: ".
    SaveOutcome salvar(Cliente& c);
    /// Marks the customer inactive. Throws DbError.
    void excluir(int id);

private:
    Dm& dm_;
    const Session& session_;
    const Clock& clock_;
};

} // namespace mercalo
