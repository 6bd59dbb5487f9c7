#pragma once
// The pipe-separated answers of a SAT library, checked field by field so that
// a garbled or foreign answer is told apart from a device refusal.
#include "platform/error.h"
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace mercalo::fiscal {

/// The published library functions; the value is the family of their result codes
/// (EnviarDadosVenda answers 06xxx).
enum class SatFunction {
    AtivarSAT = 4,
    ComunicarCertificadoICPBRASIL = 5,
    EnviarDadosVenda = 6,
    CancelarUltimaVenda = 7,
    ConsultarSAT = 8,
    TesteFimAFim = 9,
    ConsultarStatusOperacional = 10,
    ConsultarNumeroSessao = 11,
    ConfigurarInterfaceDeRede = 12,
    AssociarAssinatura = 13,
    AtualizarSoftwareSAT = 14,
    ExtrairLogs = 15,
    BloquearSAT = 16,
    DesbloquearSAT = 17,
    TrocarCodigoDeAtivacao = 18,
    ConsultarUltimaSessaoFiscal = 19,
};

const char* satFunctionName(SatFunction f);

/// Raised for everything that is not a device answer: missing library or symbol,
/// garbled or foreign answer, busy device after the retries.
class SatError : public Error {
public:
    using Error::Error;
};

struct SatAnswer {
    int numeroSessao = 0;
    int codigo = 0; // EEEEE, e.g. 6000
    QString cccc;   // validation code of sale/cancel answers ("0000", "1004" ...)
    QString mensagem;
    QString cod; // SEFAZ notice code and text
    QString mensagemSEFAZ;
    QStringList campos; // every field as received
    QString raw;

    // Extra fields by layout (empty when the layout does not carry them).
    QString arquivoBase64; // arquivoCFeSAT / arquivoCFeBase64 / arquivoLog / CSR
    QString timeStamp;
    QString numDocFiscal;
    QString chaveConsulta;
    QString valorTotalCFe;
    QString cpfCnpjValue;
    QString assinaturaQRCODE;
    QStringList status; // the 23 operational-status fields

    int family() const { return codigo / 1000; }
    bool success() const { return codigo % 1000 == 0 || codigo == 4006; }
    bool busy() const { return codigo % 1000 == 98; }
    /// Decoded UTF-8 text of arquivoBase64 (empty when absent or not base64).
    QString arquivoTexto() const;
    /// "06000 - Emitido com sucesso" for logs and messages.
    QString resumo() const;
};

/// Parses `text` as the answer of `f`. Throws SatError on a garbled answer, an
/// answer of another function or a field count the layout does not allow.
/// ConsultarNumeroSessao accepts the layout of whichever function ran in that
/// session; ConsultarUltimaSessaoFiscal those of sale and cancellation.
SatAnswer parseSatAnswer(SatFunction f, const QString& text);

} // namespace mercalo::fiscal
