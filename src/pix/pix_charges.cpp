#include "pix/pix_charges.h"

#include "data/db_error.h"
#include "data/dm.h"
#include "platform/clock.h"
#include "platform/money.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>

namespace mercalo::pix {
namespace {

const QString kCols = QStringLiteral("txid, cod_empresa, ped_codigo, valor, status, e2eid, pix_copia_cola, criado_em, "
                                     "expira_em");

Cobranca fromRecord(const QSqlRecord& r)
{
    Cobranca c;
    c.txid = r.value(QStringLiteral("txid")).toString();
    c.empresa = r.value(QStringLiteral("cod_empresa")).toInt();
    c.codigoVenda = r.value(QStringLiteral("ped_codigo")).toString();
    c.valor = r.value(QStringLiteral("valor")).toDouble();
    c.status = r.value(QStringLiteral("status")).toString();
    c.e2eid = r.value(QStringLiteral("e2eid")).toString();
    c.pixCopiaECola = r.value(QStringLiteral("pix_copia_cola")).toString();
    c.criadoEm = r.value(QStringLiteral("criado_em")).toDateTime();
    c.expiraEm = r.value(QStringLiteral("expira_em")).toDateTime();
    return c;
}

QString brl(double v)
{
    return money::formatMoney(v);
}

} // namespace

QString novoTxid(int empresa, const QString& codigoVenda)
{
    QString venda;
    for (QChar ch : codigoVenda)
        if (ch.isLetterOrNumber() && ch.unicode() < 128)
            venda += ch;
    QString t = QStringLiteral("MPDV%1%2").arg(empresa, 3, 10, QLatin1Char('0')).arg(venda.right(10));
    static const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    while (t.size() < 32)
        t += QLatin1Char(kAlnum[QRandomGenerator::system()->bounded(36)]);
    return t.left(35);
}

Cobranca prepararCobranca(Dm& dm, int empresa, const QString& codigoVenda, double valor, int expiracaoSegundos)
{
    QSqlQuery q =
        dm.exec(QStringLiteral("SELECT %1 FROM pix_cobranca WHERE cod_empresa = :empresa AND ped_codigo = :venda "
                               "AND status IN ('CRIANDO', 'ATIVA', 'PAGA') AND valor = :valor "
                               "ORDER BY criado_em DESC LIMIT 1")
                    .arg(kCols),
                {{QStringLiteral("empresa"), empresa},
                 {QStringLiteral("venda"), codigoVenda},
                 {QStringLiteral("valor"), money::roundCents(valor)}});
    if (q.next())
        return fromRecord(q.record());
    Cobranca c;
    c.txid = novoTxid(empresa, codigoVenda);
    c.empresa = empresa;
    c.codigoVenda = codigoVenda;
    c.valor = money::roundCents(valor);
    c.status = estado::Criando;
    c.criadoEm = dm.clock().now();
    c.expiraEm = c.criadoEm.addSecs(expiracaoSegundos);
    c.nova = true;
    dm.transaction([&] {
        dm.exec(QStringLiteral("INSERT INTO pix_cobranca (txid, cod_empresa, ped_codigo, valor, status, criado_em, "
                               "expira_em) VALUES (:txid, :empresa, :venda, :valor, :status, :criado, :expira)"),
                {{QStringLiteral("txid"), c.txid},
                 {QStringLiteral("empresa"), empresa},
                 {QStringLiteral("venda"), codigoVenda},
                 {QStringLiteral("valor"), c.valor},
                 {QStringLiteral("status"), c.status},
                 {QStringLiteral("criado"), c.criadoEm},
                 {QStringLiteral("expira"), c.expiraEm}});
    });
    return c;
}

QList<Cobranca> cobrancasAntigas(Dm& dm, int empresa, const QString& codigoVenda, const QString& txid)
{
    QList<Cobranca> out;
    QSqlQuery q = dm.exec(
        QStringLiteral("SELECT %1 FROM pix_cobranca WHERE cod_empresa = :empresa AND ped_codigo = :venda "
                       "AND status IN ('CRIANDO', 'ATIVA') AND txid <> :txid")
            .arg(kCols),
        {{QStringLiteral("empresa"), empresa}, {QStringLiteral("venda"), codigoVenda}, {QStringLiteral("txid"), txid}});
    while (q.next())
        out.append(fromRecord(q.record()));
    return out;
}

EstadoPsp estadoPsp(const PspResult& r)
{
    EstadoPsp e;
    if (r.httpCode == 404) {
        e.naoExiste = true;
        return e;
    }
    if (!r.ok())
        return e;
    e.status = r.body.value(QStringLiteral("status")).toString();
    e.pixCopiaECola = r.body.value(QStringLiteral("pixCopiaECola")).toString();
    e.location = r.body.value(QStringLiteral("location")).toString();
    if (e.location.isEmpty())
        e.location = r.body.value(QStringLiteral("loc")).toObject().value(QStringLiteral("location")).toString();
    const QList<PixRecebido> pagos = pixList(r.body);
    if (!pagos.isEmpty()) {
        e.e2eid = pagos.first().e2eid;
        e.horario = pagos.first().horario;
    }
    return e;
}

EstadoPsp abrirNoPsp(PspClient& psp, const Cobranca& c, const QString& chave, int expiracaoSegundos, PspResult* erro)
{
    if (!c.nova) {
        // Written before a crash or by an earlier try: the provider may have it already.
        const PspResult g = psp.consultarCobranca(c.txid);
        const EstadoPsp e = estadoPsp(g);
        if (!e.naoExiste) {
            if (!g.ok() && erro)
                *erro = g;
            return e;
        }
    }
    const PspResult r = psp.criarCobranca(c.txid, c.valor, chave, expiracaoSegundos);
    if (!r.ok() && erro)
        *erro = r;
    EstadoPsp e = estadoPsp(r);
    e.naoExiste = false;
    return e;
}

EstadoPsp cancelarNoPsp(PspClient& psp, const QString& txid, PspResult* erro)
{
    const PspResult p = psp.removerCobranca(txid);
    if (p.ok())
        return estadoPsp(p);
    // Refused: most likely paid in the meantime; the charge itself says.
    const PspResult g = psp.consultarCobranca(txid);
    if (!g.ok()) {
        if (erro)
            *erro = p.failure == PspFailure::Refused ? g : p;
        return {};
    }
    const EstadoPsp e = estadoPsp(g);
    if (e.status != QStringLiteral("CONCLUIDA") && erro)
        *erro = p;
    return e;
}

QString registrarEstado(Dm& dm, const QString& txid, const EstadoPsp& e)
{
    QString result;
    dm.transaction([&] {
        const QSqlRecord r =
            dm.first(QStringLiteral("SELECT status, e2eid FROM pix_cobranca WHERE txid = :txid FOR UPDATE"),
                     {{QStringLiteral("txid"), txid}});
        if (r.isEmpty())
            throw PixError(QStringLiteral("Cobrança PIX %1 não encontrada.").arg(txid));
        result = r.value(0).toString();
        const bool finished = result == estado::Concluida || result == estado::RecebidaAposCancelar;
        if (finished)
            return;
        QString novo = result;
        if (e.status == QStringLiteral("CONCLUIDA") && !e.e2eid.isEmpty())
            novo = (result == estado::Cancelada || result == estado::Expirada) ? estado::RecebidaAposCancelar
                                                                               : estado::Paga;
        else if (e.status == QStringLiteral("ATIVA") && result == estado::Criando)
            novo = estado::Ativa;
        else if (e.status == QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR") && result != estado::Paga)
            novo = estado::Cancelada;
        else if (e.status == QStringLiteral("REMOVIDA_PELO_PSP") && result != estado::Paga)
            novo = estado::Expirada;
        dm.exec(QStringLiteral("UPDATE pix_cobranca SET status = :status, "
                               "e2eid = IF(:e2eid = '', e2eid, :e2eid2), "
                               "pago_em = IF(:e2eid3 = '', pago_em, :agora), "
                               "pix_copia_cola = IF(:pcc = '', pix_copia_cola, :pcc2) WHERE txid = :txid"),
                {{QStringLiteral("status"), novo},
                 {QStringLiteral("e2eid"), e.e2eid},
                 {QStringLiteral("e2eid2"), e.e2eid},
                 {QStringLiteral("e2eid3"), novo == result ? QString() : e.e2eid},
                 {QStringLiteral("agora"), dm.clock().now()},
                 {QStringLiteral("pcc"), e.pixCopiaECola},
                 {QStringLiteral("pcc2"), e.pixCopiaECola},
                 {QStringLiteral("txid"), txid}});
        result = novo;
    });
    return result;
}

QString vincularVenda(Dm& dm, const QString& txid, const QString& codigoVenda)
{
    QString e2eid;
    dm.transaction([&] {
        const QSqlRecord r =
            dm.first(QStringLiteral("SELECT status, e2eid, ped_codigo FROM pix_cobranca WHERE txid = :txid FOR UPDATE"),
                     {{QStringLiteral("txid"), txid}});
        if (r.isEmpty() || r.value(2).toString() != codigoVenda)
            throw PixError(QStringLiteral("A cobrança PIX não é desta venda."));
        if (r.value(0).toString() != estado::Paga || r.value(1).toString().isEmpty())
            throw PixError(r.value(0).toString() == estado::Concluida
                               ? QStringLiteral("Este PIX já fechou a venda.")
                               : QStringLiteral("O PIX desta venda não foi pago."));
        e2eid = r.value(1).toString();
        dm.exec(QStringLiteral("UPDATE pix_cobranca SET status = :status WHERE txid = :txid"),
                {{QStringLiteral("status"), estado::Concluida}, {QStringLiteral("txid"), txid}});
        dm.exec(QStringLiteral("UPDATE pedidos SET ped_pix_e2eid = :e2eid WHERE ped_codigo = :venda"),
                {{QStringLiteral("e2eid"), e2eid}, {QStringLiteral("venda"), codigoVenda}});
    });
    return e2eid;
}

QList<Cobranca> semPagamento(Dm& dm, int empresa, const QDateTime& desde)
{
    QList<Cobranca> out;
    QSqlQuery q = dm.exec(QStringLiteral("SELECT %1 FROM pix_cobranca WHERE cod_empresa = :empresa AND e2eid IS NULL "
                                         "AND status IN ('CRIANDO', 'ATIVA', 'CANCELADA', 'EXPIRADA') "
                                         "AND criado_em >= :desde ORDER BY criado_em")
                              .arg(kCols),
                          {{QStringLiteral("empresa"), empresa}, {QStringLiteral("desde"), desde}});
    while (q.next())
        out.append(fromRecord(q.record()));
    return out;
}

QStringList aplicarRecebidos(Dm& dm, const QList<Cobranca>& pendentes, const QList<PixRecebido>& recebidos)
{
    QStringList messages;
    for (const PixRecebido& p : recebidos) {
        if (p.txid.isEmpty() || p.e2eid.isEmpty())
            continue;
        const auto it =
            std::find_if(pendentes.begin(), pendentes.end(), [&](const Cobranca& c) { return c.txid == p.txid; });
        if (it == pendentes.end())
            continue;
        EstadoPsp e;
        e.status = QStringLiteral("CONCLUIDA");
        e.e2eid = p.e2eid;
        e.horario = p.horario;
        const QString antes =
            dm.first(QStringLiteral("SELECT status FROM pix_cobranca WHERE txid = :t"), {{QStringLiteral("t"), p.txid}})
                .value(0)
                .toString();
        const QString depois = registrarEstado(dm, p.txid, e);
        if (depois == antes)
            continue; // someone else attached it first
        if (depois == estado::RecebidaAposCancelar)
            messages << QStringLiteral("PIX de %1 recebido depois que a cobrança da venda %2 foi cancelada "
                                       "(identificador %3). Confira a venda com o cliente e devolva o valor se "
                                       "ele pagou de outra forma.")
                            .arg(brl(p.valor), it->codigoVenda, p.e2eid);
        else
            messages << QStringLiteral("PIX de %1 recebido para a venda %2 (identificador %3). Abra a venda e feche-a "
                                       "com F10 para concluir.")
                            .arg(brl(p.valor), it->codigoVenda, p.e2eid);
    }
    return messages;
}

QStringList conciliar(Dm& dm, int empresa, PspClient& psp, int dias)
{
    const QDateTime agora = dm.clock().now();
    const QList<Cobranca> pendentes = semPagamento(dm, empresa, agora.addDays(-dias));
    if (pendentes.isEmpty())
        return {};
    PspResult erro;
    const QList<PixRecebido> recebidos =
        psp.todosPix(pendentes.first().criadoEm.addSecs(-60), agora.addSecs(60), &erro);
    QStringList messages = aplicarRecebidos(dm, pendentes, recebidos);
    if (!erro.ok())
        messages << QStringLiteral("Não foi possível conferir os PIX recebidos: %1").arg(erro.message);
    return messages;
}

QList<Cobranca> devolviveis(Dm& dm, int empresa)
{
    QList<Cobranca> out;
    QSqlQuery q = dm.exec(QStringLiteral("SELECT %1 FROM pix_cobranca c WHERE c.cod_empresa = :empresa "
                                         "AND c.e2eid IS NOT NULL AND c.devolucao_status IS NULL "
                                         "AND (c.status = 'RECEBIDA_APOS_CANCELAR' OR NOT EXISTS "
                                         "(SELECT 1 FROM pedidos p WHERE p.ped_codigo = c.ped_codigo)) "
                                         "ORDER BY c.criado_em")
                              .arg(kCols),
                          {{QStringLiteral("empresa"), empresa}});
    while (q.next())
        out.append(fromRecord(q.record()));
    return out;
}

QString devolverPix(Dm& dm, PspClient& psp, const QString& txid, int usuario)
{
    QString id, e2eid;
    double valor = 0;
    dm.transaction([&] {
        const QSqlRecord r =
            dm.first(QStringLiteral("SELECT c.e2eid, c.valor, c.status, c.devolucao_id, c.devolucao_status, "
                                    "(SELECT COUNT(*) FROM pedidos p WHERE p.ped_codigo = c.ped_codigo) "
                                    "AS vendas FROM pix_cobranca c WHERE c.txid = :txid FOR UPDATE"),
                     {{QStringLiteral("txid"), txid}});
        if (r.isEmpty() || r.value(0).toString().isEmpty())
            throw PixError(QStringLiteral("Não há PIX recebido nesta cobrança."));
        if (!r.value(4).toString().isEmpty())
            throw PixError(QStringLiteral("Este PIX já foi devolvido."));
        if (r.value(2).toString() != estado::RecebidaAposCancelar && r.value(5).toInt() > 0)
            throw PixError(QStringLiteral("A venda deste PIX não foi cancelada: cancele a venda antes de devolver."));
        e2eid = r.value(0).toString();
        valor = r.value(1).toDouble();
        // Kept from an earlier try that got no answer: the provider treats the same id as the same refund.
        id = r.value(3).toString();
        if (id.isEmpty()) {
            id = QStringLiteral("D") + txid;
            dm.exec(QStringLiteral("UPDATE pix_cobranca SET devolucao_id = :id, devolucao_valor = :valor, "
                                   "devolucao_usuario = :usuario WHERE txid = :txid"),
                    {{QStringLiteral("id"), id},
                     {QStringLiteral("valor"), valor},
                     {QStringLiteral("usuario"), usuario},
                     {QStringLiteral("txid"), txid}});
        }
    });
    const PspResult r = psp.devolver(e2eid, id, valor);
    if (!r.ok())
        throw PixError(QStringLiteral("A devolução do PIX não foi feita: %1").arg(r.message));
    const QString status = r.body.value(QStringLiteral("status")).toString();
    dm.exec(
        QStringLiteral("UPDATE pix_cobranca SET devolucao_status = :status, devolucao_em = :agora WHERE txid = :txid"),
        {{QStringLiteral("status"), status.isEmpty() ? QStringLiteral("EM_PROCESSAMENTO") : status},
         {QStringLiteral("agora"), dm.clock().now()},
         {QStringLiteral("txid"), txid}});
    return QStringLiteral("Devolução de %1 pedida ao provedor PIX (identificador %2).").arg(brl(valor), id);
}

PagamentoPix pagamentoDaVenda(Dm& dm, const QString& codigoVenda)
{
    const QSqlRecord r =
        dm.first(QStringLiteral("SELECT txid, e2eid, valor FROM pix_cobranca WHERE ped_codigo = :venda "
                                "AND status = 'CONCLUIDA' ORDER BY criado_em DESC LIMIT 1"),
                 {{QStringLiteral("venda"), codigoVenda}});
    if (r.isEmpty())
        return {};
    return {r.value(0).toString(), r.value(1).toString(), r.value(2).toDouble()};
}

} // namespace mercalo::pix
