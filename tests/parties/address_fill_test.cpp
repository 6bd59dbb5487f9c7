/*
 * Checks how enderecoDoCep turns a list of looked-up addresses into the fields of a form. The flag
 * in the second argument decides whether the complement is joined to the street or kept in its own
 * field, and the third argument is the postal code to fall back on.
 */
#include "parties/address_fill.h"

#include <gtest/gtest.h>

using namespace mercalo;

namespace {

// The city is built from the district, so "B" gives "Cidade B" and a check on the city also tells
// which address was taken.
CepEndereco addr(QString tipo, QString rua, QString complemento, QString bairro, QString cep = "01001-000")
{
    return CepEndereco{cep, tipo, rua, complemento, bairro, "Cidade " + bairro, "SP"};
}

TEST(EnderecoDoCep, LastAddressWinsAndComplementGoesWhereTheScreenWants)
{
    const QList<CepEndereco> dois{addr("Rua", "Um", "", "A", "11111-111"),
                                  addr("Avenida", "Dois", "bloco B", "B", "22222-222")};
    const EnderecoPreenchido cli = enderecoDoCep(dois, false, "99999-999");
    EXPECT_EQ(cli.cep, "22222-222");
    EXPECT_EQ(cli.endereco, "Avenida Dois bloco B");
    EXPECT_EQ(cli.bairro, "B");
    EXPECT_EQ(cli.cidade, "Cidade B");
    EXPECT_EQ(cli.uf, "SP");
    const EnderecoPreenchido forn = enderecoDoCep(dois, true, "99999-999");
    EXPECT_EQ(forn.endereco, "Avenida Dois");
    EXPECT_EQ(forn.complemento, "bloco B");
}

TEST(EnderecoDoCep, MissingPartsAddNoBlanksAndMissingCodeKeepsTheTypedOne)
{
    const struct {
        CepEndereco e;
        QString endereco;
    } cases[] = {
        {addr("", "Praça da Sé", "lado ímpar", "Sé"), "Praça da Sé lado ímpar"},
        {addr("Rua", "das Flores", "", "Centro"), "Rua das Flores"},
        {addr("", "", "", "Centro"), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(enderecoDoCep({c.e}, false, "x").endereco, c.endereco);
    // The found address has an empty code here, so the typed one stays.
    EXPECT_EQ(enderecoDoCep({addr("Rua", "A", "", "B", "")}, false, "12345-678").cep, "12345-678");
    EXPECT_EQ(enderecoDoCep({}, false, "12345-678").endereco, "");
}

} // namespace
