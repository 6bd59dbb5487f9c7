#pragma once
// The charges made at the counter (table pix_cobranca) and the steps that move
// them: the database steps run on the interface thread, the provider calls
// (PspClient) may run anywhere.
#include "pix/psp_client.h"
#include "platform/error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace mercalo {
class Dm;
} // namespace mercalo

namespace mercalo::pix {

/// Local states of a charge.
namespace estado {
inline const QString Criando = QStringLiteral("CRIANDO");     // written; the provider may not have it yet
inline const QString Ativa = QStringLiteral("ATIVA");         // the provider has it, waiting for the payer
inline const QString Paga = QStringLiteral("PAGA");           // paid; its sale not closed yet
inline const QString Concluida = QStringLiteral("CONCLUIDA"); // paid and its sale closed with it
inline const QString Cancelada = QStringLiteral("CANCELADA"); // removed by the counter
inline const QString Expirada = QStringLiteral("EXPIRADA");   // removed by the provider
inline const QString RecebidaAposCancelar = QStringLiteral("RECEBIDA_APOS_CANCELAR"); // paid after it was removed
} // namespace estado

/// A charge or a sale refused by the charge rules; text() for the operator.
class PixError : public Error {
public:
    using Error::Error;
};

struct Cobranca {
    QString txid;
    int empresa = 0;
    QString codigoVenda;
    double valor = 0;
    QString status;
    QString e2eid;
    QString pixCopiaECola;
    QDateTime criadoEm, expiraEm;
    bool nova = false; // just written: the provider has never seen it
};

/// A new txid: 32 letters and digits, the company and sale in it for whoever reads the statement.
QString novoTxid(int empresa, const QString& codigoVenda);

/// The charge of `codigoVenda` still waiting (CRIANDO, ATIVA or PAGA) for `valor`, if any; otherwise
/// writes a new one (its own transaction) before any provider is asked. A waiting charge of
/// another amount is left for `removerAntigas`. Throws DbError.
Cobranca prepararCobranca(Dm& dm, int empresa, const QString& codigoVenda, double valor, int expiracaoSegundos);
/// Waiting charges of the sale other than `txid` (the sale's amount changed): remove them at the provider.
QList<Cobranca> cobrancasAntigas(Dm& dm, int empresa, const QString& codigoVenda, const QString& txid);

/// What the provider says of a charge, read from a cob answer.
struct EstadoPsp {
    QString status; // ATIVA, CONCLUIDA, REMOVIDA_PELO_USUARIO_RECEBEDOR, REMOVIDA_PELO_PSP; empty: unknown
    QString e2eid;  // the Pix that paid it
    QString horario;
    QString pixCopiaECola; // payload for the QR code
    QString location;
    bool naoExiste = false; // 404: the provider never got it
};
EstadoPsp estadoPsp(const PspResult& r);

/// Provider step of opening a charge: a new one is PUT; one already written is first
/// looked up (GET), and PUT only when the provider never got it. `erro` gets a failure.
EstadoPsp abrirNoPsp(PspClient& psp, const Cobranca& c, const QString& chave, int expiracaoSegundos, PspResult* erro);

/// Provider step of the "Cancelar": PATCH; when refused because it was paid meanwhile, the
/// paid state (GET). `erro` gets a failure of both.
EstadoPsp cancelarNoPsp(PspClient& psp, const QString& txid, PspResult* erro);

/// Records what the provider said (ATIVA with its payload, PAGA with its e2eid, CANCELADA,
/// EXPIRADA), locking the row. Returns the local status after it. Throws DbError.
QString registrarEstado(Dm& dm, const QString& txid, const EstadoPsp& e);

/// Inside the closing transaction: locks the charge, checks it is PAGA for this sale
/// and marks it CONCLUIDA with the sale's end-to-end id. Throws PixError when it is not
/// paid or already used, DbError.
QString vincularVenda(Dm& dm, const QString& txid, const QString& codigoVenda);

/// Charges waiting or removed without a Pix, since `desde`, for the reconciliation pass.
QList<Cobranca> semPagamento(Dm& dm, int empresa, const QDateTime& desde);
/// Attaches each received Pix to its charge (once: the row is locked and its e2eid checked).
/// Returns a message per Pix that arrived after its charge was removed or while no counter
/// waited. Throws DbError.
QStringList aplicarRecebidos(Dm& dm, const QList<Cobranca>& pendentes, const QList<PixRecebido>& recebidos);

/// The whole reconciliation on the calling thread (start-up and tests): lists the received Pix of
/// the last days at the provider and attaches them. Returns the operator's messages; a provider
/// failure yields its message.
QStringList conciliar(Dm& dm, int empresa, PspClient& psp, int dias = 5);

/// Paid charges whose Pix may be given back: no refund yet, and the sale cancelled (gone) or
/// paid some other way (the Pix came after its charge was removed). Throws DbError.
QList<Cobranca> devolviveis(Dm& dm, int empresa);
/// Gives the Pix of charge `txid` back in full through the provider, once: the row is locked and
/// a refund id reserved before the provider is asked, so a retry repeats the same refund.
/// Returns the message for the operator. Throws PixError (refused, nothing to give back, the
/// provider failed: the message says which), DbError.
QString devolverPix(Dm& dm, PspClient& psp, const QString& txid, int usuario);

/// A sale's paid charge (for the receipt and the fiscal document): its e2eid and txid, empty when none.
struct PagamentoPix {
    QString txid, e2eid;
    double valor = 0;
};
PagamentoPix pagamentoDaVenda(Dm& dm, const QString& codigoVenda);

} // namespace mercalo::pix
