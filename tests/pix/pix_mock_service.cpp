#include "pix_mock_service.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace mercalo::test {
namespace {

const QString kSource = QStringLiteral(MERCALO_TEST_SOURCE_DIR);
const QString kP12Password = QStringLiteral("senha-p12");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// One throw-away PKI for the whole test program.
QString pkiDir()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.path() + QStringLiteral("/pki");
        QProcess run;
        run.start(QStringLiteral("bash"),
                  {kSource + QStringLiteral("/tools/nfce_mock/make_test_pki.sh"), p, kP12Password});
        if (!run.waitForFinished(60000) || run.exitCode() != 0)
            ADD_FAILURE() << "test PKI: " << run.readAllStandardError().toStdString();
        return p;
    }();
    return path;
}

} // namespace

PixMockService::PixMockService()
{
    QDir().mkpath(stateDir());
    start();
}

PixMockService::~PixMockService()
{
    kill();
}

void PixMockService::start()
{
    if (proc_ && proc_->state() == QProcess::Running)
        return;
    const QString pki = pkiDir();
    QFile::remove(stateDir() + QStringLiteral("/port"));
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_->start(QStringLiteral("python3"),
                 {kSource + QStringLiteral("/tools/pix_mock/pix_mock.py"), QStringLiteral("--state"), stateDir(),
                  QStringLiteral("--cert"), pki + QStringLiteral("/server.pem"), QStringLiteral("--key"),
                  pki + QStringLiteral("/server.key"), QStringLiteral("--ca"), pki + QStringLiteral("/ca.pem"),
                  QStringLiteral("--port"), QString::number(port_)});
    QByteArray p;
    // The provider writes its port once it listens.
    (void)QTest::qWaitFor(
        [&] {
            p = readAll(stateDir() + QStringLiteral("/port"));
            return !p.trimmed().isEmpty() || proc_->state() == QProcess::NotRunning;
        },
        15000);
    if (p.trimmed().isEmpty()) {
        ADD_FAILURE() << "the local PIX provider did not start";
        return;
    }
    port_ = p.trimmed().toInt();
}

void PixMockService::kill()
{
    if (!proc_)
        return;
    proc_->kill();
    proc_->waitForFinished(5000);
    proc_.reset();
}

void PixMockService::setMode(const QJsonObject& mode)
{
    const QString tmp = stateDir() + QStringLiteral("/mode.json.tmp");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(mode).toJson()) < 0)
        ADD_FAILURE() << "cannot write mode.json";
    f.close();
    QFile::remove(stateDir() + QStringLiteral("/mode.json"));
    QFile::rename(tmp, stateDir() + QStringLiteral("/mode.json"));
}

void PixMockService::command(const QStringList& args)
{
    QProcess run;
    run.start(QStringLiteral("python3"), QStringList{kSource + QStringLiteral("/tools/pix_mock/pix_mock.py"),
                                                     QStringLiteral("--state"), stateDir()}
                                             + args);
    if (!run.waitForFinished(30000) || run.exitCode() != 0)
        ADD_FAILURE() << "pix_mock " << args.join(' ').toStdString() << ": "
                      << run.readAllStandardError().toStdString();
}

QList<QJsonObject> PixMockService::requests() const
{
    QList<QJsonObject> out;
    for (const QByteArray& line : readAll(stateDir() + QStringLiteral("/requests.log")).split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

int PixMockService::count(const QString& method, const QString& pathPart) const
{
    int n = 0;
    for (const QJsonObject& r : requests())
        if (r.value(QStringLiteral("method")).toString() == method
            && r.value(QStringLiteral("path")).toString().contains(pathPart))
            ++n;
    return n;
}

QJsonObject PixMockService::charges() const
{
    return QJsonDocument::fromJson(readAll(stateDir() + QStringLiteral("/charges.json"))).object();
}

QJsonArray PixMockService::pix() const
{
    return QJsonDocument::fromJson(readAll(stateDir() + QStringLiteral("/pix.json"))).array();
}

pix::PixConfig PixMockService::config() const
{
    pix::PixConfig c;
    c.baseUrl = QStringLiteral("https://127.0.0.1:%1/api/v2").arg(port_);
    c.clientId = QStringLiteral("mercalo");
    c.clientSecret = QStringLiteral("segredo-teste");
    c.certificatePath = pkiDir() + QStringLiteral("/client.p12");
    c.certificatePassword = kP12Password;
    c.caFile = pkiDir() + QStringLiteral("/ca.pem");
    c.chave = QStringLiteral("12345678000195");
    c.nome = QStringLiteral("Mercearia Teste");
    c.cidade = QStringLiteral("Recife");
    c.expiracaoSegundos = 300;
    return c;
}

pix::PspSettings PixMockService::settings(int timeoutMs) const
{
    pix::PspSettings s = pix::pspSettings(config());
    s.timeoutMs = timeoutMs;
    return s;
}

} // namespace mercalo::test
