/*
 * Calls a SAT device through a pair of folders instead of a library: the request is an XML file in
 * the input folder, and the output folder is polled until a reply with the same identifier
 * appears. integradorCall does both and blocks its thread until the reply or the time-out.
 * lerPedidoIntegrador and respostaIntegrador are the opposite side of the same format, so a change
 * to the element names must be made in writers and readers together.
 */
#include "fiscal/sat_integrador.h"

#include "fiscal/sat_answer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace mercalo::fiscal {

namespace {

// A larger file is passed over unread on every round, so a reply above 4 MiB ends in the time-out.
constexpr qint64 kMaxReply = 4 * 1024 * 1024;

// Identifier and answer of a reply file; empty identifier when the file is not one.
QPair<QString, QString> lerResposta(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    QString id, retorno;
    QStringList path;
    while (!r.atEnd()) {
        r.readNext();
        // Replies and requests need no DTD or custom entities, so a document with either is
        // dropped whole rather than read in part.
        if (r.isDTD() || r.isEntityReference())
            return {};
        if (r.isStartElement()) {
            path << r.name().toString();
            const QString p = path.join(QLatin1Char('/'));
            // The full path is compared, which keeps the Valor inside IntegradorResposta from
            // being taken for the identifier.
            if (p == QLatin1String("Integrador/Identificador/Valor")) {
                id = r.readElementText();
                // readElementText has already consumed the end tag, so the branch at isEndElement
                // will not see it and the name must be taken off the path here.
                path.removeLast();
            } else if (p == QLatin1String("Integrador/Resposta/retorno")) {
                retorno = r.readElementText();
                path.removeLast();
            }
        } else if (r.isEndElement() && !path.isEmpty()) {
            path.removeLast();
        }
    }
    // A reply that is still being written usually ends in a parse error; its empty identifier
    // matches no request, and the next polling round reads the file again.
    if (r.hasError())
        return {};
    return {id, retorno};
}

} // namespace

IntegradorRequest lerPedidoIntegrador(const QByteArray& xml)
{
    IntegradorRequest req;
    QXmlStreamReader r(xml);
    QStringList path;
    QString nome;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isDTD() || r.isEntityReference())
            return {};
        if (r.isStartElement()) {
            path << r.name().toString();
            const QString p = path.join(QLatin1Char('/'));
            if (p == QLatin1String("Integrador/Componente/Metodo"))
                req.metodo = r.attributes().value(QStringLiteral("Nome")).toString();
            if (p == QLatin1String("Integrador/Identificador/Valor")) {
                req.identificador = r.readElementText();
                path.removeLast();
            } else if (p.endsWith(QLatin1String("Parametro/Nome"))) {
                // The name is kept until the Valor that follows, so Nome must come before Valor
                // within a Parametro, as integradorCall writes it.
                nome = r.readElementText();
                path.removeLast();
            } else if (p.endsWith(QLatin1String("Parametro/Valor"))) {
                req.params.append({nome, r.readElementText()});
                path.removeLast();
            }
        } else if (r.isEndElement() && !path.isEmpty()) {
            path.removeLast();
        }
    }
    if (r.hasError())
        return {};
    return req;
}

QByteArray respostaIntegrador(const QString& identificador, const QString& retorno)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Integrador"));
    w.writeStartElement(QStringLiteral("Identificador"));
    w.writeTextElement(QStringLiteral("Valor"), identificador);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("IntegradorResposta"));
    w.writeTextElement(QStringLiteral("Codigo"), QStringLiteral("AP"));
    w.writeTextElement(QStringLiteral("Valor"), QStringLiteral("Requisição processada."));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Resposta"));
    w.writeTextElement(QStringLiteral("retorno"), retorno);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QString integradorCall(const IntegradorConfig& cfg, const QString& metodo, int numeroSessao, const SatParams& params)
{
    // Session 123456 and random 4821 give "1234564821". The four random digits, 1000 to 9999, make
    // it unlikely that a reply left over from an earlier use of the same session number is
    // matched.
    const QString id = QStringLiteral("%1%2").arg(numeroSessao).arg(QRandomGenerator::global()->bounded(1000, 10000));
    QByteArray xml;
    {
        QXmlStreamWriter w(&xml);
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("Integrador"));
        w.writeStartElement(QStringLiteral("Identificador"));
        w.writeTextElement(QStringLiteral("Valor"), id);
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("Componente"));
        w.writeAttribute(QStringLiteral("Nome"), QStringLiteral("MF-e"));
        w.writeStartElement(QStringLiteral("Metodo"));
        w.writeAttribute(QStringLiteral("Nome"), metodo);
        w.writeStartElement(QStringLiteral("Parametros"));
        SatParams all = params;
        // The session number goes in as the first parameter here, so callers must not put it in
        // params themselves.
        all.prepend({QStringLiteral("numeroSessao"), QString::number(numeroSessao)});
        for (const auto& [nome, valor] : all) {
            w.writeStartElement(QStringLiteral("Parametro"));
            w.writeTextElement(QStringLiteral("Nome"), nome);
            w.writeTextElement(QStringLiteral("Valor"), valor);
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
    }
    // Both folders are checked before anything is written, so a missing output folder does not
    // leave a request that nobody waits for.
    QDir in(cfg.input), out(cfg.output);
    if (!in.exists() || !out.exists())
        throw SatError(QStringLiteral("Pastas do Integrador não encontradas: %1, %2").arg(cfg.input, cfg.output));
    // Written aside and renamed, so the Integrador never reads half a request.
    const QString tmp = in.filePath(id + QStringLiteral(".tmp"));
    const QString req = in.filePath(id + QStringLiteral(".xml"));
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size()) {
        throw SatError(QStringLiteral("Não foi possível gravar o pedido em %1").arg(cfg.input));
    }
    // Closing flushes the data and must come before the rename, which makes the file visible under
    // its .xml name.
    f.close();
    if (!QFile::rename(tmp, req)) {
        QFile::remove(tmp);
        throw SatError(QStringLiteral("Não foi possível gravar o pedido em %1").arg(cfg.input));
    }
    // A time-out of zero or less still waits one second. The multiplication is done in 64 bits so
    // that a large setting does not overflow.
    QDeadlineTimer deadline(static_cast<qint64>(qMax(1, cfg.timeoutSeconds)) * 1000);
    while (!deadline.hasExpired()) {
        for (const QFileInfo& fi : out.entryInfoList({QStringLiteral("*.xml")}, QDir::Files)) {
            if (fi.size() > kMaxReply)
                continue;
            QFile rf(fi.filePath());
            if (!rf.open(QIODevice::ReadOnly))
                continue;
            const auto [rid, retorno] = lerResposta(rf.readAll());
            rf.close();
            // Replies to other requests stay in the folder for whoever sent them; only the
            // matching file is deleted.
            if (rid != id)
                continue;
            QFile::remove(fi.filePath());
            // A matching reply without a retorno element returns an empty text, which
            // parseSatAnswer then refuses.
            return retorno;
        }
        QThread::msleep(50);
    }
    // Withdraws a request that has not been picked up yet, so it is not carried out after the
    // caller was told that it failed.
    QFile::remove(req);
    throw SatError(QStringLiteral("O Integrador não respondeu em %1 segundos.").arg(cfg.timeoutSeconds));
}

} // namespace mercalo::fiscal
