#pragma once
// The MF-e "Integrador" exchange: each device call is a request file written
// to the input folder; the answer is the file with the same identifier that
// appears in the output folder before the time-out.
#include <QList>
#include <QPair>
#include <QString>

namespace mercalo::fiscal {

using SatParams = QList<QPair<QString, QString>>;

struct IntegradorConfig {
    QString input;
    QString output;
    int timeoutSeconds = 30;
};

/// Sends `metodo` with its parameters and returns the device's answer text
/// (the pipe-separated string). Throws SatError on a time-out, unwritable
/// folder or unreadable reply.
QString integradorCall(const IntegradorConfig& cfg, const QString& metodo, int numeroSessao, const SatParams& params);

/// The request file's identifier and parameters (for whoever plays the Integrador).
struct IntegradorRequest {
    QString identificador;
    QString metodo;
    SatParams params;
};
/// Reads a request file's text; empty metodo when it is not one.
IntegradorRequest lerPedidoIntegrador(const QByteArray& xml);
/// The reply file's text for `identificador` carrying `retorno`.
QByteArray respostaIntegrador(const QString& identificador, const QString& retorno);

} // namespace mercalo::fiscal
