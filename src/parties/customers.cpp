#include "parties/customers.h"

#include "data/dm.h"
#include "data/session.h"
#include "data/sql_like.h"
#include "platform/clock.h"

#include <QSqlQuery>

namespace mercalo {

namespace {

const char* const kColunasPesquisa[] = {"cli_nome", "cli_cpf", "cli_fone", "cli_celular"};

QVariant dataOuNulo(const QDate& d) { return d.isValid() ? QVariant(d) : QVariant(QMetaType::fromType<QDate>()); }

} // namespace

bool ClienteStore::isConsumidor(const QString& nome)
{
    return nome.trimmed().compare(QLatin1String("CONSUMIDOR"), Qt::CaseInsensitive) == 0;
}

std::vector<ClienteLinha> ClienteStore::pesquisar(int campo, const QString& texto) const
{
    if (campo < 0 || campo > 3)
        campo = Nome;
    QString sql = QStringLiteral(
        "SELECT cli_id, cli_nome, cli_cpf, cli_rg, cli_fone, cli_celular, cli_email FROM clientes "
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
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                       q.value(4).toString(), q.value(5).toString(), q.value(6).toString()});
    return out;
}

std::vector<ClienteLinha> ClienteStore::pesquisarPorNome(const QString& texto) const
{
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
    QSqlQuery q = dm_.exec(QStringLiteral("SELECT cli_id, cli_nome, cli_endereco, cli_numero, cli_bairro, cli_cidade, "
                                          "cli_uf, cli_cep, cli_fone, cli_celular, cli_cpf, cli_rg, cli_email, cli_obs, "
                                          "cli_vencimento FROM clientes WHERE cli_id = :id AND cli_cod_empresa = :empresa"),
                           {{"id", id}, {"empresa", session_.COD_EMPRESA}});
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
    if (isConsumidor(c.cli_nome))
        return QStringLiteral("Não é possível alterar o nome do cliente CONSUMIDOR");
    if (c.cli_nome.trimmed().isEmpty())
        return QStringLiteral("Digite o nome do cliente");
    return {};
}

void ClienteStore::salvar(Cliente& c)
{
    const QVariantMap params{
        {"nome", c.cli_nome},         {"endereco", c.cli_endereco},
        {"numero", c.cli_numero},     {"bairro", c.cli_bairro},
        {"cidade", c.cli_cidade},     {"uf", c.cli_uf},
        {"cep", c.cli_cep},           {"fone", c.cli_fone},
        {"celular", c.cli_celular},   {"cpf", c.cli_cpf},
        {"rg", c.cli_rg},             {"email", c.cli_email},
        {"obs", c.cli_obs},           {"vencimento", dataOuNulo(c.cli_vencimento)},
        {"empresa", session_.COD_EMPRESA}, {"alteracao", clock_.now()},
        {"id", c.cli_id},
    };
    try {
        if (c.cli_id == 0) {
            QSqlQuery q = dm_.exec(
                QStringLiteral("INSERT INTO clientes (cli_nome, cli_endereco, cli_numero, cli_bairro, cli_cidade, cli_uf, "
                               "cli_cep, cli_fone, cli_celular, cli_cpf, cli_rg, cli_email, cli_obs, cli_vencimento, "
                               "cli_cod_empresa, cli_data_ult_alteracao) VALUES (:nome, :endereco, :numero, :bairro, "
                               ":cidade, :uf, :cep, :fone, :celular, :cpf, :rg, :email, :obs, :vencimento, :empresa, "
                               ":alteracao)"),
                params);
            c.cli_id = q.lastInsertId().toInt();
        } else {
            dm_.exec(QStringLiteral("UPDATE clientes SET cli_nome = :nome, cli_endereco = :endereco, cli_numero = :numero, "
                                    "cli_bairro = :bairro, cli_cidade = :cidade, cli_uf = :uf, cli_cep = :cep, "
                                    "cli_fone = :fone, cli_celular = :celular, cli_cpf = :cpf, cli_rg = :rg, "
                                    "cli_email = :email, cli_obs = :obs, cli_vencimento = :vencimento, "
                                    "cli_cod_empresa = :empresa, cli_data_ult_alteracao = :alteracao "
                                    "WHERE cli_id = :id"),
                     params);
        }
    } catch (const DbError& e) {
        throw e.withPrefix(QStringLiteral("Erro ao salvar registro: "));
    }
}

void ClienteStore::excluir(int id)
{
    dm_.exec(QStringLiteral("UPDATE clientes SET cli_ativo = 'NÃO' WHERE cli_id=:CLI_ID"), {{"CLI_ID", id}});
}

} // namespace mercalo
