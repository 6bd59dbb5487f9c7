#include "fiscal/sat_library.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <dlfcn.h>

using namespace mercalo::fiscal;

namespace {

// Reaches the scripting functions of the stand-in library through its own handle.
class FakeLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        h = dlopen(SAT_FAKE_LIBRARY, RTLD_NOW);
        ASSERT_NE(h, nullptr);
        push = reinterpret_cast<void (*)(const char*)>(dlsym(h, "fake_push_answer"));
        count = reinterpret_cast<int (*)()>(dlsym(h, "fake_call_count"));
        reinterpret_cast<void (*)()>(dlsym(h, "fake_reset"))();
        sat.load(QStringLiteral(SAT_FAKE_LIBRARY));
    }
    void TearDown() override
    {
        sat.unload();
        if (h)
            dlclose(h);
    }
    void* h = nullptr;
    void (*push)(const char*) = nullptr;
    int (*count)() = nullptr;
    SatLibrary sat;
};

TEST_F(FakeLibrary, AnswerWithItsOwnSessionIsReturned)
{
    push("{S}|08000|SAT em operação||");
    SatAnswer a = sat.consultarSAT();
    EXPECT_EQ(a.codigo, 8000);
    EXPECT_EQ(a.numeroSessao, sat.lastSession());
    EXPECT_EQ(a.mensagem, QStringLiteral("SAT em operação"));
}

TEST_F(FakeLibrary, BusyDeviceIsAskedASecondTimeOnly)
{
    push("{S}|08098|SAT em processamento. Tente novamente.||");
    push("{S}|08000|SAT em operação||");
    EXPECT_EQ(sat.consultarSAT().codigo, 8000);
    EXPECT_EQ(count(), 2);

    push("{S}|06098|SAT em processamento. Tente novamente.||");
    push("{S}|06098|SAT em processamento. Tente novamente.||");
    push("{S}|06000|never reached||");
    EXPECT_THROW(sat.enviarDadosVenda(QStringLiteral("123456"), QStringLiteral("<CFe/>")), SatError);
    EXPECT_EQ(count(), 4);
}

TEST_F(FakeLibrary, SaleAnswerOfAnotherSessionIsAnErrorAndNotResent)
{
    push("999999|06001|Código de ativação inválido||");
    push("{S}|06001|Código de ativação inválido||");
    sat.sessionSource = [] { return 123456; };
    try {
        sat.enviarDadosVenda(QStringLiteral("1"), QStringLiteral("<CFe/>"));
        FAIL() << "no error";
    } catch (const SatError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("999999"))) << e.what();
    }
    EXPECT_EQ(count(), 1);
}

TEST_F(FakeLibrary, SessionNumbersAreNeverReused)
{
    QSet<int> seen;
    for (int i = 0; i < 50; ++i) {
        push("{S}|08000|ok||");
        SatAnswer a = sat.consultarSAT();
        EXPECT_GE(a.numeroSessao, 1);
        EXPECT_LE(a.numeroSessao, 999999);
        EXPECT_FALSE(seen.contains(a.numeroSessao));
        seen.insert(a.numeroSessao);
    }
    // A source that keeps offering a used number cannot make a repeat.
    sat.sessionSource = [] { return 4242; };
    push("{S}|08000|ok||");
    push("{S}|08000|ok||");
    sat.consultarSAT();
    EXPECT_THROW(sat.consultarSAT(), SatError);
}

TEST_F(FakeLibrary, MissingSymbolNullAnswerAndGarbageAreClearErrors)
{
    try {
        sat.atualizarSoftwareSAT(QStringLiteral("1"));
        FAIL();
    } catch (const SatError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("AtualizarSoftwareSAT"))) << e.what();
    }
    EXPECT_THROW(sat.consultarSAT(), SatError); // library answered NULL
    push("lixo sem separador");
    EXPECT_THROW(sat.consultarSAT(), SatError);
    push("{S}|06000|0000|Emitido||||||||");
    EXPECT_THROW(sat.consultarSAT(), SatError); // foreign answer
}

TEST_F(FakeLibrary, InvalidSessionToLookUpSendsNothing)
{
    for (int n : {0, -1, 1000000}) {
        EXPECT_THROW(sat.consultarNumeroSessao(QStringLiteral("1"), n), SatError);
    }
    EXPECT_EQ(count(), 0);
    push("123001|04000|Ativado corretamente||");
    SatAnswer a = sat.consultarNumeroSessao(QStringLiteral("1"), 123001);
    EXPECT_EQ(a.codigo, 4000);
    push("555555|04000|Ativado corretamente||");
    EXPECT_THROW(sat.consultarNumeroSessao(QStringLiteral("1"), 123001), SatError);
}

TEST(SatLibraryLoad, MissingOrForeignFilesAreClearErrors)
{
    SatLibrary sat;
    EXPECT_THROW(sat.consultarSAT(), SatError); // not loaded
    try {
        sat.load(QStringLiteral("/nonexistent/libsat.so"));
        FAIL();
    } catch (const SatError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("/nonexistent/libsat.so")));
    }
    QTemporaryDir dir;
    const QString notLib = dir.filePath(QStringLiteral("SAT.DLL"));
    QFile f(notLib);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MZ not an ELF");
    f.close();
    EXPECT_THROW(sat.load(notLib), SatError);
    EXPECT_FALSE(sat.loaded());
    EXPECT_THROW(sat.load(QString()), SatError);
}

} // namespace
