/*
 * Maps a company name to the switches in which its shop departs from the defaults of ShopProfile.
 * Each group of tests sets its own field independently of the others, so one name can collect
 * several differences and an unlisted name keeps the plain profile.
 */
#include "data/shop_profile.h"

#include <initializer_list>

namespace mercalo {

namespace {

// Compares whole names with case, so a name that merely begins like a listed one does not match.
bool isOneOf(const QString& empresa, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (empresa == QLatin1String(n))
            return true;
    return false;
}

} // namespace

ShopProfile shopProfileFor(const QString& empresa)
{
    ShopProfile p;
    if (empresa == QLatin1String("Pavira"))
        p.gaveta = DrawerPrinterChoice::Epson;
    else if (isOneOf(empresa, {"Tremonte", "Ostriva"}))
        p.gaveta = DrawerPrinterChoice::Daruma;
    else if (isOneOf(empresa, {"Solvana", "Orvant"}))
        p.gaveta = DrawerPrinterChoice::Bematech;

    // Chosen apart from the drawer above: a shop can have a label format and still use the
    // configured printer.
    if (isOneOf(empresa, {"Tremonte", "Tremonte II", "Tremonte III", "Solvana"}))
        p.etiquetaPesada = LabelProfile::Prefix200;
    else if (empresa == QLatin1String("Caldera"))
        p.etiquetaPesada = LabelProfile::Prefix200or201;
    else if (empresa == QLatin1String("Orvant"))
        p.etiquetaPesada = LabelProfile::Orvant;

    p.perfilSupervisor = empresa == QLatin1String("Tremonte***");
    p.imprimeRelatorioAguardar = isOneOf(empresa, {"Bercana", "Dulmaro", "Fenlora"});
    // Follows the previous switch, so a shop added to that list gets both.
    p.entregaModeloProprio = p.imprimeRelatorioAguardar;
    p.semDesconto = empresa == QLatin1String("Tremonte");
    p.semDiversos = empresa == QLatin1String("Gravela");
    p.diversosAceitaZero = empresa == QLatin1String("Quiloma");
    p.duploCliqueAtualizaLista = isOneOf(empresa, {"Bercana", "Fenlora", "Quiloma"});
    p.buscaDadosFiscais = empresa != QLatin1String("Ambrisa");
    return p;
}

} // namespace mercalo
