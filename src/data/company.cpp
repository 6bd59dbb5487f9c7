#include "data/company.h"

#include "data/access_control.h"
#include "data/dm.h"
#include "data/passwords.h"
#include "platform/clock.h"

#include <QRegularExpression>

namespace mercalo {

QString checkIbsCbsCst(const QString& cst)
{
    if (cst.isEmpty() || QRegularExpression(QStringLiteral("^\\d{3}$")).match(cst).hasMatch())
        return {};
    return QStringLiteral("O CST do IBS/CBS tem 3 números (ex.: 000).");
}

QString checkClassTrib(const QString& cClassTrib)
{
    if (cClassTrib.isEmpty() || QRegularExpression(QStringLiteral("^\\d{6}$")).match(cClassTrib).hasMatch())
        return {};
    return QStringLiteral("A classificação tributária (cClassTrib) do IBS/CBS tem 6 números (ex.: 000001).");
}

CadastroEmpresaResult CadastraEmpresa(Dm& dm, const NovaEmpresa& in)
{
    CadastroEmpresaResult r;
    const struct {
        const QString& value;
        const char* edit;
        const char* message;
    } required[] = {
        {in.empresa, "edt_empresa", "Digite o nome da empresa."},
        {in.endereco, "edt_endereco", "Digite o endereço da empresa."},
        {in.bairro, "edt_bairro", "Digite o bairro."},
        {in.cidade, "edt_cidade", "Digite a cidade."},
        {in.uf, "edt_uf", "Digite a unidade federativa."},
        {in.cep, "edt_cep", "Digite o CEP."},
        {in.cnpj, "edt_cnpj", "Digite o CNPJ."},
        {in.telefone, "edt_telefone", "Digite o telefone."},
        {in.nome, "edt_nome", "Digite seu nome completo."},
        {in.usuario, "edt_usuario", "Digite um nome de usuário."},
        {in.senha, "edt_senha", "Digite uma senha."},
        {in.confirmarSenha, "edt_confirmar_senha", "Confirme sua senha."},
        {in.email, "edt_email", "Digite seu e-mail."},
    };
    for (const auto& f : required) {
        if (f.value.isEmpty()) {
            r.message = QString::fromUtf8(f.message);
            r.focus = QString::fromLatin1(f.edit);
            return r;
        }
    }
    if (in.senha != in.confirmarSenha) {
        r.message = QStringLiteral("Confirme sua senha.");
        r.focus = QStringLiteral("edt_confirmar_senha");
        return r;
    }
    for (const auto& [problem, edit] : {std::pair{checkIbsCbsCst(in.cstIbsCbs.trimmed()), "edt_cst_ibscbs"},
                                        std::pair{checkClassTrib(in.cClassTrib.trimmed()), "edt_cclasstrib"}}) {
        if (!problem.isEmpty()) {
            r.message = problem;
            r.focus = QString::fromLatin1(edit);
            return r;
        }
    }

    try {
        if (dm.exec("select * from empresa where emp_nome = :empresa", {{"empresa", in.empresa}}).next()) {
            r.message = QStringLiteral("Nome da empresa inválido, já existe uma empresa cadastrada com este nome!");
            r.focus = QStringLiteral("edt_empresa");
            return r;
        }
        if (dm.exec("select * from usuarios where user_nome = :usuario", {{"usuario", in.usuario}}).next()) {
            r.message = QStringLiteral("Nome de usuário inválido, escolha outro nome de usuário!");
            r.focus = QStringLiteral("edt_nome");
            return r;
        }

        const QString hash = GeraSenhaHash(in.senha);
        const QDateTime now = dm.clock().now();
        const QDate fim(2050, 12, 31);
        int empresaId = 0;
        auto orNull = [](const QString& v) {
            return v.trimmed().isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(v.trimmed());
        };
        dm.transaction([&] {
            QSqlQuery e = dm.exec(
                "insert into empresa (emp_nome, emp_endereco, emp_bairro, emp_cidade, emp_uf, emp_cep, emp_cnpj, "
                "emp_fone, emp_data_cadastro, emp_doc_fiscal, emp_crt, emp_cst_ibscbs, emp_cclasstrib) values (:nome, "
                ":endereco, :bairro, :cidade, :uf, :cep, :cnpj, :fone, :data, :doc, :crt, :cst, :cls)",
                {{"nome", in.empresa},
                 {"endereco", in.endereco},
                 {"bairro", in.bairro},
                 {"cidade", in.cidade},
                 {"uf", in.uf},
                 {"cep", in.cep},
                 {"cnpj", in.cnpj},
                 {"fone", in.telefone},
                 {"data", now.date()},
                 {"doc", in.docFiscal == QLatin1String("NFCE") ? QStringLiteral("NFCE") : QStringLiteral("SAT")},
                 {"crt", in.crt >= 1 && in.crt <= 4 ? QVariant(in.crt) : QVariant(QMetaType(QMetaType::Int))},
                 {"cst", orNull(in.cstIbsCbs)},
                 {"cls", orNull(in.cClassTrib)}});
            empresaId = e.lastInsertId().toInt();

            QSqlQuery u = dm.exec("insert into usuarios (user_nome, user_nome_completo, user_senha, user_cod_empresa, "
                                  "user_email) values (:usuario, :nome, :senha, :empresa, :email)",
                                  {{"usuario", in.usuario},
                                   {"nome", in.nome},
                                   {"senha", hash},
                                   {"empresa", empresaId},
                                   {"email", in.email}});
            const int userId = u.lastInsertId().toInt();

            for (int tela : kGrantsPrimeiroUsuario)
                dm.exec("insert into acesso (ac_user, ac_tela) values (:user, :tela)",
                        {{"user", userId}, {"tela", tela}});
            concedeTelasDoDono(dm, userId);

            dm.exec("insert into clientes (cli_nome, cli_endereco, cli_numero, cli_bairro, cli_cidade, cli_fone, "
                    "cli_celular, cli_rg, cli_cpf, cli_profissao, cli_data_nasc, cli_vencimento, cli_cod_empresa) "
                    "values ('CONSUMIDOR', '-', '-', '-', '-', '-', '-', '-', '-', '-', :nasc, :venc, :empresa)",
                    {{"nasc", now.date()}, {"venc", fim}, {"empresa", empresaId}});

            for (const auto& [nome, barra] :
                 {std::pair{"DIVERSOS", "1905241227522"}, std::pair{"DESCONTO", "1505241227522"}})
                dm.exec("insert into produtos (pro_nome, pro_barra, pro_ref, pro_custo, pro_preco, pro_preco_prazo, "
                        "pro_estoque, pro_validade, pro_porcentagem, pro_porcentagem_prazo, pro_estoque_critico, "
                        "pro_csosn, pro_ncm, pro_cfop, pro_peso, pro_anp, pro_aliquota, pro_cad_ncm, pro_cod_empresa) "
                        "values (:nome, :barra, 'UN', 8.00, 10.00, 10.00, 10, :validade, 10, 10, 1, 102, '00000000', "
                        "5102, 0, 0, 0, false, :empresa)",
                        {{"nome", QString::fromLatin1(nome)},
                         {"barra", QString::fromLatin1(barra)},
                         {"validade", fim},
                         {"empresa", empresaId}});
        });
        r.ok = true;
        r.companyId = empresaId;
        r.message =
            QStringLiteral("Empresa cadastrada com sucesso! Digite seu usuário e senha para acessar o sistema.");
    } catch (const DbError& e) {
        r.message = e.text();
    } catch (const std::exception& e) {
        r.message = QString::fromUtf8(e.what());
    }
    return r;
}

} // namespace mercalo
