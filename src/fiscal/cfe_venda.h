#pragma once
// The sale data sent to the SAT ("Gerar Venda"): the application part of the
// CF-e built from the closed sale, and the approximate-tax text.
#include "data/sale_payments.h"
#include "platform/error.h"

#include <QList>
#include <QString>

#include <stdexcept>

namespace mercalo {
class Dm;
}

namespace mercalo::fiscal {

/// A sale that cannot become a valid CF-e; the text is for the operator.
class CfeError : public Error {
public:
    using Error::Error;
};

/// What the sale data takes from the SAT settings.
struct CfeEmitente {
    QString swhCnpj = QStringLiteral("11111111111111");
    QString signAC;
    QString cnpj;
    QString ie;
    QString im;
    int regTributario = 0; // 0 Simples Nacional, 1 Regime Normal
    int regTribISSQN = 0;  // 0..5 -> codes 1..6; 6 none
    int indRatISSQN = 0;   // 0 "S", 1 "N"
    QString versaoDadosEnt = QStringLiteral("0.07");
    bool formatarXml = true;
    bool removerAcentos = true;
};

struct CfeItem {
    int pedId = 0;
    int proId = 0;
    QString nome;
    QString ncm;
    int cfop = 0;
    int csosn = 0;
    QString ref; // unit
    double qtd = 0;
    double preco = 0;
    double desconto = 0;   // per unit, as the sale keeps it
    double impFederal = 0; // approximate rates, percent
    double impEstadual = 0;
};

struct CfeVendaInput {
    int operador = 0;  // becomes numeroCaixa
    QString documento; // consumer CPF/CNPJ, digits; empty for none
    QList<CfeItem> itens;
    QString forma; // lbl_forma
    Payments payments;
    double troco = 0;
    QString fonteIbpt;
};

struct CfeVenda {
    QString xml;
    QString infCpl;
    double federal = 0; // approximate tax sums of the items (each in cents)
    double estadual = 0;
    qint64 lei12741Fixed4 = 0; // vCFeLei12741 (sum of the items' vItem12741) in 1/10000
    double totalItens = 0;
};

/// Approximate taxes of one line, in cents, on its gross value (the rates are percent).
struct TributoAproximado {
    double federal = 0;
    double estadual = 0;
    double total() const { return federal + estadual; }
};
TributoAproximado tributoAproximado(double bruto, double impFederal, double impEstadual);

/// "Trib aprox R$ 0,79 Federal e R$ 1,8 Estadual  - Fonte: IBPT " + fonte.
QString textoTributosAproximados(double federal, double estadual, const QString& fonte);

/// Throws CfeError when the emitter's, the software house's or the consumer's
/// CNPJ carries letters: the CF-e layout takes digits only, so such a sale goes
/// by NFC-e. Called before anything reaches the device.
void recusaCnpjComLetras(const CfeEmitente& emitente, const QString& documento);

/// Builds the sale data. Throws CfeError for a sale that cannot make a valid
/// document (register number above 999, consumer document of a wrong length,
/// a CNPJ with letters, no items).
CfeVenda gerarVenda(const CfeEmitente& emitente, const CfeVendaInput& venda);

/// The cancellation request of the sale whose key (44 digits) and register number are given.
QString gerarCancelamento(const CfeEmitente& emitente, const QString& chave, const QString& numeroCaixa);

/// The sale's items as the CF-e needs them, in entry order. Throws DbError.
QList<CfeItem> itensDaVenda(Dm& dm, const QString& codigoVenda);

/// Marks whether the sale got its fiscal document (ped_NF "SIM" / "NÃO"); a sale
/// with an issued CF-e on record is never marked "NÃO". Throws DbError.
void marcarNotaDaVenda(Dm& dm, const QString& codigoVenda, bool emitida);

/// Text without accents (the "Remover Acentos" option).
QString semAcentos(const QString& s);

} // namespace mercalo::fiscal
