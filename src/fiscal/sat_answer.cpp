/*
 * Turns the pipe-separated text of a SAT device into a SatAnswer, or throws SatError when the text
 * cannot be the answer to the function that was called. parseSatAnswer checks the field count, the
 * session number, the result code and the code's family in that order, then fillLayout maps
 * positions to named fields by family, success and count. A refusal by the device is a normal
 * return value; an exception means that the text itself was not acceptable.
 */
#include "fiscal/sat_answer.h"

#include <QByteArray>
#include <QRegularExpression>

namespace mercalo::fiscal {

// SatLibrary uses these names as dlsym symbols and as method names in Integrador requests, so the
// spelling must stay exact. The switch has no default, which lets the compiler warn about an enum
// value without a name.
const char* satFunctionName(SatFunction f)
{
    switch (f) {
    case SatFunction::AtivarSAT:
        return "AtivarSAT";
    case SatFunction::ComunicarCertificadoICPBRASIL:
        return "ComunicarCertificadoICPBRASIL";
    case SatFunction::EnviarDadosVenda:
        return "EnviarDadosVenda";
    case SatFunction::CancelarUltimaVenda:
        return "CancelarUltimaVenda";
    case SatFunction::ConsultarSAT:
        return "ConsultarSAT";
    case SatFunction::TesteFimAFim:
        return "TesteFimAFim";
    case SatFunction::ConsultarStatusOperacional:
        return "ConsultarStatusOperacional";
    case SatFunction::ConsultarNumeroSessao:
        return "ConsultarNumeroSessao";
    case SatFunction::ConfigurarInterfaceDeRede:
        return "ConfigurarInterfaceDeRede";
    case SatFunction::AssociarAssinatura:
        return "AssociarAssinatura";
    case SatFunction::AtualizarSoftwareSAT:
        return "AtualizarSoftwareSAT";
    case SatFunction::ExtrairLogs:
        return "ExtrairLogs";
    case SatFunction::BloquearSAT:
        return "BloquearSAT";
    case SatFunction::DesbloquearSAT:
        return "DesbloquearSAT";
    case SatFunction::TrocarCodigoDeAtivacao:
        return "TrocarCodigoDeAtivacao";
    case SatFunction::ConsultarUltimaSessaoFiscal:
        return "ConsultarUltimaSessaoFiscal";
    }
    return "?";
}

QString SatAnswer::arquivoTexto() const
{
    if (arquivoBase64.isEmpty())
        return {};
    // toLatin1 turns characters outside Latin-1 into '?', which is not a base64 character, so the
    // strict option rejects them too instead of skipping them and returning altered text.
    auto decoded =
        QByteArray::fromBase64Encoding(arquivoBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return QString::fromUtf8(*decoded);
}

QString SatAnswer::resumo() const
{
    // The message is filled in last, so a percent sign and digit inside it are not taken for a
    // placeholder.
    return QStringLiteral("%1 - %2").arg(codigo, 5, 10, QLatin1Char('0')).arg(mensagem);
}

namespace {

bool allDigits(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!c.isDigit())
            return false;
    return true;
}

[[noreturn]] void garbled(SatFunction f, const QString& why, const QString& text)
{
    QString shown = text.left(80);
    if (text.size() > 80)
        shown += QStringLiteral("...");
    throw SatError(QStringLiteral("Resposta inválida do SAT em %1 (%2): \"%3\"")
                       .arg(QString::fromLatin1(satFunctionName(f)), why, shown));
}

// Field layout of a family's answer given its code and field count; false when
// the count does not fit.
bool fillLayout(SatAnswer& a, int n)
{
    // The count must be checked before each layout reads its positions: standard(from) touches
    // from to from + 2, so standard(2) needs five fields and standard(3) needs six.
    const QStringList& c = a.campos;
    auto standard = [&](int from) {
        a.mensagem = c[from];
        a.cod = c[from + 1];
        a.mensagemSEFAZ = c[from + 2];
    };
    const int fam = a.family();
    const bool ok = a.success();
    if ((fam == 6 || fam == 7) && ok) {
        if (n != 12)
            return false;
        a.cccc = c[2];
        standard(3);
        a.arquivoBase64 = c[6];
        a.timeStamp = c[7];
        a.chaveConsulta = c[8];
        a.valorTotalCFe = c[9];
        a.cpfCnpjValue = c[10];
        a.assinaturaQRCODE = c[11];
        return true;
    }
    if (fam == 6 || fam == 7) {
        // Refusals come with or without the validation code.
        if (n == 6 && allDigits(c[2]) && c[2].size() == 4) {
            a.cccc = c[2];
            standard(3);
            return true;
        }
        if (n != 5)
            return false;
        standard(2);
        return true;
    }
    if (fam == 9 && ok) {
        if (n != 9)
            return false;
        standard(2);
        a.arquivoBase64 = c[5];
        a.timeStamp = c[6];
        a.numDocFiscal = c[7];
        a.chaveConsulta = c[8];
        return true;
    }
    if (fam == 10 && ok) {
        if (n != 28)
            return false;
        standard(2);
        // Fields 5 to 27 are the 23 status values. What is removed is a backslash followed by the
        // letter n, not a real line break; the second trim takes off blanks that this leaves at
        // the ends.
        for (int i = 5; i < 28; ++i)
            a.status << c[i].trimmed().remove(QStringLiteral("\\n")).trimmed();
        return true;
    }
    // With any other count these codes fall through to the five-field rule below, so a 04000
    // without a file is still accepted.
    if ((fam == 15 || fam == 4) && ok && n == 6) {
        standard(2);
        a.arquivoBase64 = c[5];
        return true;
    }
    if (fam == 13 && n == 6 && allDigits(c[2]) && c[2].size() == 4) {
        a.cccc = c[2];
        standard(3);
        return true;
    }
    if (n != 5)
        return false;
    standard(2);
    return true;
}

} // namespace

SatAnswer parseSatAnswer(SatFunction f, const QString& text)
{
    QString t = text;
    // Only line ends and NULs are stripped, not blanks or pipes, because trailing empty fields
    // count towards the layout.
    while (t.endsWith(QLatin1Char('\n')) || t.endsWith(QLatin1Char('\r')) || t.endsWith(QLatin1Char('\0')))
        t.chop(1);
    if (t.isEmpty())
        garbled(f, QStringLiteral("resposta vazia"), text);
    SatAnswer a;
    a.raw = t;
    a.campos = t.split(QLatin1Char('|'));
    if (a.campos.size() < 5)
        garbled(f, QStringLiteral("campos insuficientes"), t);
    const QString sessao = a.campos[0].trimmed();
    const QString codigo = a.campos[1].trimmed();
    if (!allDigits(sessao) || sessao.size() > 6)
        garbled(f, QStringLiteral("número de sessão ilegível"), t);
    if (!allDigits(codigo) || codigo.size() != 5)
        garbled(f, QStringLiteral("código de retorno ilegível"), t);
    a.numeroSessao = sessao.toInt();
    a.codigo = codigo.toInt();

    const int fam = a.family();
    const int own = static_cast<int>(f);
    // 06000 gives family 6000 / 1000 = 6 and passes for EnviarDadosVenda, while 07000 is refused
    // there. The two session queries replace this test because they may return another function's
    // stored answer.
    bool familyOk = fam == own;
    if (f == SatFunction::ConsultarNumeroSessao)
        familyOk = fam >= 4 && fam <= 19;
    if (f == SatFunction::ConsultarUltimaSessaoFiscal)
        familyOk = fam == 6 || fam == 7 || fam == 19;
    if (!familyOk)
        garbled(f, QStringLiteral("código %1 de outra função").arg(codigo), t);
    // fillLayout reads family() and success(), so codigo must already be set at this point.
    if (!fillLayout(a, static_cast<int>(a.campos.size())))
        garbled(f, QStringLiteral("%1 campos inesperados para o código %2").arg(a.campos.size()).arg(codigo), t);
    return a;
}

} // namespace mercalo::fiscal
