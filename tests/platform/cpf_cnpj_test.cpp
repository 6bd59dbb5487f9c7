#include "platform/cpf_cnpj.h"

#include <gtest/gtest.h>

namespace mercalo {
namespace {

struct DocCase {
    const char* text;
    bool cpf;
    bool cnpj;
};

TEST(CpfCnpj, CheckDigitsTable)
{
    const DocCase cases[] = {
        {"52998224725", true, false},     // valid CPF
        {"52998224724", false, false},    // wrong second digit
        {"52998224715", false, false},    // wrong first digit
        {"11111111111", true, false},     // repeated digits are not rejected
        {"5299822472", false, false},     // short
        {"529.982.247-25", false, false}, // mask characters are not digits
        {"", false, false},
        {"abcdefghijk", false, false},
        {"5299822A725", false, false},   // a CPF has no letters
        {"11222333000181", false, true}, // valid CNPJ
        {"11222333000182", false, false},
        {"11222333000191", false, false},
        {"1122233300018", false, false}, // 13 characters
        {"112223330001", false, false},  // 12: no check digits
        {"11.222.333/0001-81", false, false},
        {"00000000000000", true, true},
        // Alphanumeric CNPJs: letters count their ASCII code minus 48 (A = 17, Z = 42).
        {"12ABC34501DE35", false, true},
        {"12abc34501de35", false, true}, // typed in lower case
        {"ZZZZZZZZZZZZ62", false, true},
        {"A1B2C3D4E5F668", false, true},
        {"AB000000000162", false, true},
        {"12ABC34501DE36", false, false}, // wrong second digit
        {"12ABC34501DE45", false, false}, // wrong first digit
        {"12ABC34501DEA5", false, false}, // check digits are never letters
        {"12ABC34501DE3A", false, false},
        {"12ABC34501DE3", false, false}, // 13 characters
        {"12ABC-34501DE35", false, false},
        {"12ÁBC34501DE35", false, false}, // only A-Z
    };
    for (const DocCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ValidaCPF(text), c.cpf) << c.text;
        EXPECT_EQ(ValidaCGC(text), c.cnpj) << c.text;
    }
}

struct TypedCase {
    const char* typed;
    bool aceitaCpf;
    bool valid;
    const char* normal;
    const char* shown;
};

TEST(CpfCnpj, TypedDocumentsTable)
{
    const TypedCase cases[] = {
        {"", true, true, "", ""},
        {"   ", false, true, "", ""},
        {"12.345.678/0001-95", false, true, "12345678000195", "12.345.678/0001-95"},
        {"12345678000195", false, true, "12345678000195", "12.345.678/0001-95"},
        {"12.345.678/0001-90", false, false, "12345678000190", "12.345.678/0001-90"},
        {"12.ABC.345/01DE-35", false, true, "12ABC34501DE35", "12.ABC.345/01DE-35"},
        {"12.abc.345/01de-35", true, true, "12ABC34501DE35", "12.ABC.345/01DE-35"},
        {" 12 ABC 345 01DE 35 ", false, true, "12ABC34501DE35", "12.ABC.345/01DE-35"},
        {"12ABC34501DE35", true, true, "12ABC34501DE35", "12.ABC.345/01DE-35"},
        {"12.ABC.345/01DE-36", false, false, "12ABC34501DE36", "12.ABC.345/01DE-36"},
        {"12.ABC.345/01DE-A5", false, false, "12ABC34501DEA5", "12.ABC.345/01DE-A5"},
        {"12.ABC.345/01DE-3", false, false, "12ABC34501DE3", "12.ABC.345/01DE-3"},
        {"12.ABC.345/01DE-355", false, false, "12ABC34501DE355", "12.ABC.345/01DE-355"},
        {"12.ABC.345/01DE_35", false, false, "12ABC34501DE35", "12.ABC.345/01DE-35"}, // "_" is no separator
        {"529.982.247-25", true, true, "52998224725", "529.982.247-25"},
        {"529.982.247-25", false, false, "52998224725", "529.982.247-25"}, // supplier: CNPJ only
        {"529.98A.247-25", true, false, "52998A24725", "529.98A.247-25"},
        {"-", true, false, "", "-"},
    };
    for (const TypedCase& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        EXPECT_EQ(documentoValido(typed, c.aceitaCpf), c.valid) << c.typed;
        EXPECT_EQ(normalizaDocumento(typed), QString::fromUtf8(c.normal)) << c.typed;
        EXPECT_EQ(formataDocumento(typed), QString::fromUtf8(c.shown)) << c.typed;
    }
    EXPECT_TRUE(documentoComLetras(QStringLiteral("12.abc.345/01de-35")));
    EXPECT_FALSE(documentoComLetras(QStringLiteral("12.345.678/0001-95")));
}

TEST(CpfCnpj, CharacterValues)
{
    EXPECT_EQ(valorDigitoVerificador(QLatin1Char('0')), 0);
    EXPECT_EQ(valorDigitoVerificador(QLatin1Char('9')), 9);
    EXPECT_EQ(valorDigitoVerificador(QLatin1Char('A')), 17);
    EXPECT_EQ(valorDigitoVerificador(QLatin1Char('a')), 17);
    EXPECT_EQ(valorDigitoVerificador(QLatin1Char('Z')), 42);
    EXPECT_EQ(valorDigitoVerificador(QLatin1Char('-')), -1);
    EXPECT_EQ(valorDigitoVerificador(QChar(0x00C1)), -1); // "Á"
}

} // namespace
} // namespace mercalo
