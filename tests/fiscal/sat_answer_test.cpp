/*
 * Checks how parseSatAnswer turns the pipe-separated text of a SAT device into a SatAnswer, and
 * when it throws SatError instead. The parameterised tests take one folder of sample files per
 * device function and run its success, failure and invalid lines through the parser. The remaining
 * tests look at single answers: the fields of a sale, the status list, the decoded logs, malformed
 * text and the two session lookups. The function passed in matters as much as the text, since the
 * same sale answer is accepted for one function and refused for another.
 */
#include "fiscal/sat_answer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

using namespace mercalo::fiscal;

namespace {

// Blank lines are dropped but the others are returned untrimmed, so any padding reaches the
// parser. A file that cannot be opened records a failure without stopping the test, and the list
// comes back empty.
QStringList lines(const QString& folder, const QString& kind)
{
    // SAT_TEST_DATA has to be a string literal, because it is joined to the path at compile time.
    QFile f(QStringLiteral(SAT_TEST_DATA "/%1/respostas-%2.txt").arg(folder, kind));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    QStringList out;
    for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            out << l;
    return out;
}

// The name serves twice, as the sample folder and as the suffix of the test name, so it must be
// unique and hold only letters, digits or underscores.
struct Folder {
    const char* name;
    SatFunction f;
};

const Folder kFolders[] = {
    {"associarassinatura", SatFunction::AssociarAssinatura},
    {"ativarsat", SatFunction::AtivarSAT},
    {"atualizarsoftwaresat", SatFunction::AtualizarSoftwareSAT},
    {"bloquearsat", SatFunction::BloquearSAT},
    {"cancelarultimavenda", SatFunction::CancelarUltimaVenda},
    {"comunicarcertificadoicpbrasil", SatFunction::ComunicarCertificadoICPBRASIL},
    {"configurarinterfacederede", SatFunction::ConfigurarInterfaceDeRede},
    {"consultarnumerosessao", SatFunction::ConsultarNumeroSessao},
    {"consultarstatusoperacional", SatFunction::ConsultarStatusOperacional},
    {"consultarultimasessaofiscal", SatFunction::ConsultarUltimaSessaoFiscal},
    {"desbloquearsat", SatFunction::DesbloquearSAT},
    {"enviardadosvenda", SatFunction::EnviarDadosVenda},
    {"extrairlogs", SatFunction::ExtrairLogs},
    {"testefimafim", SatFunction::TesteFimAFim},
    {"trocarcodigodeativacao", SatFunction::TrocarCodigoDeAtivacao},
};

class SampleAnswers : public testing::TestWithParam<Folder> {};

TEST_P(SampleAnswers, SuccessAnswersParseWithTheirSessionAndCode)
{
    const Folder p = GetParam();
    for (const QString& l : lines(QString::fromLatin1(p.name), QStringLiteral("de-sucesso"))) {
        SCOPED_TRACE(l.left(60).toStdString());
        // The expected values come from a plain split of the same line. toInt drops leading zeros,
        // so "06000" is compared as 6000.
        const QStringList raw = l.split(QLatin1Char('|'));
        SatAnswer a = parseSatAnswer(p.f, l);
        EXPECT_EQ(a.numeroSessao, raw[0].toInt());
        EXPECT_EQ(a.codigo, raw[1].toInt());
        EXPECT_TRUE(a.success());
        // Only checked for being present, since the message is not in the same field for every
        // function: a sale answer has its cccc code ahead of it.
        EXPECT_FALSE(a.mensagem.isEmpty());
    }
}

TEST_P(SampleAnswers, FailureAnswersKeepTheDeviceCodeAndMessage)
{
    const Folder p = GetParam();
    for (const QString& l : lines(QString::fromLatin1(p.name), QStringLiteral("de-falha"))) {
        SCOPED_TRACE(l.toStdString());
        const QStringList raw = l.split(QLatin1Char('|'));
        SatAnswer a = parseSatAnswer(p.f, l);
        EXPECT_EQ(a.numeroSessao, raw[0].toInt());
        EXPECT_EQ(a.codigo, raw[1].toInt());
        EXPECT_EQ(a.mensagem, raw[2]);
        EXPECT_FALSE(a.success());
        // The numeric values of SatFunction are the code families themselves, so renumbering the
        // enum would break this match.
        EXPECT_EQ(a.family(), static_cast<int>(p.f));
    }
}

TEST_P(SampleAnswers, InvalidAnswersAreRefusedWithoutCrashing)
{
    const Folder p = GetParam();
    const QStringList bad = lines(QString::fromLatin1(p.name), QStringLiteral("invalidas"));
    // Without this, an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE(bad.isEmpty());
    for (const QString& l : bad) {
        SCOPED_TRACE(l.toStdString());
        EXPECT_THROW(parseSatAnswer(p.f, l), SatError);
    }
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, SampleAnswers, testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SatAnswer, SaleAnswerCarriesTheSignedDocumentAndItsKeys)
{
    // The values below belong to the first line of the sample file, so the order of its lines
    // matters.
    const QString l = lines(QStringLiteral("enviardadosvenda"), QStringLiteral("de-sucesso")).first();
    SatAnswer a = parseSatAnswer(SatFunction::EnviarDadosVenda, l);
    EXPECT_EQ(a.codigo, 6000);
    EXPECT_EQ(a.cccc, QStringLiteral("0000"));
    // "CFe" followed by 44 digits, 47 characters in all; the prefix is kept as part of the key.
    EXPECT_EQ(a.chaveConsulta, QStringLiteral("CFe35150708723218000186599000040190000215133408"));
    EXPECT_EQ(a.timeStamp, QStringLiteral("20150718154423"));
    EXPECT_EQ(a.valorTotalCFe, QStringLiteral("2.00"));
    const QString xml = a.arquivoTexto();
    EXPECT_TRUE(xml.contains(QStringLiteral("<CFe>")));
    // Ties the separate key field to the decoded document: both must speak of the same sale.
    EXPECT_TRUE(xml.contains(a.chaveConsulta));
    EXPECT_EQ(a.assinaturaQRCODE.size(), 344);
}

TEST(SatAnswer, OperationalStatusFieldsAreTrimmedOfPadding)
{
    const QStringList ls = lines(QStringLiteral("consultarstatusoperacional"), QStringLiteral("de-sucesso"));
    SatAnswer a = parseSatAnswer(SatFunction::ConsultarStatusOperacional, ls.at(1));
    // Stops here on a wrong count, because the indexes below would otherwise run past the end of
    // the list.
    ASSERT_EQ(a.status.size(), 23);
    EXPECT_EQ(a.status[0], QStringLiteral("900003522"));
    EXPECT_EQ(a.status[1], QStringLiteral("static"));
    EXPECT_EQ(a.status[8], QStringLiteral("CONECTADO"));
}

TEST(SatAnswer, LogsDecodeToTimestampedLines)
{
    const QString l = lines(QStringLiteral("extrairlogs"), QStringLiteral("de-sucesso")).first();
    SatAnswer a = parseSatAnswer(SatFunction::ExtrairLogs, l);
    EXPECT_TRUE(a.arquivoTexto().startsWith(QStringLiteral("20190620125201|SAT-SEFAZ|erro|")));
}

TEST(SatAnswer, ForeignOrMalformedAnswersAreErrors)
{
    const QString venda = lines(QStringLiteral("enviardadosvenda"), QStringLiteral("de-sucesso")).first();
    // The literal cases cover a sale success with no document, empty text, a letter in the session
    // number, a four-digit code, a seven-digit session number, an answer one separator short, and
    // a status answer with 3 values where a full one has 23.
    struct Case {
        SatFunction f;
        QString text;
    } cases[] = {
        {SatFunction::ConsultarSAT, venda}, // another function's answer
        {SatFunction::CancelarUltimaVenda, venda},
        {SatFunction::EnviarDadosVenda, QStringLiteral("123456|06000|0000|ok||")}, // success without its document
        {SatFunction::ConsultarSAT, QStringLiteral("")},
        {SatFunction::ConsultarSAT, QStringLiteral("12a456|08000|ok||")},
        {SatFunction::ConsultarSAT, QStringLiteral("123456|8000|ok||")},
        {SatFunction::ConsultarSAT, QStringLiteral("1234567|08000|ok||")},
        {SatFunction::ConsultarSAT, QStringLiteral("123456|08000|ok|")},
        {SatFunction::ConsultarStatusOperacional, QStringLiteral("123456|10000|ok|||1|2|3")},
    };
    for (const auto& c : cases) {
        // A sale answer carries a whole document, so the trace shows just its first 60 characters.
        SCOPED_TRACE(c.text.left(60).toStdString());
        EXPECT_THROW(parseSatAnswer(c.f, c.text), SatError);
    }
}

TEST(SatAnswer, SessionLookupAcceptsTheAnswerOfWhateverRanInThatSession)
{
    const QString venda = lines(QStringLiteral("enviardadosvenda"), QStringLiteral("de-sucesso")).first();
    // The same text is refused for CancelarUltimaVenda above. A lookup has no answer format of its
    // own to insist on, so the sale is parsed as a sale, key included.
    SatAnswer a = parseSatAnswer(SatFunction::ConsultarNumeroSessao, venda);
    EXPECT_EQ(a.codigo, 6000);
    EXPECT_EQ(a.chaveConsulta.size(), 47);
    SatAnswer b = parseSatAnswer(SatFunction::ConsultarUltimaSessaoFiscal, venda);
    EXPECT_EQ(b.codigo, 6000);
    EXPECT_THROW(parseSatAnswer(SatFunction::ConsultarUltimaSessaoFiscal, QStringLiteral("1|08000|x||")), SatError);
}

// A session may have run any function from activation (04xxx) to the last-fiscal-session
// query (19xxx); the lookup reads each answer, and only those.
TEST(SatAnswer, SessionLookupTakesTheFamiliesFromActivationToTheLastFiscalSession)
{
    // The first five rows sit on or next to the limits: 04001 and 19001 are accepted, 03000 and
    // 20000 are refused. The last row shows that ConsultarUltimaSessaoFiscal takes fewer families,
    // since 11000 lies within those limits and is still refused.
    const struct {
        SatFunction f;
        const char* text;
        int codigo; // 0: refused as another function's answer
    } cases[] = {
        {SatFunction::ConsultarNumeroSessao, "123456|19001|Código de ativação inválido||", 19001},
        {SatFunction::ConsultarNumeroSessao, "123456|19000|Consulta realizada||", 19000},
        {SatFunction::ConsultarNumeroSessao, "123456|04001|Erro na criação do certificado||", 4001},
        {SatFunction::ConsultarNumeroSessao, "123456|03000|x||", 0},
        {SatFunction::ConsultarNumeroSessao, "123456|20000|x||", 0},
        {SatFunction::ConsultarUltimaSessaoFiscal, "123456|19001|Código de ativação inválido||", 19001},
        {SatFunction::ConsultarUltimaSessaoFiscal, "123456|11000|x||", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The messages hold accented letters, so the bytes must be read as UTF-8 for the
        // comparison of mensagem to hold.
        const QString text = QString::fromUtf8(c.text);
        if (c.codigo == 0) {
            EXPECT_THROW(parseSatAnswer(c.f, text), SatError);
            // A refused answer leaves no SatAnswer to inspect.
            continue;
        }
        const SatAnswer a = parseSatAnswer(c.f, text);
        EXPECT_EQ(a.numeroSessao, 123456);
        EXPECT_EQ(a.codigo, c.codigo);
        EXPECT_EQ(a.mensagem, text.split(QLatin1Char('|'))[2]);
    }
}

TEST(SatAnswer, RefusalWithValidationCodeKeepsIt)
{
    // Here the third field is the validation code 1004 and the message moves to the fourth,
    // whereas in the failure samples the message is the third field. The parser has to tell the
    // two layouts apart.
    SatAnswer a =
        parseSatAnswer(SatFunction::EnviarDadosVenda, QStringLiteral("123456|06010|1004|Código de Layout inválido||"));
    EXPECT_EQ(a.codigo, 6010);
    EXPECT_EQ(a.cccc, QStringLiteral("1004"));
    EXPECT_EQ(a.mensagem, QStringLiteral("Código de Layout inválido"));
    EXPECT_FALSE(a.success());
}

} // namespace
