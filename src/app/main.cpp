// Mercalo start-up: data module, splash, data modules of the subsystems, main window.
#include "app/startup.h"
#include "mercalo_version.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

namespace {

const char* const kHelp = "Uso: mercalo [opções]\n"
                          "Vendas, caixa e ponto de venda para pequenas lojas.\n"
                          "\n"
                          "  -h, --help      mostra esta ajuda e sai\n"
                          "  -v, --version   mostra a versão e sai\n"
                          "\n"
                          "Arquivos:\n"
                          "  configurações da estação (ConfBanco.ini, ConfPDV.ini, ...):\n"
                          "      $MERCALO_HOME, senão ~/.config/mercalo\n"
                          "  dados do usuário (bk, CFe, documentos, modelos próprios em Relatorios):\n"
                          "      $MERCALO_HOME, senão ~/.local/share/mercalo\n"
                          "  modelos de relatório instalados: /usr/share/mercalo/Relatorios\n"
                          "\n"
                          "Sem ConfBanco.ini, a primeira abertura pede os dados do servidor.\n";

} // namespace

int main(int argc, char* argv[])
{
    // Answered before any window system is needed, so they work on a console.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v")) {
            std::printf("mercalo %s\n", mercalo::kVersion);
            return 0;
        }
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    return mercalo::runMercalo(app);
}
