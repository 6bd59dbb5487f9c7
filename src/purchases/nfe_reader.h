#pragma once
// Reads supplier invoices (NF-e layouts 3.10 and 4.00, bare NFe, nfeProc or a
// batch) into plain values. The reader refuses DTDs and entity references, so
// an invoice file can neither reach the network nor expand itself.
#include "platform/error.h"
#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace mercalo::nfe {

/// A file that is not a readable NF-e; text() says why, in Portuguese.
class NfeError : public Error {
public:
    using Error::Error;
};

/// Files larger than this are refused before they are read.
constexpr qint64 kMaxFileBytes = 20 * 1024 * 1024;

struct Item {
    QString codigo, descricao, ean, ncm, cfop, uCom, cest;
    double qtd = 0, valorUn = 0, valorTotal = 0, frete = 0;
    QString cst; // ICMS CST "0xx", or the Simples Nacional CSOSN as written
    double bcIcms = 0, pICMS = 0, vICMS = 0, vBCST = 0, pICMSST = 0, vICMSST = 0, pMVAST = 0;
    QString cstIpi; // empty when the item has no IPI group
    double vBcIpi = 0, pIPI = 0, vIPI = 0;
    QString cstPis;
    double vBcPis = 0, pPIS = 0, vPIS = 0;
    QString cstCofins;
    double vBcCofins = 0, pCOFINS = 0, vCOFINS = 0;
    // IBS and CBS of the item (imposto/IBSCBS); the figures come from its
    // gIBSCBS group alone and stay zero when the item is taxed another way.
    bool temIbsCbs = false;
    QString cstIbsCbs, cClassTrib;
    double vBcIbsCbs = 0, pIBSUF = 0, vIBSUF = 0, pIBSMun = 0, vIBSMun = 0, vIBS = 0, pCBS = 0, vCBS = 0;
};

struct Duplicate {
    QString numero;
    QDate vencimento;
    double valor = 0;
};

struct Invoice {
    QString chave; // 44 digits
    QDate emissao;
    QString numero, serie, naturezaOperacao;
    QString destinatario, destCpfCnpj; // the shop, as the supplier wrote it
    QString fornecedor, lgr, nro, bairro, mun, uf, fone, cpfCnpj, ie, im;
    int cep = 0;
    double total = 0, frete = 0, pis = 0, cofins = 0, ipi = 0, baseIcms = 0, icms = 0, baseIcmsSt = 0, icmsSt = 0,
           desconto = 0, seguro = 0, importacao = 0, outros = 0;
    bool temIbsCbsTot = false; // total/IBSCBSTot present
    double vBCIBSCBS = 0, vIBS = 0, vCBS = 0;
    bool temCobranca = false;
    double valorLiquido = 0; // cobr/fat/vLiq
    std::vector<Duplicate> duplicatas;
    std::vector<Item> itens;
};

/// Every invoice the document holds, in document order. Throws NfeError.
std::vector<Invoice> read(const QByteArray& xml);
/// "0" + the code's two digits ("60" -> "060").
QString cstText(const QString& code);

} // namespace mercalo::nfe
