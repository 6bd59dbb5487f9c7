#pragma once
// The CF-e of a sale kept in the database (table sat_cfe): each send is
// recorded before the device gets it, and the device's 6000 answer marks the
// sale and stores the signed document in one transaction. A send whose answer
// was lost is settled by asking the device about its session, never by
// sending the sale again.
#include "fiscal/sat_answer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace mercalo {
class Dm;
}

namespace mercalo::fiscal {

class SatLibrary;

/// Where a sale's CF-e stands.
enum class SituacaoCfe {
    Livre,    // no CF-e and no send waiting: it may be sent
    Emitido,  // the device issued it (chave and xml are filled)
    Recusado, // the device answered with a refusal (resposta)
    Incerto,  // a send has no known outcome yet: nothing may be sent (mensagem says why)
};

struct EnvioCfe {
    SituacaoCfe situacao = SituacaoCfe::Livre;
    bool jaEmitido = false; // Emitido by an earlier run, not by this one
    SatAnswer resposta;     // the device's answer to the sale, also when found by the session lookup
    QString chave;          // 44 digits
    QString xml;            // the signed CF-e
    QString mensagem;
};

/// The sale's standing CF-e without asking the device: Emitido with its
/// document, Incerto while a send is waiting for its outcome, else Livre.
/// Throws DbError.
EnvioCfe cfeDaVenda(Dm& dm, const QString& codigoVenda);

/// The same, but a send still waiting is settled first through the device's
/// session lookup (Emitido when it issued it, Livre when it never got it).
/// Throws DbError.
EnvioCfe situacaoCfe(Dm& dm, SatLibrary& sat, const QString& codigoAtivacao, const QString& codigoVenda);

/// Sends `dadosVenda` for a Livre sale and records the outcome: Emitido (sale
/// "SIM" and the document stored together), Recusado, or Incerto when the
/// answer was lost and the session lookup could not settle it. A lost answer
/// that the device never received leaves the sale Livre and rethrows the
/// SatError. Throws CfeError when the sale is not Livre, DbError, SatError.
EnvioCfe enviarCfe(Dm& dm, SatLibrary& sat, const QString& codigoAtivacao, const QString& codigoVenda,
                   const QString& dadosVenda);

/// What sending a sale from the SAT screen came to, for the screen to show.
struct EnvioVendaSat {
    bool enviado = false; // the device was asked: inicio and fim are filled
    QDateTime inicio;
    QDateTime fim;
    std::optional<SatAnswer> resposta; // the device's answer to show, when there is one to show
    QString recebido;                  // the signed CF-e, issued now or before; empty otherwise
    QStringList erros;                 // error messages, in the order to show them
};

/// Sends `dadosVenda` to the device. With a sale code the sale's CF-e is
/// settled first and never sent twice; the answer is recorded as enviarCfe
/// does, and a sale the device did not accept (6000) gets ped_NF "NÃO".
/// Without one, the data go to the device and nothing is recorded.
/// Mercalo errors come back in `erros`; nothing is thrown.
EnvioVendaSat enviarVendaSat(Dm& dm, SatLibrary& sat, const QString& codigoAtivacao, const QString& codigoVenda,
                             const QString& dadosVenda);

} // namespace mercalo::fiscal
