#pragma once
// The maker's SAT library, loaded with dlopen from a configured path and called
// through its published C functions. One call at a time; every call gets a
// fresh session number and the answer must echo it.
#include "fiscal/sat_answer.h"
#include "fiscal/sat_integrador.h"

#include <optional>

#include <QSet>
#include <QString>

#include <functional>
#include <mutex>

namespace mercalo::fiscal {

class SatLibrary {
public:
    SatLibrary() = default;
    ~SatLibrary();
    SatLibrary(const SatLibrary&) = delete;
    SatLibrary& operator=(const SatLibrary&) = delete;

    /// Loads the library. Throws SatError naming the path and the loader's reason.
    void load(const QString& path);
    void unload();
    /// Talks to the MF-e through the Integrador folders instead of a library.
    void useIntegrador(const IntegradorConfig& cfg);
    bool loaded() const { return handle_ != nullptr || integrador_.has_value(); }
    QString path() const { return path_; }

    /// Session number of the last call (0 before the first).
    int lastSession() const { return lastSession_; }
    /// Called with every raw exchange ("EnviarDadosVenda(123456) -> ...") for the log.
    std::function<void(const QString&)> onLog;
    /// Session numbers come from here when set (tests); otherwise random, never repeated.
    std::function<int()> sessionSource;
    /// Called with each session number just before the device gets it, so the
    /// caller can record what it is about to send; an exception stops the call.
    std::function<void(SatFunction, int)> beforeCall;

    SatAnswer ativarSAT(int subComando, const QString& codigoAtivacao, const QString& cnpj, int cUF);
    SatAnswer comunicarCertificadoICPBRASIL(const QString& codigoAtivacao, const QString& certificado);
    SatAnswer enviarDadosVenda(const QString& codigoAtivacao, const QString& dadosVenda);
    SatAnswer cancelarUltimaVenda(const QString& codigoAtivacao, const QString& chave,
                                  const QString& dadosCancelamento);
    SatAnswer consultarSAT();
    SatAnswer testeFimAFim(const QString& codigoAtivacao, const QString& dadosVenda);
    SatAnswer consultarStatusOperacional(const QString& codigoAtivacao);
    SatAnswer consultarNumeroSessao(const QString& codigoAtivacao, int sessao);
    SatAnswer configurarInterfaceDeRede(const QString& codigoAtivacao, const QString& dadosConfiguracao);
    SatAnswer associarAssinatura(const QString& codigoAtivacao, const QString& cnpjValue, const QString& assinatura);
    SatAnswer atualizarSoftwareSAT(const QString& codigoAtivacao);
    SatAnswer extrairLogs(const QString& codigoAtivacao);
    SatAnswer bloquearSAT(const QString& codigoAtivacao);
    SatAnswer desbloquearSAT(const QString& codigoAtivacao);
    SatAnswer trocarCodigoDeAtivacao(const QString& codigoAtivacao, int opcao, const QString& novo,
                                     const QString& confirmacao);
    SatAnswer consultarUltimaSessaoFiscal(const QString& codigoAtivacao);

private:
    void* symbol(SatFunction f);
    int nextSession();
    // Runs `call` with a fresh session number, checks the answer, and tries a
    // second time when the device says it is busy (nothing was done then).
    SatAnswer exchange(SatFunction f, const SatParams& params, const std::function<const char*(void*, int)>& call);

    void* handle_ = nullptr;
    std::optional<IntegradorConfig> integrador_;
    QString path_;
    int lastSession_ = 0;
    QSet<int> used_;
    std::mutex busy_;
};

} // namespace mercalo::fiscal
