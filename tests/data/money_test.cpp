#include "data/money.h"

#include <gtest/gtest.h>

using namespace mercalo::money;

TEST(Money, RoundCentsTiesToEven)
{
    struct {
        double in, out;
    } cases[] = {
        {2.125, 2.12}, {2.135, 2.14}, {2.145, 2.14},   {10.005, 10.0}, {10.015, 10.02},
        {1.234, 1.23}, {1.236, 1.24}, {-2.125, -2.12}, {0.0, 0.0},     {99.999, 100.0},
    };
    for (auto c : cases)
        EXPECT_DOUBLE_EQ(roundCents(c.in), c.out) << c.in;
}

TEST(Money, ArredondaValorHalvesAwayFromZero)
{
    EXPECT_DOUBLE_EQ(ArredondaValor(1.005, 2), 1.01);
    EXPECT_DOUBLE_EQ(ArredondaValor(-1.005, 2), -1.01);
    EXPECT_DOUBLE_EQ(ArredondaValor(2.5, 0), 3.0);
    EXPECT_DOUBLE_EQ(ArredondaValor(10.8, 2), 10.8);
    EXPECT_DOUBLE_EQ(ArredondaValor(1.0049, 2), 1.0);
    // 8 * 1.35 = 10.8 with binary noise; still 10.80.
    EXPECT_DOUBLE_EQ(ArredondaValor(8 + 8 * 35.0 / 100, 2), 10.8);
}

TEST(Money, AbntRounding)
{
    struct {
        double in, out;
    } cases[] = {
        {1.2349, 1.23}, {1.2351, 1.24}, {1.235, 1.24},
        {1.245, 1.24},  {2.675, 2.68}, // binary 2.67499999... is still a half
        {0.125, 0.12},  {0.135, 0.14},  {-1.235, -1.24},
    };
    for (auto c : cases)
        EXPECT_DOUBLE_EQ(roundAbnt(c.in, 2), c.out) << c.in;
}

TEST(Money, FixedPointFourDecimals)
{
    EXPECT_EQ(toFixed4(10.1), 101000);
    EXPECT_EQ(toFixed4(0.1 + 0.2), 3000);
    EXPECT_DOUBLE_EQ(fixed4(1.23456), 1.2346);
    qint64 sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += toFixed4(0.1);
    EXPECT_EQ(fromFixed4(sum), 1.0);
}

TEST(Money, BrazilianFormat)
{
    EXPECT_EQ(formatMoney(1234.5), "R$ 1.234,50");
    EXPECT_EQ(formatMoney(0), "R$ 0,00");
    EXPECT_EQ(formatNumber(-1234567.891, 2), "-1.234.567,89");
    EXPECT_EQ(formatNumber(-0.001, 2), "0,00");
    EXPECT_EQ(formatNumber(12.3456, 4), "12,3456");
}

TEST(Money, ParseNumber)
{
    bool ok = false;
    EXPECT_DOUBLE_EQ(parseNumber("1.234,50", &ok), 1234.5);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(parseNumber("R$ 12,3", &ok), 12.3);
    EXPECT_DOUBLE_EQ(parseNumber("7.85", &ok), 7.85);
    parseNumber("abc", &ok);
    EXPECT_FALSE(ok);
}

TEST(Money, ParseNumberReadsTheBrazilianWay)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"1.500", true, 1500},
        {"1.500,50", true, 1500.5},
        {"1500,5", true, 1500.5},
        {"1.234.567,89", true, 1234567.89},
        {"12,345", true, 12.345},
        {"0,5", true, 0.5},
        {",5", true, 0.5},
        {"R$ 1.234,50", true, 1234.5},
        {"-30", true, -30},
        {"-1.500,00", true, -1500},
        {"10.5", true, 10.5},
        {"0", true, 0},
        {"12.3456", true, 12.3456},
        {"abc", false, 0},
        {"12a", false, 0},
        {"1,2,3", false, 0},
        {"1.50,0", false, 0},
        {"1..500", false, 0},
        {"1.5.00", false, 0},
        {"1e5", false, 0},
        {"", false, 0},
        {"12,", false, 0},
        {"--5", false, 0},
        {"1 500", true, 1500},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        const double v = parseNumber(QString::fromUtf8(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

// One table for both boxes: a quantity box reads a lone dot as the keypad's
// decimal point; a money box keeps "1.500" as a thousand and fifty but never
// reads a group that starts with 0 as thousands.
TEST(Money, QuantityAndMoneyBoxesReadTheDotEachTheirWay)
{
    struct Case {
        const char* text;
        double quantidade; // -1: refused
        double dinheiro;   // -1: refused
    };
    const Case cases[] = {
        {"0.500", 0.5, 0.5},
        {"1.250", 1.25, 1250},
        {"0,5", 0.5, 0.5},
        {"1.500", 1.5, 1500},
        {"1.500,50", 1500.5, 1500.5},
        {"2", 2, 2},
        {"0.050", 0.05, 0.05},
        {"12.5", 12.5, 12.5},
        {"1.234.567", 1234567, 1234567},
        {"0.500.000", -1, -1},
        {"abc", -1, -1},
        {".5", 0.5, 0.5},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const double q = parseQuantity(QString::fromUtf8(c.text), &ok);
        EXPECT_EQ(ok, c.quantidade >= 0) << "quantidade " << c.text;
        if (ok && c.quantidade >= 0) {
            EXPECT_DOUBLE_EQ(q, c.quantidade) << "quantidade " << c.text;
        }
        const double m = parseNumber(QString::fromUtf8(c.text), &ok);
        EXPECT_EQ(ok, c.dinheiro >= 0) << "dinheiro " << c.text;
        if (ok && c.dinheiro >= 0) {
            EXPECT_DOUBLE_EQ(m, c.dinheiro) << "dinheiro " << c.text;
        }
    }
}

TEST(Money, ALineIsRoundedOnceAndItsPartsAddUp)
{
    struct Case {
        double qtd, preco, desconto, bruto, liquido;
    };
    const Case cases[] = {
        {0.5, 24.69, 0, 12.34, 12.34}, // 12,345: the kept digit is even
        {0.333, 10.99, 0, 3.66, 3.66}, // 3,65967
        {3, 7.99, 0.80, 23.97, 21.57}, // a 10 % discount kept in cents per unit
        {1.005, 1, 0, 1.0, 1.0},       // 1,005 is a half: 1,00
        {2, 0.3333, 0.1111, 0.67, 0.44},
    };
    for (const Case& c : cases) {
        const LineMoney m = lineMoney(c.qtd, c.preco, c.desconto);
        EXPECT_DOUBLE_EQ(m.bruto, c.bruto) << c.qtd << " x " << c.preco;
        EXPECT_DOUBLE_EQ(m.liquido, c.liquido) << c.qtd << " x " << c.preco;
        EXPECT_EQ(qRound64(m.bruto * 100) - qRound64(m.desconto * 100), qRound64(m.liquido * 100));
    }
}
