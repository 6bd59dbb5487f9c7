#pragma once
// Suppliers of the session company: search, load and save. Suppliers are
// never removed.
#include "platform/save_outcome.h"

#include <QString>
#include <optional>
#include <vector>

namespace mercalo {

struct Session;

class Dm;

struct Fornecedor {
    int forn_id = 0; // 0 for a new supplier
    QString forn_nome;
    QString forn_endereco;
    QString forn_numero;
    QString forn_complemento;
    QString forn_bairro;
    QString forn_cidade;
    QString forn_uf;
    QString forn_cep;
    QString forn_fone;
    QString forn_celular;
    QString forn_cnpj;
    QString forn_ie;
    QString forn_im;
    QString forn_contato;
    QString forn_tipo_fornecimento;
};

struct FornecedorLinha {
    int forn_id = 0;
    QString forn_nome;
    QString forn_cnpj;
    QString forn_fone;
    QString forn_tipo_fornecimento;
};

class FornecedorStore {
public:
    /// Items of the "Pesquisar por?" group, in order.
    enum Campo { Nome = 0, Cnpj = 1, Telefone = 2, Fornecimento = 3 };

    FornecedorStore(Dm& dm, const Session& session) : dm_(dm), session_(session) {}

    /// The company whose suppliers are shown: the session's company row.
    int empresa() const;
    /// Suppliers of the session company whose `campo` contains `texto` (an
    /// empty text lists all). Throws DbError.
    std::vector<FornecedorLinha> pesquisar(int campo, const QString& texto) const;
    /// One supplier of the session company. Throws DbError.
    std::optional<Fornecedor> carregar(int id) const;

    /// The message that refuses saving `f`, or empty when it may be saved
    /// (name, and the CNPJ's check digits as the counter judges them).
    static QString validar(const Fornecedor& f);
    /// The message when another supplier of the company has the same CNPJ
    /// (digits compared), or empty. Throws DbError.
    QString documentoRepetido(const Fornecedor& f) const;
    /// Checks `f`, then inserts (forn_id 0, which then receives the new id) or
    /// updates the row under the session company.
    SaveOutcome salvar(Fornecedor& f);

private:
    Dm& dm_;
    const Session& session_;
};

} // namespace mercalo
