#include "pdv/cpf_cnpj.h"

#include <gtest/gtest.h>

namespace mercalo::pdv {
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
        {"11222333000181", false, true},  // valid CNPJ
        {"11222333000182", false, false},
        {"11222333000191", false, false},
        {"1122233300018", false, false},  // 13 characters
        {"112223330001", false, false},   // 12: no check digits
        {"11.222.333/0001-81", false, false},
        {"00000000000000", true, true},
    };
    for (const DocCase& c : cases) {
        EXPECT_EQ(ValidaCPF(QString::fromLatin1(c.text)), c.cpf) << c.text;
        EXPECT_EQ(ValidaCGC(QString::fromLatin1(c.text)), c.cnpj) << c.text;
    }
}

} // namespace
} // namespace mercalo::pdv
