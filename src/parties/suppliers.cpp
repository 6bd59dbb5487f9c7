/*
 * Searches, loads and saves suppliers through SQL. A save runs validar() first and then, inside
 * one transaction, locks the company row, looks for a duplicate CNPJ and writes the supplier.
 * salvar() turns refusals and database errors into a SaveOutcome, whereas the reading methods let
 * DbError reach their caller.
 */
#include "parties/suppliers.h"

#include "data/dm.h"
#include "data/save_row.h"
#include "data/session.h"
#include "data/sql_like.h"
#include "platform/cpf_cnpj.h"
#include "platform/text.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace mercalo {

namespace {

// Indexed by FornecedorStore::Campo, so the order must follow that enum: Telefone = 2 picks
// forn_fone.
const char* const kColunasPesquisa[] = {"forn_nome", "forn_cnpj", "forn_fone", "forn_tipo_fornecimento"};

// Leaves the transaction by its rollback path; the outcome already holds the message.
struct SaveFailed {};

} // namespace

// The id in the session's company row wins; COD_EMPRESA stands in when that value is missing or
// null, because toInt() would quietly turn a null into company 0.
int FornecedorStore::empresa() const
{
    const QVariant id = session_.SQL_empresa.value(QStringLiteral("emp_id"));
    return id.isValid() && !id.isNull() ? id.toInt() : session_.COD_EMPRESA;
}

std::vector<FornecedorLinha> FornecedorStore::pesquisar(int campo, const QString& texto) const
{
    // Also covers -1, which a QButtonGroup reports when no button is checked; without this the
    // column array would be read out of bounds.
    if (campo < 0 || campo > 3)
        campo = Nome;
    QString sql = QStringLiteral("SELECT forn_id, forn_nome, forn_cnpj, forn_fone, forn_tipo_fornecimento "
                                 "FROM fornecedores WHERE forn_cod_empresa = :empresa AND forn_id > 0");
    QVariantMap params{{"empresa", empresa()}};
    if (!texto.isEmpty()) {
        // A column name cannot be a bound parameter, so it comes from the fixed list, while the
        // typed text is bound.
        sql += QStringLiteral(" AND %1 LIKE :texto").arg(QLatin1String(kColunasPesquisa[campo]));
        params.insert("texto", likeContains(texto));
    }
    QSqlQuery q = dm_.exec(sql, params);
    std::vector<FornecedorLinha> out;
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                       q.value(4).toString()});
    return out;
}

std::optional<Fornecedor> FornecedorStore::carregar(int id) const
{
    QSqlQuery q =
        dm_.exec(QStringLiteral("SELECT forn_id, forn_nome, forn_endereco, forn_numero, forn_complemento, forn_bairro, "
                                "forn_cidade, forn_uf, forn_cep, forn_fone, forn_celular, forn_cnpj, forn_ie, forn_im, "
                                "forn_contato, forn_tipo_fornecimento FROM fornecedores "
                                "WHERE forn_id = :id AND forn_cod_empresa = :empresa"),
                 {{"id", id}, {"empresa", empresa()}});
    // An id that belongs to another company ends here too.
    if (!q.next())
        return std::nullopt;
    Fornecedor f;
    // Values are read by position, so a change to the SELECT list must keep this numbering in
    // step.
    f.forn_id = q.value(0).toInt();
    f.forn_nome = q.value(1).toString();
    f.forn_endereco = q.value(2).toString();
    f.forn_numero = q.value(3).toString();
    f.forn_complemento = q.value(4).toString();
    f.forn_bairro = q.value(5).toString();
    f.forn_cidade = q.value(6).toString();
    f.forn_uf = q.value(7).toString();
    f.forn_cep = q.value(8).toString();
    f.forn_fone = q.value(9).toString();
    f.forn_celular = q.value(10).toString();
    f.forn_cnpj = q.value(11).toString();
    f.forn_ie = q.value(12).toString();
    f.forn_im = q.value(13).toString();
    f.forn_contato = q.value(14).toString();
    f.forn_tipo_fornecimento = q.value(15).toString();
    return f;
}

// The name is tested before the CNPJ, and salvar() relies on these being the only two refusals. A
// blank CNPJ passes; a CPF does not.
QString FornecedorStore::validar(const Fornecedor& f)
{
    if (f.forn_nome.trimmed().isEmpty())
        return QStringLiteral("Digite o nome do fornecedor.");
    if (!documentoValido(f.forn_cnpj, false))
        return QStringLiteral("CNPJ inválido: ") + f.forn_cnpj.trimmed();
    return {};
}

// The SQL strips punctuation from the stored value, so 11.222.333/0001-81 is compared as
// 11222333000181. The supplier's own row is left out by its id, which lets an unchanged CNPJ be
// saved again. Suppliers without a CNPJ are not duplicates of each other.
QString FornecedorStore::documentoRepetido(const Fornecedor& f) const
{
    const QString doc = normalizaDocumento(f.forn_cnpj);
    if (doc.isEmpty())
        return {};
    const QSqlRecord r =
        dm_.first(QStringLiteral("SELECT forn_nome FROM fornecedores WHERE forn_cod_empresa = :empresa "
                                 "AND forn_id <> :id "
                                 "AND REGEXP_REPLACE(UPPER(COALESCE(forn_cnpj, '')), '[^0-9A-Z]', '') = :doc "
                                 "LIMIT 1"),
                  {{"empresa", session_.COD_EMPRESA}, {"id", f.forn_id}, {"doc", doc}});
    if (r.isEmpty())
        return {};
    return QStringLiteral("Já existe um fornecedor cadastrado com este CNPJ: ") + r.value(0).toString();
}

// Changes `f` for the caller: the CNPJ is put in capitals even when the save fails later, while
// forn_id is set only after success.
SaveOutcome FornecedorStore::salvar(Fornecedor& f)
{
    // validar() returns only a message, so the field to point at is worked out again: a blank name
    // means the name box, anything else the CNPJ box.
    if (const QString recusa = validar(f); !recusa.isEmpty())
        return SaveOutcome::refused(recusa, f.forn_nome.trimmed().isEmpty() ? QStringLiteral("edt_fornecedor")
                                                                            : QStringLiteral("edt_cnpj"));
    f.forn_cnpj = f.forn_cnpj.toUpper(); // a CNPJ's letters are kept in capitals
    const QVariantMap params{
        {"forn_nome", f.forn_nome},
        {"forn_endereco", f.forn_endereco},
        {"forn_numero", f.forn_numero},
        {"forn_complemento", f.forn_complemento},
        {"forn_bairro", f.forn_bairro},
        {"forn_cidade", f.forn_cidade},
        {"forn_uf", f.forn_uf},
        {"forn_cep", f.forn_cep},
        {"forn_fone", f.forn_fone},
        {"forn_celular", f.forn_celular},
        {"forn_cnpj", f.forn_cnpj},
        {"forn_ie", f.forn_ie},
        {"forn_im", f.forn_im},
        {"forn_contato", f.forn_contato},
        {"forn_tipo_fornecimento", f.forn_tipo_fornecimento},
        {"forn_cod_empresa", session_.COD_EMPRESA},
    };
    SaveOutcome r;
    try {
        dm_.transaction([&] {
            // Saves of the company's suppliers wait for each other here, so two
            // workstations cannot both save the same CNPJ.
            dm_.exec(QStringLiteral("SELECT emp_id FROM empresa WHERE emp_id = :empresa FOR UPDATE"),
                     {{"empresa", session_.COD_EMPRESA}});
            // Must stay after the lock: checked earlier, another workstation could save the same
            // CNPJ between the check and the write.
            if (const QString repetido = documentoRepetido(f); !repetido.isEmpty()) {
                // Nothing has been written yet, so a plain return is enough and `r` carries the
                // refusal out.
                r = SaveOutcome::refused(repetido, QStringLiteral("edt_cnpj"));
                return;
            }
            r = saveRow(dm_, QStringLiteral("fornecedores"), QStringLiteral("forn_id"), f.forn_id, params);
            // A plain return would end the transaction as if the save had worked; the throw undoes
            // it while `r` keeps the message from saveRow().
            if (!r.ok())
                throw SaveFailed();
        });
    } catch (const SaveFailed&) {
    } catch (const DbError& e) {
        // Replaces an earlier `r`, so an error raised after saveRow() succeeded is not reported as
        // a save.
        r = SaveOutcome::failed(e.text());
    }
    // Copied only once the transaction is over, so a rolled-back insert leaves forn_id at 0 and a
    // retry inserts again.
    if (r.ok())
        f.forn_id = r.id;
    return r;
}

} // namespace mercalo
