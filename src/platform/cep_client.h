#pragma once
// Postal-code (CEP) lookup over HTTP. The service address is a setting
// (ConfCEP.ini, [CEP] URL= with "{cep}" where the eight digits go); the
// answer is JSON: one address object, or an array of them.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QNetworkAccessManager;
#include <QNetworkReply>
class QTimer;

namespace mercalo {

struct CepEndereco {
    QString cep;            // "01001-000"
    QString tipoLogradouro; // "Rua", "Avenida" (empty when the service gives it inside the street)
    QString logradouro;
    QString complemento;
    QString bairro;
    QString municipio;
    QString uf;
};

struct CepResultado {
    bool ok = false;
    QString erro; // message for the operator when !ok
    QList<CepEndereco> enderecos;
};

class CepClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultUrl = "https://viacep.com.br/ws/{cep}/json/";
    static constexpr int kDefaultTimeoutMs = 5000;

    /// Reads URL and TimeoutMs from settingsFile("ConfCEP.ini"), [CEP] section.
    explicit CepClient(QObject* parent = nullptr);
    ~CepClient() override;

    void setUrlTemplate(const QString& url) { url_ = url; }
    const QString& urlTemplate() const { return url_; }
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    int timeoutMs() const { return timeoutMs_; }

    /// Starts a lookup and returns at once; `done` runs on this thread when the
    /// answer, an error or the time-out arrives. A new lookup drops the pending
    /// one (its callback never runs); so does destroying the client.
    void buscarPorCep(const QString& cep, std::function<void(const CepResultado&)> done);
    bool busy() const { return reply_ != nullptr; }
    /// Drops the pending lookup, if any; its callback never runs.
    void cancelar();

    /// Eight digits of a typed postal code, or empty when it has not eight.
    static QString digitos(const QString& cep);
    /// Reads a service answer (object, array, or {"enderecos": [...]}).
    static CepResultado parse(const QByteArray& json, const QString& cep);

private:
    void finish(const CepResultado& r);

    QString url_;
    int timeoutMs_ = kDefaultTimeoutMs;
    QNetworkAccessManager* nam_;
    QTimer* timer_;
    QPointer<QNetworkReply> reply_;
    QString cep_;
    std::function<void(const CepResultado&)> done_;
};

} // namespace mercalo
