#pragma once
// Registration of a new company with its first operator, walk-in customer
// and reserved products.
#include <QString>

namespace mercalo {

class Dm;

struct NovaEmpresa {
    QString empresa, endereco, bairro, cidade, uf, cep, cnpj, telefone;
    QString nome, usuario, senha, confirmarSenha, email;
    QString docFiscal = QStringLiteral("SAT");  // emp_doc_fiscal: "SAT" or "NFCE"
};

struct CadastroEmpresaResult {
    bool ok = false;
    QString message;  // to show, success or failure
    QString focus;    // object name of the edit that takes the focus after a refusal
    int companyId = 0;
};

/// Screens a new company's first operator is granted (forms ids), in order.
inline constexpr int kGrantsPrimeiroUsuario[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 20};

/// Checks the typed data in order and, when all pass, writes the company, its
/// operator (password hashed), the grants, "CONSUMIDOR", "DIVERSOS" and
/// "DESCONTO" in one transaction, so a failure leaves nothing half-registered.
CadastroEmpresaResult CadastraEmpresa(Dm& dm, const NovaEmpresa& in);

} // namespace mercalo
