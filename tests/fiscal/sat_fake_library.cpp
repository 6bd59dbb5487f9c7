// A maker library stand-in: each published function answers the next scripted
// text, with "{S}" replaced by the session it was called with. It records the
// calls so tests can tell what reached the device. AtualizarSoftwareSAT is left
// out on purpose (missing symbol).
#include <cstring>
#include <deque>
#include <string>

namespace {
std::deque<std::string> g_answers;
std::string g_last;
std::string g_calls;
int g_count = 0;

const char* answer(const char* name, int sessao)
{
    ++g_count;
    g_calls += name;
    g_calls += ";";
    if (g_answers.empty())
        return nullptr;
    std::string a = g_answers.front();
    g_answers.pop_front();
    const std::string s = std::to_string(sessao);
    for (auto p = a.find("{S}"); p != std::string::npos; p = a.find("{S}"))
        a.replace(p, 3, s);
    g_last = a;
    return g_last.c_str();
}
} // namespace

extern "C" {
__attribute__((visibility("default"))) void fake_push_answer(const char* a)
{
    g_answers.emplace_back(a);
}
__attribute__((visibility("default"))) void fake_reset()
{
    g_answers.clear();
    g_calls.clear();
    g_count = 0;
}
__attribute__((visibility("default"))) int fake_call_count()
{
    return g_count;
}
__attribute__((visibility("default"))) const char* fake_calls()
{
    return g_calls.c_str();
}

__attribute__((visibility("default"))) const char* AtivarSAT(int s, int, const char*, const char*, int)
{
    return answer("AtivarSAT", s);
}
__attribute__((visibility("default"))) const char* EnviarDadosVenda(int s, const char*, const char*)
{
    return answer("EnviarDadosVenda", s);
}
__attribute__((visibility("default"))) const char* CancelarUltimaVenda(int s, const char*, const char*, const char*)
{
    return answer("CancelarUltimaVenda", s);
}
__attribute__((visibility("default"))) const char* ConsultarSAT(int s)
{
    return answer("ConsultarSAT", s);
}
__attribute__((visibility("default"))) const char* ConsultarStatusOperacional(int s, const char*)
{
    return answer("ConsultarStatusOperacional", s);
}
__attribute__((visibility("default"))) const char* ConsultarNumeroSessao(int s, const char*, int)
{
    return answer("ConsultarNumeroSessao", s);
}
__attribute__((visibility("default"))) const char* TrocarCodigoDeAtivacao(int s, const char*, int, const char*,
                                                                          const char*)
{
    return answer("TrocarCodigoDeAtivacao", s);
}
}
