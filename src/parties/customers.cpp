/*
 * Searches, loads, checks, saves and deactivates customers through Dm. The searches and the check
 * for a repeated document pass over customers marked inactive, while carregar still loads them.
 * salvar runs validar first, then in one transaction locks the company's row, looks for a repeated
 * document and writes through saveRow. It reports refusals and database errors as a SaveOutcome,
 * whereas the other methods that use the database let DbError through.
 */
#include "parties/customers.h"

#include "data/dm.h"
#include "data/save_row.h"
#include "data/session.h"
#include "data/sql_like.h"
#include "platform/clock.h"
#include "platform/cpf_cnpj.h"
#include "platform/text.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace mercalo {

namespace {

// Indexed by Campo, so the order must follow that enum: CpfCnpj is 1 and gives cli_cpf. The names
// go straight into the SQL text, as a column cannot be a bound parameter, so they must come from
// this fixed list.
const char* const kColunasPesquisa[] = {"cli_nome", "cli_cpf", "cli_fone", "cli_celular"};

// Leaves the transaction by its rollback path; the outcome already holds the message.
struct SaveFailed {};

// Turns an invalid date into a null that still has the date type, so the column receives NULL;
// carregar reads it back as an invalid QDate.
QVariant dataOuNulo(const QDate& d)
{
    return d.isValid() ? QVariant(d) : QVariant(QMetaType::fromType<QDate>());
}

} // namespace

bool ClienteStore::isConsumidor(const QString& nome)
{
    return nome.trimmed().compare(QLatin1String("CONSUMIDOR"), Qt::CaseInsensitive) == 0;
}

std::vector<ClienteLinha> ClienteStore::pesquisar(int campo, const QString& texto) const
{
    // Keeps the index inside kColunasPesquisa: -1 or 4, for instance, searches by name.
    if (campo < 0 || campo > 3)
        campo = Nome;
    // COALESCE makes a NULL cli_ativo count as active; a bare comparison with NULL would not be
    // true and would drop the row.
    QString sql =
        QStringLiteral("SELECT cli_id, cli_nome, cli_cpf, cli_rg, cli_fone, cli_celular, cli_email FROM clientes "
                       "WHERE cli_cod_empresa = :empresa AND cli_id > 0 AND cli_nome <> 'CONSUMIDOR' "
                       "AND COALESCE(cli_ativo, '') <> 'NÃO'");
    QVariantMap params{{"empresa", session_.COD_EMPRESA}};
    // Only the typed text narrows the list; a customer without a phone still
    // shows when nothing was typed.
    if (!texto.isEmpty()) {
        sql += QStringLiteral(" AND %1 LIKE :texto").arg(QLatin1String(kColunasPesquisa[campo]));
        params.insert("texto", likeContains(texto));
    }
    sql += QStringLiteral(" ORDER BY cli_nome");
    QSqlQuery q = dm_.exec(sql, params);
    std::vector<ClienteLinha> out;
    // Filled by position, so the SELECT list and the members of ClienteLinha must keep the same
    // order.
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                       q.value(4).toString(), q.value(5).toString(), q.value(6).toString()});
    return out;
}

std::vector<ClienteLinha> ClienteStore::pesquisarPorNome(const QString& texto) const
{
    // Unlike pesquisar, this search does not leave out CONSUMIDOR.
    QSqlQuery q = dm_.exec(QStringLiteral("SELECT cli_id, cli_nome FROM clientes "
                                          "WHERE cli_cod_empresa = :empresa AND cli_nome LIKE :texto "
                                          "AND COALESCE(cli_ativo, '') <> 'NÃO' ORDER BY cli_nome"),
                           {{"empresa", session_.COD_EMPRESA}, {"texto", likeContains(texto)}});
    std::vector<ClienteLinha> out;
    while (q.next()) {
        ClienteLinha l;
        l.cli_id = q.value(0).toInt();
        l.cli_nome = q.value(1).toString();
        out.push_back(l);
    }
    return out;
}

std::optional<Cliente> ClienteStore::carregar(int id) const
{
    QSqlQuery q =
        dm_.exec(QStringLiteral("SELECT cli_id, cli_nome, cli_endereco, cli_numero, cli_bairro, cli_cidade, "
                                "cli_uf, cli_cep, cli_fone, cli_celular, cli_cpf, cli_rg, cli_email, cli_obs, "
                                "cli_vencimento FROM clientes WHERE cli_id = :id AND cli_cod_empresa = :empresa"),
                 {{"id", id}, {"empresa", session_.COD_EMPRESA}});
    // An unknown id and a customer of another company both end here and look the same to the
    // caller.
    if (!q.next())
        return std::nullopt;
    Cliente c;
    c.cli_id = q.value(0).toInt();
    c.cli_nome = q.value(1).toString();
    c.cli_endereco = q.value(2).toString();
    c.cli_numero = q.value(3).toString();
    c.cli_bairro = q.value(4).toString();
    c.cli_cidade = q.value(5).toString();
    c.cli_uf = q.value(6).toString();
    c.cli_cep = q.value(7).toString();
    c.cli_fone = q.value(8).toString();
    c.cli_celular = q.value(9).toString();
    c.cli_cpf = q.value(10).toString();
    c.cli_rg = q.value(11).toString();
    c.cli_email = q.value(12).toString();
    c.cli_obs = q.value(13).toString();
    c.cli_vencimento = q.value(14).toDate();
    return c;
}

QString ClienteStore::validar(const Cliente& c)
{
    // salvar works out the form field from the same conditions, so a new check or another order
    // here must be matched there.
    if (isConsumidor(c.cli_nome))
        return QStringLiteral("Não é possível alterar o nome do cliente CONSUMIDOR");
    if (c.cli_nome.trimmed().isEmpty())
        return QStringLiteral("Digite o nome do cliente");
    if (!documentoValido(c.cli_cpf, true))
        return QStringLiteral("CPF/CNPJ inválido: ") + c.cli_cpf.trimmed();
    return {};
}

QString ClienteStore::documentoRepetido(const Cliente& c) const
{
    // An empty document never counts as repeated, so many customers may have none.
    const QString doc = normalizaDocumento(c.cli_cpf);
    if (doc.isEmpty())
        return {};
    // The stored value is put in capitals and stripped of all but digits and letters before
    // comparing, so "12.ab-3" is matched as "12AB3". Leaving out the customer's own id lets an
    // existing one be saved again with its document unchanged.
    const QSqlRecord r =
        dm_.first(QStringLiteral("SELECT cli_nome FROM clientes WHERE cli_cod_empresa = :empresa "
                                 "AND COALESCE(cli_ativo, '') <> 'NÃO' AND cli_id <> :id "
                                 "AND REGEXP_REPLACE(UPPER(COALESCE(cli_cpf, '')), '[^0-9A-Z]', '') = :doc "
                                 "LIMIT 1"),
                  {{"empresa", session_.COD_EMPRESA}, {"id", c.cli_id}, {"doc", doc}});
    if (r.isEmpty())
        return {};
    return QStringLiteral("Já existe um cliente cadastrado com este CPF/CNPJ: ") + r.value(0).toString();
}

SaveOutcome ClienteStore::salvar(Cliente& c)
{
    if (const QString recusa = validar(c); !recusa.isEmpty()) {
        // Finds which check of validar refused: a usable name means the document, a blank name
        // gives edt_cliente, and CONSUMIDOR names no field.
        const bool documento = !isConsumidor(c.cli_nome) && !c.cli_nome.trimmed().isEmpty();
        return SaveOutcome::refused(recusa, isConsumidor(c.cli_nome) ? QString()
                                            : documento              ? QStringLiteral("edt_cnpj")
                                                                     : QStringLiteral("edt_cliente"));
    }
    // Changes the caller's object too, and must come before params, which copies the value.
    c.cli_cpf = c.cli_cpf.toUpper(); // a CNPJ's letters are kept in capitals
    const QVariantMap params{
        {"cli_nome", c.cli_nome},
        {"cli_endereco", c.cli_endereco},
        {"cli_numero", c.cli_numero},
        {"cli_bairro", c.cli_bairro},
        {"cli_cidade", c.cli_cidade},
        {"cli_uf", c.cli_uf},
        {"cli_cep", c.cli_cep},
        {"cli_fone", c.cli_fone},
        {"cli_celular", c.cli_celular},
        {"cli_cpf", c.cli_cpf},
        {"cli_rg", c.cli_rg},
        {"cli_email", c.cli_email},
        {"cli_obs", c.cli_obs},
        {"cli_vencimento", dataOuNulo(c.cli_vencimento)},
        {"cli_cod_empresa", session_.COD_EMPRESA},
        {"cli_data_ult_alteracao", clock_.now()},
    };
    SaveOutcome r;
    try {
        dm_.transaction([&] {
            // Saves of the company's customers wait for each other here, so two
            // workstations cannot both save the same document.
            dm_.exec(QStringLiteral("SELECT emp_id FROM empresa WHERE emp_id = :empresa FOR UPDATE"),
                     {{"empresa", session_.COD_EMPRESA}});
            // Nothing has been written yet, so a plain return is enough to end the transaction; r
            // carries the refusal out.
            if (const QString repetido = documentoRepetido(c); !repetido.isEmpty()) {
                r = SaveOutcome::refused(repetido, QStringLiteral("edt_cnpj"));
                return;
            }
            r = saveRow(dm_, QStringLiteral("clientes"), QStringLiteral("cli_id"), c.cli_id, params,
                        QStringLiteral("Erro ao salvar registro: "));
            // saveRow reports a failure in its result, so it has to be turned into an exception
            // for the transaction to roll back. The empty handler below then keeps the message
            // already in r.
            if (!r.ok())
                throw SaveFailed();
        });
    } catch (const SaveFailed&) {
    } catch (const DbError& e) {
        // Covers the lock, the document check and the transaction itself, and replaces an r that
        // was already good if the error came after saveRow.
        r = SaveOutcome::failed(QStringLiteral("Erro ao salvar registro: ") + e.text());
    }
    // Copied only once the transaction has ended well; after a failed insert cli_id stays 0 and
    // the next try inserts again instead of updating a row that does not exist.
    if (r.ok())
        c.cli_id = r.id;
    return r;
}

void ClienteStore::excluir(int id)
{
    // Sets only the flag. As documentoRepetido skips inactive rows, the same CPF/CNPJ can then be
    // given to another customer.
    dm_.exec(QStringLiteral("UPDATE clientes SET cli_ativo = 'NÃO' WHERE cli_id=:CLI_ID"), {{"CLI_ID", id}});
}

} // namespace mercalo
