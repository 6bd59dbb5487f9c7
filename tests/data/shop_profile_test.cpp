#include "data/session.h"
#include "data/shop_profile.h"

#include <gtest/gtest.h>

namespace mercalo {
namespace {

using D = DrawerPrinterChoice;
using L = LabelProfile;

/// The profile expected for a company name, given as the differences from the plain one.
struct ProfileCase {
    const char* empresa;
    ShopProfile expected;
};

ShopProfile with(void (*change)(ShopProfile&))
{
    ShopProfile p;
    change(p);
    return p;
}

TEST(ShopProfileTest, EachNameGetsItsRulesAndNearMissesThePlainProfile)
{
    const ProfileCase cases[] = {
        {"Pavira", with([](ShopProfile& p) { p.gaveta = D::Epson; })},
        {"Tremonte", with([](ShopProfile& p) {
             p.gaveta = D::Daruma;
             p.etiquetaPesada = L::Prefix200;
             p.semDesconto = true;
         })},
        {"Tremonte II", with([](ShopProfile& p) { p.etiquetaPesada = L::Prefix200; })},
        {"Tremonte III", with([](ShopProfile& p) { p.etiquetaPesada = L::Prefix200; })},
        {"Tremonte***", with([](ShopProfile& p) { p.perfilSupervisor = true; })},
        {"Ostriva", with([](ShopProfile& p) { p.gaveta = D::Daruma; })},
        {"Solvana", with([](ShopProfile& p) {
             p.gaveta = D::Bematech;
             p.etiquetaPesada = L::Prefix200;
         })},
        {"Orvant", with([](ShopProfile& p) {
             p.gaveta = D::Bematech;
             p.etiquetaPesada = L::Orvant;
         })},
        {"Caldera", with([](ShopProfile& p) { p.etiquetaPesada = L::Prefix200or201; })},
        {"Bercana", with([](ShopProfile& p) {
             p.imprimeRelatorioAguardar = true;
             p.entregaModeloProprio = true;
             p.duploCliqueAtualizaLista = true;
         })},
        {"Dulmaro", with([](ShopProfile& p) {
             p.imprimeRelatorioAguardar = true;
             p.entregaModeloProprio = true;
         })},
        {"Fenlora", with([](ShopProfile& p) {
             p.imprimeRelatorioAguardar = true;
             p.entregaModeloProprio = true;
             p.duploCliqueAtualizaLista = true;
         })},
        {"Quiloma", with([](ShopProfile& p) {
             p.diversosAceitaZero = true;
             p.duploCliqueAtualizaLista = true;
         })},
        {"Gravela", with([](ShopProfile& p) { p.semDiversos = true; })},
        {"Ambrisa", with([](ShopProfile& p) { p.buscaDadosFiscais = false; })},
        // Names match exactly and case-sensitively.
        {"tremonte", ShopProfile{}},
        {"TREMONTE", ShopProfile{}},
        {"Tremonte IV", ShopProfile{}},
        {"Tremonte ", ShopProfile{}},
        {" Pavira", ShopProfile{}},
        {"pavira", ShopProfile{}},
        {"Tremonte**", ShopProfile{}},
        {"ambrisa", ShopProfile{}},
        {"Bercana Ltda", ShopProfile{}},
        {"Mercearia Boa Vista", ShopProfile{}},
        {"", ShopProfile{}},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.empresa);
        const ShopProfile p = shopProfileFor(QString::fromUtf8(c.empresa));
        EXPECT_EQ(p.gaveta, c.expected.gaveta);
        EXPECT_EQ(p.etiquetaPesada, c.expected.etiquetaPesada);
        EXPECT_EQ(p.perfilSupervisor, c.expected.perfilSupervisor);
        EXPECT_EQ(p.imprimeRelatorioAguardar, c.expected.imprimeRelatorioAguardar);
        EXPECT_EQ(p.entregaModeloProprio, c.expected.entregaModeloProprio);
        EXPECT_EQ(p.semDesconto, c.expected.semDesconto);
        EXPECT_EQ(p.semDiversos, c.expected.semDiversos);
        EXPECT_EQ(p.diversosAceitaZero, c.expected.diversosAceitaZero);
        EXPECT_EQ(p.duploCliqueAtualizaLista, c.expected.duploCliqueAtualizaLista);
        EXPECT_EQ(p.buscaDadosFiscais, c.expected.buscaDadosFiscais);
        EXPECT_TRUE(p == c.expected); // no field left out above
    }
}

TEST(ShopProfileTest, TheSessionResolvesTheProfileWithTheName)
{
    Session s;
    s.setEmpresa(QStringLiteral("Tremonte***"));
    EXPECT_EQ(s.EMPRESA, "Tremonte***");
    EXPECT_TRUE(s.PERFIL.perfilSupervisor);
    s.setEmpresa(QStringLiteral("Loja Nova"));
    EXPECT_EQ(s.PERFIL, ShopProfile{});
}

} // namespace
} // namespace mercalo
