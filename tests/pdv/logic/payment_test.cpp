#include "pdv/payment.h"

#include <gtest/gtest.h>

using namespace mercalo::pdv;

namespace {

struct BalanceCase {
    const char* name;
    double total;
    Payments p;
    const char* caption;
    double value;
};

TEST(TotalizaVendaTest, BalanceCaptionAndRounding)
{
    const BalanceCase cases[] = {
        {"nothing paid", 50.0, {}, "VALOR RESTANTE", 50.0},
        {"part paid", 50.0, {20.0, 10.0, 0, 0, 0}, "VALOR RESTANTE", 20.0},
        {"exact", 50.0, {50.0, 0, 0, 0, 0}, "TROCO", 0.0},
        {"change", 50.0, {100.0, 0, 0, 0, 0}, "TROCO", 50.0},
        {"every box counts", 100.0, {10, 20, 30, 15, 25}, "TROCO", 0.0},
        {"pix and store credit", 100.0, {0, 0, 0, 40, 50}, "VALOR RESTANTE", 10.0},
        // owed less than half a cent rounds to nothing and reads as change
        {"owed 0,004", 10.004, {10.0, 0, 0, 0, 0}, "TROCO", 0.0},
        {"owed 0,006", 10.006, {10.0, 0, 0, 0, 0}, "VALOR RESTANTE", 0.01},
        // ties go to the even cent
        {"tie down", 2.125, {}, "VALOR RESTANTE", 2.12},
        {"tie up", 2.135, {}, "VALOR RESTANTE", 2.14},
        {"change tie", 10.0, {12.125, 0, 0, 0, 0}, "TROCO", 2.12},
    };
    for (const auto& c : cases) {
        const Balance b = Totaliza_Venda(c.total, c.p);
        EXPECT_EQ(b.caption, QString::fromUtf8(c.caption)) << c.name;
        EXPECT_DOUBLE_EQ(b.value, c.value) << c.name;
        EXPECT_FALSE(std::signbit(b.value)) << c.name;
    }
}

struct FormCase {
    Payments p;
    int code;
    const char* name;
};

TEST(FormaPagamentoTest, OneBoxGivesItsFormTwoOrMoreDiversas)
{
    const PaymentForm previous{4, "CARTAO DEBITO"};
    const FormCase cases[] = {
        {{10, 0, 0, 0, 0}, 1, "DINHEIRO"},
        {{0, 0, 0, 10, 0}, 2, "CREDIARIO"},
        {{0, 0, 10, 0, 0}, 3, "CARTAO CREDITO"},
        {{0, 10, 0, 0, 0}, 4, "CARTAO DEBITO"},
        {{0, 0, 0, 0, 10}, 7, "PIX"},
        {{30, 20, 0, 0, 0}, 6, "DIVERSAS"},
        {{30, 0, 0, 20, 0}, 6, "DIVERSAS"},
        {{0, 0, 5, 0, 5}, 6, "DIVERSAS"},
        {{1, 1, 1, 1, 1}, 6, "DIVERSAS"},
        {{-5, 0, 0, 0, 0}, 1, "DINHEIRO"},
    };
    for (const auto& c : cases) {
        const PaymentForm f = Forma_Pagamento(c.p, previous);
        EXPECT_EQ(f.code, c.code) << c.name;
        EXPECT_EQ(f.name, QString::fromUtf8(c.name));
    }
    // All boxes zero: the form stays what it was.
    EXPECT_EQ(Forma_Pagamento(Payments{}, previous), previous);
}

TEST(FormaPagamentoTest, NamesAndCodesOfTheSevenForms)
{
    const char* names[] = {"DINHEIRO", "CREDIARIO", "CARTAO CREDITO", "CARTAO DEBITO", "CHEQUE", "DIVERSAS", "PIX"};
    for (int code = 1; code <= 7; ++code) {
        EXPECT_EQ(formaNome(code), QString::fromUtf8(names[code - 1]));
        EXPECT_EQ(formaCodigo(QString::fromUtf8(names[code - 1])), code);
    }
    EXPECT_TRUE(formaNome(8).isEmpty());
    EXPECT_EQ(formaCodigo("BOLETO"), 0);
}

TEST(QuickFillTest, TheKeysBoxTakesTheTotal)
{
    const Payments start{5, 6, 7, 8, 9};
    EXPECT_EQ(quickFill(QuickFill::Dinheiro, 50, start), (Payments{50, 6, 7, 8, 9}));
    EXPECT_EQ(quickFill(QuickFill::Debito, 50, start), (Payments{5, 50, 7, 8, 9}));
    EXPECT_EQ(quickFill(QuickFill::Credito, 50, start), (Payments{5, 6, 50, 8, 9}));
    EXPECT_EQ(quickFill(QuickFill::Pix, 50, start), (Payments{5, 6, 7, 8, 50}));
    // Store credit clears cash, debit and credit but leaves PIX as it was.
    EXPECT_EQ(quickFill(QuickFill::Crediario, 50, start), (Payments{0, 0, 0, 50, 9}));
}

TEST(DividirPagamentoTest, ZeroEmptyOrNonsenseShowNothing)
{
    EXPECT_DOUBLE_EQ(*dividirPagamento(100.0, "4"), 25.0);
    EXPECT_NEAR(*dividirPagamento(100.0, " 3 "), 33.3333, 1e-4);
    for (const char* bad : {"", "0", "  ", "-2", "abc", "2,5"})
        EXPECT_FALSE(dividirPagamento(100.0, QString::fromUtf8(bad)).has_value()) << bad;
}

} // namespace
