#pragma once
// Registration of a new company with its first operator, walk-in customer
// and reserved products.
#include <QString>

namespace mercalo {

class Dm;

struct NovaEmpresa {
    QString empresa, endereco, bairro, cidade, uf, cep, cnpj, telefone;
    QString nome, usuario, senha, confirmarSenha, email;
    QString docFiscal = QStringLiteral("SAT"); // emp_doc_fiscal: "SAT" or "NFCE"
    int crt = 0;                               // emp_crt 1..4; 0 leaves it to the NFC-e settings file
    QString cstIbsCbs, cClassTrib;             // IBS/CBS defaults for products without their own
};

/// Empty when `cst` is a valid IBS/CBS situation code (3 digits) or empty;
/// otherwise the message for the operator.
QString checkIbsCbsCst(const QString& cst);
/// The same for the IBS/CBS classification code (cClassTrib, 6 digits).
QString checkClassTrib(const QString& cClassTrib);

struct CadastroEmpresaResult {
    bool ok = false;
    QString message; // to show, success or failure
    QString focus;   // object name of the edit that takes the focus after a refusal
    int companyId = 0;
};

/// Screens a new company's first operator is granted (forms ids), in order.
inline constexpr int kGrantsPrimeiroUsuario[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 20};

/// Checks the typed data in order and, when all pass, writes the company, its
/// operator (password hashed), the grants, "CONSUMIDOR", "DIVERSOS" and
/// "DESCONTO" in one transaction, so a failure leaves nothing half-registered.
CadastroEmpresaResult CadastraEmpresa(Dm& dm, const NovaEmpresa& in);

} // namespace mercalo
