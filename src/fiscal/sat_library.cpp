/*
 * Drives a SAT device through either a library opened with dlopen or the Integrador folders, one
 * of which must be chosen with load or useIntegrador before a device call. The public device
 * methods all go through exchange, handing it their arguments twice: as named parameters for the
 * Integrador and as a closure that makes the native call. exchange admits one call at a time,
 * draws a session number, parses the reply and checks that it belongs to that session. Device
 * refusals come back as a SatAnswer, while transport, session and persistent busy problems are
 * thrown as SatError.
 */
#include "fiscal/sat_library.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <dlfcn.h>

namespace mercalo::fiscal {

namespace {

// The published signatures; Linux libraries use the C calling convention.
using FnSessao = const char* (*)(int);
using FnCodigo = const char* (*)(int, const char*);
using FnCodigoTexto = const char* (*)(int, const char*, const char*);
using FnCodigoTextoTexto = const char* (*)(int, const char*, const char*, const char*);
using FnAtivar = const char* (*)(int, int, const char*, const char*, int);
using FnCodigoInt = const char* (*)(int, const char*, int);
using FnTrocar = const char* (*)(int, const char*, int, const char*, const char*);

// The total number of tries, so there is at most one repeat.
constexpr int kAttempts = 2;

// Functions that may be repeated after a reply with the wrong session. The others are left out
// because the device may already have acted: sending EnviarDadosVenda again could register a
// second sale.
bool queryOnly(SatFunction f)
{
    switch (f) {
    case SatFunction::ConsultarSAT:
    case SatFunction::ConsultarStatusOperacional:
    case SatFunction::ConsultarNumeroSessao:
    case SatFunction::ConsultarUltimaSessaoFiscal:
        return true;
    default:
        return false;
    }
}

} // namespace

SatLibrary::~SatLibrary()
{
    unload();
}

void SatLibrary::load(const QString& path)
{
    // The old backend goes first, so a load that fails leaves the object without any backend
    // rather than with the previous one.
    unload();
    if (path.trimmed().isEmpty())
        throw SatError(QStringLiteral("Biblioteca do SAT não configurada."));
    if (!QFileInfo::exists(path))
        throw SatError(QStringLiteral("Biblioteca do SAT não encontrada: %1").arg(path));
    // Clears an older error, so that the text read after a failed dlopen belongs to this call.
    dlerror();
    // RTLD_NOW makes unresolved dependencies fail here instead of in the middle of a sale;
    // RTLD_LOCAL keeps the library's symbols from being used to resolve those of libraries loaded
    // later.
    void* h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = dlerror();
        throw SatError(QStringLiteral("Não foi possível carregar a biblioteca do SAT %1: %2")
                           .arg(path, QString::fromLocal8Bit(why ? why : "erro desconhecido")));
    }
    handle_ = h;
    path_ = path;
}

void SatLibrary::unload()
{
    // Works for either backend and may be called repeatedly. used_ is left alone, so session
    // numbers already spent are not drawn again after a reload.
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
    integrador_.reset();
    path_.clear();
}

void SatLibrary::useIntegrador(const IntegradorConfig& cfg)
{
    // Having no library handle is what keeps the two backends exclusive. The folders are not
    // checked here; integradorCall does that on each call.
    unload();
    integrador_ = cfg;
    path_ = cfg.input;
}

void* SatLibrary::symbol(SatFunction f)
{
    // Looked up on every call rather than at load time, so a library that lacks one function stays
    // usable for the rest.
    if (!handle_)
        throw SatError(QStringLiteral("ACBrSAT não foi inicializado corretamente"));
    dlerror();
    void* s = dlsym(handle_, satFunctionName(f));
    if (!s)
        throw SatError(QStringLiteral("A biblioteca do SAT %1 não tem a função %2.")
                           .arg(path_, QString::fromLatin1(satFunctionName(f))));
    return s;
}

int SatLibrary::nextSession()
{
    // Random numbers run from 100000 to 999999, while a sessionSource may return 1 to 999999. A
    // number is marked as used before the call and stays spent even if the call fails. The limit
    // of 1000 tries ends the loop when a source keeps returning invalid or used numbers.
    for (int guard = 0; guard < 1000; ++guard) {
        int n =
            sessionSource ? sessionSource() : static_cast<int>(QRandomGenerator::global()->bounded(100000, 1000000));
        if (n > 0 && n <= 999999 && !used_.contains(n)) {
            used_.insert(n);
            return n;
        }
    }
    throw SatError(QStringLiteral("Não há número de sessão livre."));
}

SatAnswer SatLibrary::exchange(SatFunction f, const SatParams& params,
                               const std::function<const char*(void*, int)>& call)
{
    // A second caller is turned away at once instead of waiting. The lock is held across the
    // repeat as well, so no other call can slip in between two tries.
    std::unique_lock lock(busy_, std::try_to_lock);
    if (!lock.owns_lock())
        throw SatError(QStringLiteral("SAT ocupado com outra sessão. Tente novamente."));
    // Resolved before a session number is drawn, so a missing function spends none.
    void* fn = integrador_ ? nullptr : symbol(f);
    for (int attempt = 1;; ++attempt) {
        // Each try needs its own number; otherwise a late reply to the first could pass for the
        // answer to the second.
        const int sessao = nextSession();
        lastSession_ = sessao;
        // Runs before the device is reached, so the session number can be noted even if the call
        // never returns.
        if (beforeCall)
            beforeCall(f, sessao);
        QString text;
        if (integrador_) {
            text = integradorCall(*integrador_, QString::fromLatin1(satFunctionName(f)), sessao, params);
        } else {
            const char* out = call(fn, sessao);
            if (!out)
                throw SatError(
                    QStringLiteral("O SAT não respondeu a %1.").arg(QString::fromLatin1(satFunctionName(f))));
            // Copies the text at once, as the buffer belongs to the library and is not freed here.
            text = QString::fromUtf8(out);
        }
        // Logged before parsing, so garbled replies show up too. Only the function name, session
        // and the first 200 characters of the answer are written, not the parameters.
        if (onLog)
            onLog(QStringLiteral("%1(%2) -> %3")
                      .arg(QString::fromLatin1(satFunctionName(f)))
                      .arg(sessao)
                      .arg(text.left(200)));
        SatAnswer a = parseSatAnswer(f, text);
        if (a.numeroSessao != sessao) {
            // A stored answer of another session is fine only when that session was asked for.
            if (f == SatFunction::ConsultarNumeroSessao || f == SatFunction::ConsultarUltimaSessaoFiscal) {
                // Asking in session 654321 about sale 123456 may return "123456|06000|...": family
                // 6 differs from 11, so it is a stored answer and is passed on. A reply in the
                // query's own family must carry the query's own session and goes on to the
                // mismatch handling.
                if (a.family() != static_cast<int>(f))
                    return a;
            }
            if (queryOnly(f) && attempt < kAttempts)
                continue;
            throw SatError(QStringLiteral("Resposta do SAT com sessão %1 diferente da enviada %2 em %3.")
                               .arg(a.numeroSessao)
                               .arg(sessao)
                               .arg(QString::fromLatin1(satFunctionName(f))));
        }
        // Busy is a code ending in 098, such as 06098. Unlike a session mismatch, it is repeated
        // for every function, and without a pause; a second busy answer is thrown.
        if (a.busy() && attempt < kAttempts)
            continue;
        if (a.busy())
            throw SatError(QStringLiteral("SAT em processamento. Tente novamente. (%1)").arg(a.resumo()));
        return a;
    }
}

SatAnswer SatLibrary::ativarSAT(int subComando, const QString& codigoAtivacao, const QString& cnpj, int cUF)
{
    // The byte arrays must live in this scope, not inside the closure's expression, because the
    // library gets bare pointers into them and exchange may run the closure twice. The other
    // methods follow the same pattern.
    const QByteArray c = codigoAtivacao.toUtf8(), d = cnpj.toUtf8();
    return exchange(SatFunction::AtivarSAT,
                    {{"subComando", QString::number(subComando)},
                     {"codigoDeAtivacao", codigoAtivacao},
                     {"CNPJ", cnpj},
                     {"cUF", QString::number(cUF)}},
                    [&](void* fn, int s) {
                        // dlsym returns an untyped pointer, so the compiler cannot check this
                        // cast: the type and argument order must match the library's function
                        // exactly.
                        return reinterpret_cast<FnAtivar>(fn)(s, subComando, c.constData(), d.constData(), cUF);
                    });
}

SatAnswer SatLibrary::comunicarCertificadoICPBRASIL(const QString& codigoAtivacao, const QString& certificado)
{
    const QByteArray c = codigoAtivacao.toUtf8(), d = certificado.toUtf8();
    return exchange(SatFunction::ComunicarCertificadoICPBRASIL,
                    {{"codigoDeAtivacao", codigoAtivacao}, {"certificado", certificado}}, [&](void* fn, int s) {
                        return reinterpret_cast<FnCodigoTexto>(fn)(s, c.constData(), d.constData());
                    });
}

SatAnswer SatLibrary::enviarDadosVenda(const QString& codigoAtivacao, const QString& dadosVenda)
{
    const QByteArray c = codigoAtivacao.toUtf8(), d = dadosVenda.toUtf8();
    // If this throws because of the session, the outcome of the sale is unknown;
    // consultarNumeroSessao can ask for the stored answer of the session that was sent.
    return exchange(
        SatFunction::EnviarDadosVenda, {{"codigoDeAtivacao", codigoAtivacao}, {"dadosVenda", dadosVenda}},
        [&](void* fn, int s) { return reinterpret_cast<FnCodigoTexto>(fn)(s, c.constData(), d.constData()); });
}

SatAnswer SatLibrary::cancelarUltimaVenda(const QString& codigoAtivacao, const QString& chave,
                                          const QString& dadosCancelamento)
{
    const QByteArray c = codigoAtivacao.toUtf8(), k = chave.toUtf8(), d = dadosCancelamento.toUtf8();
    // Key and cancellation data are both plain strings, so swapping them would compile unnoticed
    // in the closure as well as in the list.
    return exchange(SatFunction::CancelarUltimaVenda,
                    {{"codigoDeAtivacao", codigoAtivacao}, {"chave", chave}, {"dadosCancelamento", dadosCancelamento}},
                    [&](void* fn, int s) {
                        return reinterpret_cast<FnCodigoTextoTexto>(fn)(s, c.constData(), k.constData(), d.constData());
                    });
}

SatAnswer SatLibrary::consultarSAT()
{
    // Takes no activation code; the empty list still reaches the Integrador with numeroSessao,
    // which integradorCall adds.
    return exchange(SatFunction::ConsultarSAT, {}, [&](void* fn, int s) { return reinterpret_cast<FnSessao>(fn)(s); });
}

SatAnswer SatLibrary::testeFimAFim(const QString& codigoAtivacao, const QString& dadosVenda)
{
    const QByteArray c = codigoAtivacao.toUtf8(), d = dadosVenda.toUtf8();
    // Not in queryOnly, so a reply with the wrong session is thrown at once and the test is not
    // sent again.
    return exchange(
        SatFunction::TesteFimAFim, {{"codigoDeAtivacao", codigoAtivacao}, {"dadosVenda", dadosVenda}},
        [&](void* fn, int s) { return reinterpret_cast<FnCodigoTexto>(fn)(s, c.constData(), d.constData()); });
}

// Defines a method whose native function takes just the session and the activation code. A
// function with further arguments must not use it, since the FnCodigo cast would hide the
// difference.
#define MERCALO_SAT_CODIGO_ONLY(method, fnEnum)                                                                        \
    SatAnswer SatLibrary::method(const QString& codigoAtivacao)                                                        \
    {                                                                                                                  \
        const QByteArray c = codigoAtivacao.toUtf8();                                                                  \
        return exchange(SatFunction::fnEnum, {{"codigoDeAtivacao", codigoAtivacao}},                                   \
                        [&](void* fn, int s) { return reinterpret_cast<FnCodigo>(fn)(s, c.constData()); });            \
    }

// Among these, the status and last-session queries can be repeated after a session mismatch; the
// update, log and lock functions cannot.
MERCALO_SAT_CODIGO_ONLY(consultarStatusOperacional, ConsultarStatusOperacional)
MERCALO_SAT_CODIGO_ONLY(atualizarSoftwareSAT, AtualizarSoftwareSAT)
MERCALO_SAT_CODIGO_ONLY(extrairLogs, ExtrairLogs)
MERCALO_SAT_CODIGO_ONLY(bloquearSAT, BloquearSAT)
MERCALO_SAT_CODIGO_ONLY(desbloquearSAT, DesbloquearSAT)
MERCALO_SAT_CODIGO_ONLY(consultarUltimaSessaoFiscal, ConsultarUltimaSessaoFiscal)
#undef MERCALO_SAT_CODIGO_ONLY

SatAnswer SatLibrary::consultarNumeroSessao(const QString& codigoAtivacao, int sessao)
{
    // The same range that nextSession allows. Here sessao is the session being asked about, while
    // the closure's s is the new number of the query itself.
    if (sessao < 1 || sessao > 999999)
        throw SatError(QStringLiteral("Numero de sessão informado é inválido"));
    const QByteArray c = codigoAtivacao.toUtf8();
    SatAnswer a =
        exchange(SatFunction::ConsultarNumeroSessao,
                 {{"codigoDeAtivacao", codigoAtivacao}, {"cNumeroDeSessao", QString::number(sessao)}},
                 [&](void* fn, int s) { return reinterpret_cast<FnCodigoInt>(fn)(s, c.constData(), sessao); });
    // exchange lets a stored answer of any session through, so the match with the requested one is
    // made here: asking for 123456 and getting "222222|06000|..." is an error. Family 11 replies
    // carry the query's own session and were checked before.
    if (a.family() != static_cast<int>(SatFunction::ConsultarNumeroSessao) && a.numeroSessao != sessao)
        throw SatError(QStringLiteral("Resposta do SAT com sessão %1 diferente da consultada %2.")
                           .arg(a.numeroSessao)
                           .arg(sessao));
    return a;
}

SatAnswer SatLibrary::configurarInterfaceDeRede(const QString& codigoAtivacao, const QString& dadosConfiguracao)
{
    const QByteArray c = codigoAtivacao.toUtf8(), d = dadosConfiguracao.toUtf8();
    return exchange(
        SatFunction::ConfigurarInterfaceDeRede,
        {{"codigoDeAtivacao", codigoAtivacao}, {"dadosConfiguracao", dadosConfiguracao}},
        [&](void* fn, int s) { return reinterpret_cast<FnCodigoTexto>(fn)(s, c.constData(), d.constData()); });
}

SatAnswer SatLibrary::associarAssinatura(const QString& codigoAtivacao, const QString& cnpjValue,
                                         const QString& assinatura)
{
    const QByteArray c = codigoAtivacao.toUtf8(), v = cnpjValue.toUtf8(), a = assinatura.toUtf8();
    return exchange(SatFunction::AssociarAssinatura,
                    {{"codigoDeAtivacao", codigoAtivacao}, {"CNPJvalue", cnpjValue}, {"assinaturaCNPJs", assinatura}},
                    [&](void* fn, int s) {
                        return reinterpret_cast<FnCodigoTextoTexto>(fn)(s, c.constData(), v.constData(), a.constData());
                    });
}

SatAnswer SatLibrary::trocarCodigoDeAtivacao(const QString& codigoAtivacao, int opcao, const QString& novo,
                                             const QString& confirmacao)
{
    const QByteArray c = codigoAtivacao.toUtf8(), n = novo.toUtf8(), k = confirmacao.toUtf8();
    // The new code and its confirmation are passed on as given, without being compared here. In
    // the native call opcao stands between the current code and the new one.
    return exchange(SatFunction::TrocarCodigoDeAtivacao,
                    {{"codigoDeAtivacao", codigoAtivacao},
                     {"opcao", QString::number(opcao)},
                     {"novoCodigo", novo},
                     {"confNovoCodigo", confirmacao}},
                    [&](void* fn, int s) {
                        return reinterpret_cast<FnTrocar>(fn)(s, c.constData(), opcao, n.constData(), k.constData());
                    });
}

} // namespace mercalo::fiscal
