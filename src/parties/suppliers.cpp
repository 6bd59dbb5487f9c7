#include "parties/suppliers.h"

#include "data/dm.h"
#include "data/session.h"
#include "data/sql_like.h"

#include <QSqlQuery>

namespace mercalo {

namespace {

const char* const kColunasPesquisa[] = {"forn_nome", "forn_cnpj", "forn_fone", "forn_tipo_fornecimento"};

} // namespace

int FornecedorStore::empresa() const
{
    const QVariant id = session_.SQL_empresa.value(QStringLiteral("emp_id"));
    return id.isValid() && !id.isNull() ? id.toInt() : session_.COD_EMPRESA;
}

std::vector<FornecedorLinha> FornecedorStore::pesquisar(int campo, const QString& texto) const
{
    if (campo < 0 || campo > 3)
        campo = Nome;
    QString sql = QStringLiteral("SELECT forn_id, forn_nome, forn_cnpj, forn_fone, forn_tipo_fornecimento "
                                 "FROM fornecedores WHERE forn_cod_empresa = :empresa AND forn_id > 0");
    QVariantMap params{{"empresa", empresa()}};
    if (!texto.isEmpty()) {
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
    QSqlQuery q = dm_.exec(
        QStringLiteral("SELECT forn_id, forn_nome, forn_endereco, forn_numero, forn_complemento, forn_bairro, "
                       "forn_cidade, forn_uf, forn_cep, forn_fone, forn_celular, forn_cnpj, forn_ie, forn_im, "
                       "forn_contato, forn_tipo_fornecimento FROM fornecedores "
                       "WHERE forn_id = :id AND forn_cod_empresa = :empresa"),
        {{"id", id}, {"empresa", empresa()}});
    if (!q.next())
        return std::nullopt;
    Fornecedor f;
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

QString FornecedorStore::validar(const Fornecedor& f)
{
    if (f.forn_nome.trimmed().isEmpty())
        return QStringLiteral("Digite o nome do fornecedor.");
    return {};
}

void FornecedorStore::salvar(Fornecedor& f)
{
    const QVariantMap params{
        {"nome", f.forn_nome},       {"endereco", f.forn_endereco},
        {"numero", f.forn_numero},   {"complemento", f.forn_complemento},
        {"bairro", f.forn_bairro},   {"cidade", f.forn_cidade},
        {"uf", f.forn_uf},           {"cep", f.forn_cep},
        {"fone", f.forn_fone},       {"celular", f.forn_celular},
        {"cnpj", f.forn_cnpj},       {"ie", f.forn_ie},
        {"im", f.forn_im},           {"contato", f.forn_contato},
        {"tipo", f.forn_tipo_fornecimento},
        {"empresa", session_.COD_EMPRESA}, {"id", f.forn_id},
    };
    if (f.forn_id == 0) {
        QSqlQuery q = dm_.exec(
            QStringLiteral("INSERT INTO fornecedores (forn_nome, forn_endereco, forn_numero, forn_complemento, "
                           "forn_bairro, forn_cidade, forn_uf, forn_cep, forn_fone, forn_celular, forn_cnpj, forn_ie, "
                           "forn_im, forn_contato, forn_tipo_fornecimento, forn_cod_empresa) VALUES (:nome, :endereco, "
                           ":numero, :complemento, :bairro, :cidade, :uf, :cep, :fone, :celular, :cnpj, :ie, :im, "
                           ":contato, :tipo, :empresa)"),
            params);
        f.forn_id = q.lastInsertId().toInt();
    } else {
        dm_.exec(QStringLiteral("UPDATE fornecedores SET forn_nome = :nome, forn_endereco = :endereco, "
                                "forn_numero = :numero, forn_complemento = :complemento, forn_bairro = :bairro, "
                                "forn_cidade = :cidade, forn_uf = :uf, forn_cep = :cep, forn_fone = :fone, "
                                "forn_celular = :celular, forn_cnpj = :cnpj, forn_ie = :ie, forn_im = :im, "
                                "forn_contato = :contato, forn_tipo_fornecimento = :tipo, forn_cod_empresa = :empresa "
                                "WHERE forn_id = :id"),
                 params);
    }
}

} // namespace mercalo
