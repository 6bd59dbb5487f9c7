#pragma once
// The authorisation service's messages: SOAP 1.2 envelopes of the version 4.00
// services, their addresses per state and environment, and the answers read back.
#include <QByteArray>
#include <QMap>
#include <QString>

namespace mercalo::nfce {

enum class Service { Autorizacao, RetAutorizacao, StatusServico, ConsultaProtocolo, RecepcaoEvento, Inutilizacao };

/// "NFeAutorizacao4" …: the wsdl name of the service.
QString serviceName(Service s);
/// Official address of a service for a state ("SP") and environment (1 production,
/// 2 homologation); states without their own NFC-e service use SVRS. Empty when unknown.
QString defaultServiceUrl(const QString& uf, int tpAmb, Service s);

/// The SOAP 1.2 envelope around one message of a service.
QByteArray soapEnvelope(Service s, const QByteArray& dadosMsg);

/// enviNFe with one signed NFe, synchronous (indSinc 1).
QByteArray enviNFe(qint64 idLote, const QByteArray& signedNfe);
QByteArray consStatServ(int tpAmb, int cUF);
QByteArray consSitNFe(int tpAmb, const QString& chave);
/// envEvento of a cancellation (110111), unsigned: `evento` is signed by the caller.
QByteArray eventoCancelamento(int tpAmb, int cOrgao, const QString& cnpj, const QString& chave, const QString& dhEvento,
                              const QString& nProt, const QString& xJust);
QByteArray envEvento(qint64 idLote, const QByteArray& signedEvento);
/// inutNFe, unsigned.
QByteArray inutNFe(int tpAmb, int cUF, int ano, const QString& cnpj, int serie, int nIni, int nFim,
                   const QString& xJust);

/// The fields of an answer that the program acts on.
struct ServiceAnswer {
    bool valid = false; // an answer of the service could be read
    int cStat = 0;      // of the answer itself (104 batch processed, 107, 128 …)
    QString xMotivo;
    QString dhRecbto;
    // protNFe / infEvento / infInut of the answer, when present
    bool hasProtocol = false;
    int protCStat = 0;
    QString protMotivo;
    QString chNFe;
    QString nProt;
    QString protDhRecbto;
    QByteArray protXml; // the protNFe / retEvento / retInutNFe element, as received
    QString error;      // why the answer could not be read
};

/// Reads the answer inside a SOAP envelope (any prefixes; no DTD is read).
ServiceAnswer parseAnswer(const QByteArray& soap);

/// nfeProc: the signed NFe and its authorisation protocol.
QByteArray nfeProc(const QByteArray& signedNfe, const QByteArray& protNFe);
/// procEventoNFe: the signed event and its registration.
QByteArray procEvento(const QByteArray& signedEvento, const QByteArray& retEvento);
/// procInutNFe: the signed void and its answer.
QByteArray procInut(const QByteArray& signedInut, const QByteArray& retInut);

/// The key named in a 539 duplicity message ("… [chNFe: 3524…]"), or empty.
QString chaveDaDuplicidade(const QString& xMotivo);

} // namespace mercalo::nfce
