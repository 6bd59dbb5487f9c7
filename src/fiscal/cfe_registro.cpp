/*
 * Sends a sale to the SAT device and keeps its attempts in sat_cfe, so that a lost answer can be
 * settled later instead of sending again. An attempt starts as ENVIANDO, gets its session number
 * just before the device is called, and leaves that status once an answer settles it. registrar
 * treats a direct answer and one found by session lookup alike. enviarVendaSat wraps this for the
 * screen: it settles an old attempt, sends, and turns errors into messages.
 */
#include "fiscal/cfe_registro.h"

#include "data/dm.h"
#include "fiscal/cfe_venda.h"
#include "fiscal/sat_library.h"
#include "platform/clock.h"
#include "platform/text.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>

namespace mercalo::fiscal {

namespace {

// Values of the status column. Some SQL below repeats them as literals, so a change has to be made
// in both places. ENVIANDO is the only open state; the other three close an attempt.
const QString kEnviando = QStringLiteral("ENVIANDO");
const QString kEmitido = QStringLiteral("EMITIDO");
const QString kRecusado = QStringLiteral("RECUSADO");
const QString kNaoEnviado = QStringLiteral("NAO_ENVIADO");

// One row of sat_cfe. An empty status means that no attempt was found, and sessao 0 that no
// session was recorded.
struct Tentativa {
    int id = 0;
    QString status;
    int sessao = 0;
    QString chave;
    QString xml;
};

// The attempt that stands for the sale: the issued one, else a send still waiting.
Tentativa tentativaDaVenda(Dm& dm, const QString& codigoVenda)
{
    // The comparison in ORDER BY puts an issued row ahead of a newer waiting one; id then picks
    // the latest. Refused and unsent rows are filtered out, so a sale with only those may be sent
    // again.
    const QSqlRecord r = dm.first(QStringLiteral("SELECT id, status, sessao, chave, xml FROM sat_cfe "
                                                 "WHERE ped_codigo = :c AND status IN ('EMITIDO', 'ENVIANDO') "
                                                 "ORDER BY status = 'EMITIDO' DESC, id DESC LIMIT 1"),
                                  {{QStringLiteral("c"), codigoVenda}});
    Tentativa t;
    if (r.isEmpty())
        return t;
    t.id = r.value(0).toInt();
    t.status = r.value(1).toString();
    t.sessao = r.value(2).toInt();
    t.chave = r.value(3).toString();
    t.xml = r.value(4).toString();
    return t;
}

// The status condition makes this a no-op on an attempt already closed, so a late call cannot turn
// EMITIDO into RECUSADO.
void fechar(Dm& dm, int id, const QString& status)
{
    dm.exec(QStringLiteral("UPDATE sat_cfe SET status = :s WHERE id = :id AND status = 'ENVIANDO'"),
            {{QStringLiteral("s"), status}, {QStringLiteral("id"), id}});
}

QString incerto(int sessao, const QString& motivo)
{
    return QStringLiteral("Não foi possível confirmar com o SAT se o CF-e da sessão %1 foi emitido (%2). "
                          "A venda não será enviada de novo antes dessa confirmação: feche-a novamente quando o SAT "
                          "responder.")
        .arg(sessao)
        .arg(motivo.trimmed());
}

// Records the device's answer to the sale sent in attempt `t`.
EnvioCfe registrar(Dm& dm, const Tentativa& t, const QString& codigoVenda, const SatAnswer& a)
{
    EnvioCfe out;
    out.resposta = a;
    // Only 6000 counts as issued. With another code the attempt is closed, and the reason travels
    // to the caller in resposta.
    if (a.codigo != 6000) {
        fechar(dm, t.id, kRecusado);
        out.situacao = SituacaoCfe::Recusado;
        return out;
    }
    const QString xml = a.arquivoTexto();
    // Drops the three-character prefix; what is left must be exactly 44 digits.
    const QString chave = a.chaveConsulta.mid(3);
    if (xml.isEmpty() || chave.size() != 44 || onlyDigits(chave) != chave) {
        // Issued, but the document did not come: the session lookup may still bring it.
        out.situacao = SituacaoCfe::Incerto;
        // The row is left as ENVIANDO on purpose: that blocks a new send and makes the next
        // situacaoCfe ask the device again.
        out.mensagem = incerto(t.sessao, QStringLiteral("resposta do SAT sem o CF-e autorizado"));
        return out;
    }
    dm.transaction([&] {
        // Locks the row, so two runs settling the same attempt cannot both pass the status check.
        const QSqlRecord r = dm.first(QStringLiteral("SELECT status, chave FROM sat_cfe WHERE id = :id FOR UPDATE"),
                                      {{QStringLiteral("id"), t.id}});
        const QString status = r.value(0).toString();
        // Another run has already stored this same document. Only the lambda returns, and the
        // caller still gets Emitido.
        if (status == kEmitido && r.value(1).toString() == chave)
            return;
        // The attempt was closed as refused or unsent, was issued with another key, or no longer
        // exists (empty status). None of these may be overwritten.
        if (status != kEnviando)
            throw CfeError(QStringLiteral("O envio %1 ao SAT da venda %2 já foi encerrado (%3).")
                               .arg(t.id)
                               .arg(codigoVenda, status));
        dm.exec(QStringLiteral(
                    "UPDATE sat_cfe SET status = 'EMITIDO', chave = :k, xml = :x, emitido_em = :t WHERE id = :id"),
                {{QStringLiteral("k"), chave},
                 {QStringLiteral("x"), xml},
                 {QStringLiteral("t"), dm.clock().now()},
                 {QStringLiteral("id"), t.id}});
        dm.exec(QStringLiteral("UPDATE pedidos SET ped_NF = 'SIM' WHERE ped_codigo = :c"),
                {{QStringLiteral("c"), codigoVenda}});
    });
    out.situacao = SituacaoCfe::Emitido;
    out.chave = chave;
    out.xml = xml;
    return out;
}

// Asks the device what became of the send of attempt `t`.
EnvioCfe consultar(Dm& dm, SatLibrary& sat, const QString& codigoAtivacao, const Tentativa& t,
                   const QString& codigoVenda)
{
    EnvioCfe out;
    // out keeps its default Livre here, which tells the caller that the sale may be sent.
    if (t.sessao <= 0) {
        // The session was never handed to the device.
        fechar(dm, t.id, kNaoEnviado);
        return out;
    }
    SatAnswer q;
    try {
        // A failed lookup proves nothing about the sale, so the row is not closed and the question
        // can be asked again.
        q = sat.consultarNumeroSessao(codigoAtivacao, t.sessao);
    } catch (const SatError& e) {
        out.situacao = SituacaoCfe::Incerto;
        out.mensagem = incerto(t.sessao, e.text());
        return out;
    }
    if (q.codigo == 11003) {
        // Devices keep few sessions; the last fiscal one may still be this one.
        try {
            const SatAnswer u = sat.consultarUltimaSessaoFiscal(codigoAtivacao);
            // The last fiscal session may belong to another sale, so it replaces q only when it is
            // a sale send with this very session number.
            if (u.family() == static_cast<int>(SatFunction::EnviarDadosVenda) && u.numeroSessao == t.sessao)
                q = u;
        } catch (const SatError&) {
        }
    }
    // Both tests are needed: the lookup can answer with a code of its own, which says nothing
    // about the sale. A matching answer is recorded as if it had come straight from the send.
    if (q.family() == static_cast<int>(SatFunction::EnviarDadosVenda) && q.numeroSessao == t.sessao)
        return registrar(dm, t, codigoVenda, q);
    if (q.codigo == 11003) {
        fechar(dm, t.id, kNaoEnviado);
        return out;
    }
    // Some other answer from the device: the attempt stays ENVIANDO and the sale stays blocked.
    out.situacao = SituacaoCfe::Incerto;
    out.mensagem = incerto(t.sessao, q.resumo());
    return out;
}

} // namespace

EnvioCfe cfeDaVenda(Dm& dm, const QString& codigoVenda)
{
    const Tentativa t = tentativaDaVenda(dm, codigoVenda);
    EnvioCfe out;
    if (t.status == kEmitido) {
        out.situacao = SituacaoCfe::Emitido;
        out.jaEmitido = true;
        out.chave = t.chave;
        out.xml = t.xml;
    } else if (t.status == kEnviando) {
        out.situacao = SituacaoCfe::Incerto;
        out.mensagem = incerto(t.sessao, QStringLiteral("envio sem resposta"));
    }
    return out;
}

EnvioCfe situacaoCfe(Dm& dm, SatLibrary& sat, const QString& codigoAtivacao, const QString& codigoVenda)
{
    const Tentativa t = tentativaDaVenda(dm, codigoVenda);
    if (t.status == kEnviando)
        return consultar(dm, sat, codigoAtivacao, t, codigoVenda);
    EnvioCfe out = cfeDaVenda(dm, codigoVenda);
    // Repeats the mark that registrar sets, in case ped_NF has changed since the document was
    // stored.
    if (out.situacao == SituacaoCfe::Emitido)
        dm.exec(QStringLiteral("UPDATE pedidos SET ped_NF = 'SIM' WHERE ped_codigo = :c"),
                {{QStringLiteral("c"), codigoVenda}});
    return out;
}

// Works in three steps: reserve the attempt in a transaction, call the device outside it, then
// record the answer or look up the session.
EnvioCfe enviarCfe(Dm& dm, SatLibrary& sat, const QString& codigoAtivacao, const QString& codigoVenda,
                   const QString& dadosVenda)
{
    Tentativa t;
    dm.transaction([&] {
        // Locking the sale's row makes concurrent sends queue up: the second one waits, then finds
        // the first one's ENVIANDO row and is refused.
        if (dm.first(QStringLiteral("SELECT ped_codigo FROM pedidos WHERE ped_codigo = :c FOR UPDATE"),
                     {{QStringLiteral("c"), codigoVenda}})
                .isEmpty())
            throw CfeError(QStringLiteral("Venda %1 não encontrada.").arg(codigoVenda));
        const Tentativa atual = tentativaDaVenda(dm, codigoVenda);
        if (atual.status == kEmitido)
            throw CfeError(
                QStringLiteral("A venda %1 já tem o CF-e emitido (chave %2).").arg(codigoVenda, atual.chave));
        if (atual.status == kEnviando)
            throw CfeError(incerto(atual.sessao, QStringLiteral("envio sem resposta")));
        // The id is kept because the hook below and every later update address the attempt by it.
        t.id =
            dm.exec(QStringLiteral("INSERT INTO sat_cfe (ped_codigo, status, enviado_em) VALUES (:c, 'ENVIANDO', :t)"),
                    {{QStringLiteral("c"), codigoVenda}, {QStringLiteral("t"), dm.clock().now()}})
                .lastInsertId()
                .toInt();
        t.status = kEnviando;
    });

    // The session is on record before the device gets the sale.
    struct Restaura {
        // Puts the previous hook back however the function ends. The new hook holds references to
        // local variables, so it must not outlive this call.
        SatLibrary& sat;
        std::function<void(SatFunction, int)> antes;
        ~Restaura() { sat.beforeCall = std::move(antes); }
    } restaura{sat, sat.beforeCall};
    sat.beforeCall = [&](SatFunction f, int sessao) {
        if (f != SatFunction::EnviarDadosVenda)
            return;
        dm.exec(QStringLiteral("UPDATE sat_cfe SET sessao = :s WHERE id = :id"),
                {{QStringLiteral("s"), sessao}, {QStringLiteral("id"), t.id}});
        // consultar takes the session from t, not from the database, so the copy must be kept up
        // to date as well.
        t.sessao = sessao;
    };

    SatAnswer a;
    try {
        a = sat.enviarDadosVenda(codigoAtivacao, dadosVenda);
    } catch (const SatError& e) {
        // The lookups run with the caller's own hook. It is copied, not moved, because the
        // destructor assigns it once more.
        sat.beforeCall = restaura.antes;
        // The answer was lost or garbled: the device says what it did with that session.
        EnvioCfe r = consultar(dm, sat, codigoAtivacao, t, codigoVenda);
        // The device never had the sale, so the original SatError goes on to the caller.
        if (r.situacao == SituacaoCfe::Livre)
            throw;
        if (r.situacao == SituacaoCfe::Incerto)
            r.mensagem = e.text().trimmed() + QLatin1Char('\n') + r.mensagem;
        return r;
    } catch (const DbError&) {
        // The session could not be recorded: the device never got the sale.
        try {
            // A failure here is swallowed so that the first DbError reaches the caller. The row
            // then stays ENVIANDO without a session, and consultar closes it as unsent next time.
            fechar(dm, t.id, kNaoEnviado);
        } catch (const DbError&) {
        }
        throw;
    }
    return registrar(dm, t, codigoVenda, a);
}

EnvioVendaSat enviarVendaSat(Dm& dm, SatLibrary& sat, const QString& codigoAtivacao, const QString& codigoVenda,
                             const QString& dadosVenda)
{
    EnvioVendaSat out;
    try {
        if (!codigoVenda.isEmpty()) {
            // A sale with its CF-e is never sent again; an unanswered send is settled first.
            const EnvioCfe atual = situacaoCfe(dm, sat, codigoAtivacao, codigoVenda);
            if (atual.situacao == SituacaoCfe::Emitido) {
                out.recebido = atual.xml;
                out.erros
                    << QStringLiteral("A venda %1 já tem o CF-e emitido (chave %2).").arg(codigoVenda, atual.chave);
                return out;
            }
            if (atual.situacao == SituacaoCfe::Incerto) {
                out.erros << atual.mensagem;
                return out;
            }
        }
        // Kept in a local until the send returns, so an exception leaves enviado false and both
        // times unset.
        const QDateTime inicio = dm.clock().now();
        EnvioCfe envio;
        if (codigoVenda.isEmpty())
            envio.resposta = sat.enviarDadosVenda(codigoAtivacao, dadosVenda);
        else
            envio = enviarCfe(dm, sat, codigoAtivacao, codigoVenda, dadosVenda);
        out.enviado = true;
        out.inicio = inicio;
        out.fim = dm.clock().now();
        // There is no conclusive answer to show, so resposta stays empty. A send without a sale
        // code keeps the default Livre and goes on below.
        if (envio.situacao == SituacaoCfe::Incerto) {
            out.erros << envio.mensagem;
            return out;
        }
        const SatAnswer& a = envio.resposta;
        // Only a document the device accepted makes the sale fiscal; it is on record already.
        const bool aceita = a.codigo == 6000;
        if (aceita)
            out.recebido = a.arquivoTexto();
        if (!codigoVenda.isEmpty() && !aceita) {
            // Caught separately, so that a database error does not hide the device's refusal,
            // which is added after it.
            try {
                marcarNotaDaVenda(dm, codigoVenda, false);
            } catch (const DbError& e) {
                out.erros << e.text();
            }
        }
        if (!aceita)
            out.erros << a.resumo();
        // Set for a refusal too, so the screen can show the answer beside the error text.
        out.resposta = a;
    } catch (const Error& e) {
        // Device, document and database errors alike: reported, nothing more is done.
        out.erros << e.text();
    }
    return out;
}

} // namespace mercalo::fiscal
