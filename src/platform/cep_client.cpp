#include "platform/cep_client.h"

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace mercalo {

namespace {

QString formatado(const QString& digits)
{
    return digits.size() == 8 ? digits.left(5) + QLatin1Char('-') + digits.mid(5) : digits;
}

QString campo(const QJsonObject& o, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        const QJsonValue v = o.value(QLatin1String(n));
        if (v.isString())
            return v.toString().trimmed();
        if (v.isDouble())
            return QString::number(v.toInteger());
    }
    return {};
}

// ViaCEP answers {"erro": true} (older versions "true"); Republica Virtual
// answers "resultado": "0" for an unknown code.
bool marcaNaoEncontrado(const QJsonObject& o)
{
    const QJsonValue erro = o.value(QLatin1String("erro"));
    if (!erro.isUndefined() && !erro.isNull()) {
        if (erro.isBool())
            return erro.toBool();
        if (erro.isString())
            return erro.toString().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
        return true;
    }
    const QJsonValue res = o.value(QLatin1String("resultado"));
    if (res.isString() || res.isDouble())
        return campo(o, {"resultado"}) == QLatin1String("0");
    return false;
}

bool lerEndereco(const QJsonObject& o, CepEndereco& e)
{
    if (marcaNaoEncontrado(o))
        return false;
    const QString cepDigits = CepClient::digitos(campo(o, {"cep"}));
    e.cep = formatado(cepDigits);
    e.tipoLogradouro = campo(o, {"tipo_logradouro", "tipoLogradouro"});
    e.logradouro = campo(o, {"logradouro", "street"});
    e.complemento = campo(o, {"complemento", "complement"});
    e.bairro = campo(o, {"bairro", "neighborhood"});
    e.municipio = campo(o, {"localidade", "cidade", "municipio", "city"});
    e.uf = campo(o, {"uf", "estado", "state"}).toUpper();
    return !(e.logradouro.isEmpty() && e.bairro.isEmpty() && e.municipio.isEmpty() && e.uf.isEmpty());
}

} // namespace

CepClient::CepClient(QObject* parent) : QObject(parent), nam_(new QNetworkAccessManager(this)), timer_(new QTimer(this))
{
    const IniFile ini(settingsFile(QStringLiteral("ConfCEP.ini")));
    url_ = ini.readString(QStringLiteral("CEP"), QStringLiteral("URL"), QString::fromLatin1(kDefaultUrl)).trimmed();
    if (url_.isEmpty())
        url_ = QString::fromLatin1(kDefaultUrl);
    timeoutMs_ = ini.readInt(QStringLiteral("CEP"), QStringLiteral("TimeoutMs"), kDefaultTimeoutMs);
    if (timeoutMs_ <= 0)
        timeoutMs_ = kDefaultTimeoutMs;
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        CepResultado r;
        r.erro = QStringLiteral("Tempo esgotado ao consultar o CEP %1. Verifique a conexão com a internet e tente "
                                "novamente.")
                     .arg(formatado(cep_));
        finish(r);
    });
}

CepClient::~CepClient()
{
    done_ = nullptr;
    if (QNetworkReply* r = reply_) {
        reply_ = nullptr;
        r->abort();
    }
}

QString CepClient::digitos(const QString& cep)
{
    const QString d = onlyDigits(cep);
    return d.size() == 8 ? d : QString();
}

CepResultado CepClient::parse(const QByteArray& json, const QString& cep)
{
    CepResultado r;
    const QString naoEncontrado = QStringLiteral("CEP não encontrado: %1").arg(formatado(digitos(cep)));
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError || doc.isNull()) {
        r.erro = QStringLiteral("Resposta inválida do serviço de CEP.");
        return r;
    }
    QJsonArray lista;
    if (doc.isArray())
        lista = doc.array();
    else if (doc.object().value(QLatin1String("enderecos")).isArray())
        lista = doc.object().value(QLatin1String("enderecos")).toArray();
    else
        lista.append(doc.object());
    for (const QJsonValue& v : lista) {
        CepEndereco e;
        if (v.isObject() && lerEndereco(v.toObject(), e))
            r.enderecos.append(e);
    }
    r.ok = !r.enderecos.isEmpty();
    if (!r.ok)
        r.erro = naoEncontrado;
    return r;
}

void CepClient::buscarPorCep(const QString& cep, std::function<void(const CepResultado&)> done)
{
    if (reply_) {
        QNetworkReply* old = reply_;
        reply_ = nullptr;
        old->abort();
        old->deleteLater();
    }
    timer_->stop();
    done_ = std::move(done);
    cep_ = digitos(cep);
    if (cep_.isEmpty()) {
        CepResultado r;
        r.erro = QStringLiteral("CEP inválido: %1. Informe os 8 dígitos do CEP.").arg(cep.trimmed());
        finish(r);
        return;
    }
    QString address = url_;
    if (address.contains(QLatin1String("{cep}")))
        address.replace(QLatin1String("{cep}"), cep_);
    else
        address += cep_;
    const QUrl url(address);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        CepResultado r;
        r.erro = QStringLiteral("Endereço do serviço de CEP inválido: %1").arg(url_);
        finish(r);
        return;
    }
    QNetworkRequest req(url);
    req.setRawHeader("Accept", "application/json");
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = nam_->get(req);
    reply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply != reply_)
            return; // dropped by a newer lookup
        CepResultado r;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError && status == 0) {
            r.erro =
                QStringLiteral("Não foi possível consultar o CEP %1: %2").arg(formatado(cep_), reply->errorString());
        } else if (status == 404 || status == 400) {
            r.erro = QStringLiteral("CEP não encontrado: %1").arg(formatado(cep_));
        } else if (status >= 300 || reply->error() != QNetworkReply::NoError) {
            r.erro = QStringLiteral("O serviço de CEP respondeu com erro (HTTP %1).").arg(status);
        } else {
            r = parse(body, cep_);
        }
        finish(r);
    });
    timer_->start(timeoutMs_);
}

void CepClient::cancelar()
{
    done_ = nullptr;
    finish(CepResultado{});
}

void CepClient::finish(const CepResultado& r)
{
    timer_->stop();
    if (reply_) {
        QNetworkReply* old = reply_;
        reply_ = nullptr;
        old->abort();
    }
    auto done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(r);
}

} // namespace mercalo
