// The MF-e through the Integrador folders; a thread plays the Integrador and
// hands each request to the emulator library.
#include "fiscal/sat_integrador.h"
#include "fiscal/sat_library.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

#include <dlfcn.h>

using namespace mercalo::fiscal;

namespace {

const QString kCodigo = QStringLiteral("12345678");

class Integrador : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("MERCALO_SAT_EMULATOR_HOME", dir.filePath("emulador").toUtf8());
        QDir().mkpath(in());
        QDir().mkpath(out());
        emu = dlopen(SAT_EMULATOR_LIBRARY, RTLD_NOW);
        ASSERT_NE(emu, nullptr);
        SatLibrary direct;
        direct.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
        ASSERT_EQ(direct.ativarSAT(1, kCodigo, "08723218000186", 35).codigo, 4000);
    }
    void TearDown() override
    {
        stop = true;
        if (player.joinable())
            player.join();
        dlclose(emu);
    }
    QString in() const { return dir.filePath("Input"); }
    QString out() const { return dir.filePath("Output"); }

    void play()
    {
        player = std::thread([this] {
            while (!stop) {
                for (const QFileInfo& fi : QDir(in()).entryInfoList({"*.xml"}, QDir::Files)) {
                    QFile f(fi.filePath());
                    if (!f.open(QIODevice::ReadOnly))
                        continue;
                    const IntegradorRequest req = lerPedidoIntegrador(f.readAll());
                    f.close();
                    QFile::remove(fi.filePath());
                    ++requests;
                    QString retorno = answer(req);
                    QFile o(QDir(out()).filePath(req.identificador + ".tmp"));
                    if (o.open(QIODevice::WriteOnly)) {
                        o.write(respostaIntegrador(req.identificador, retorno));
                        o.close();
                        QFile::rename(o.fileName(), QDir(out()).filePath(req.identificador + ".xml"));
                    }
                }
                // The real integrator looks at its folder now and then; so does this stand-in.
                QThread::msleep(20);
            }
        });
    }

    QString answer(const IntegradorRequest& req)
    {
        QMap<QString, QByteArray> p;
        for (const auto& [k, v] : req.params)
            p[k] = v.toUtf8();
        const int s = p.value("numeroSessao").toInt();
        if (req.metodo == "ConsultarSAT")
            return QString::fromUtf8(reinterpret_cast<const char* (*)(int)>(dlsym(emu, "ConsultarSAT"))(s));
        if (req.metodo == "EnviarDadosVenda")
            return QString::fromUtf8(reinterpret_cast<const char* (*)(int, const char*, const char*)>(
                dlsym(emu, "EnviarDadosVenda"))(s, p["codigoDeAtivacao"].constData(), p["dadosVenda"].constData()));
        return QStringLiteral("%1|99999|?||").arg(s);
    }

    QTemporaryDir dir;
    void* emu = nullptr;
    std::thread player;
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
};

TEST_F(Integrador, CallsGoThroughTheFoldersWithTheirParameters)
{
    play();
    SatLibrary sat;
    sat.useIntegrador({in(), out(), 10});
    EXPECT_TRUE(sat.loaded());
    SatAnswer a = sat.consultarSAT();
    EXPECT_EQ(a.codigo, 8000);
    EXPECT_EQ(a.numeroSessao, sat.lastSession());

    QFile f(QStringLiteral(SAT_TEST_DATA "/enviardadosvenda/cfe.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString venda = QString::fromUtf8(f.readAll());
    venda.replace("0.06", "0.07");
    SatAnswer v = sat.enviarDadosVenda(kCodigo, venda);
    ASSERT_EQ(v.codigo, 6000) << v.raw.toStdString();
    EXPECT_TRUE(v.arquivoTexto().contains("<vCFe>2.00</vCFe>"));
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(QDir(in()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(out()).entryList(QDir::Files).isEmpty());
}

TEST_F(Integrador, NoReplyIsATimeOutAndForeignRepliesAreIgnored)
{
    // A reply for some other request sits in the output folder.
    QFile stale(QDir(out()).filePath("outro.xml"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(respostaIntegrador("999", "999|08000|SAT em operação||"));
    stale.close();
    SatLibrary sat;
    sat.useIntegrador({in(), out(), 1});
    try {
        sat.consultarSAT();
        FAIL() << "answered";
    } catch (const SatError& e) {
        EXPECT_TRUE(e.text().contains("1 segundos")) << e.what();
    }
    EXPECT_TRUE(QDir(in()).entryList(QDir::Files).isEmpty()); // the unanswered request is withdrawn
    EXPECT_TRUE(QFile::exists(stale.fileName()));

    sat.useIntegrador({dir.filePath("nao-existe"), out(), 1});
    EXPECT_THROW(sat.consultarSAT(), SatError);
}

} // namespace
