#pragma once
// Rules of the product register that need no window: prices from mark-ups and
// back, the save checks in their order, the product row's values.
#include <QDate>
#include <QString>
#include <optional>

namespace mercalo::produto {

/// Edit fields hold two decimals; a computed value is rounded to two places.
double round2(double v);
/// C + C x P / 100 (the profit is computed first and added to the cost), rounded.
double precoDeMarkup(double custo, double markup);
/// V / C x 100 - 100, rounded. Throws std::domain_error for a zero cost.
double markupDePreco(double custo, double preco);

/// The zero date of a product without expiry.
inline QDate dataZero()
{
    return QDate(1899, 12, 30);
}

/// Every column the product screen writes.
struct Campos {
    QString nome;
    QString barra;
    QString ref = QStringLiteral("UN");
    double custo = 0;
    double porcentagem = 0;
    double preco = 0;
    double porcentagemPrazo = 0;
    double precoPrazo = 0;
    double estoque = 0;
    int estoqueCritico = 0;
    QDate validade = dataZero();
    double peso = 0;
    int csosn = 102;
    int cfop = 5102;
    QString ncm = QStringLiteral("00000000");
    QString cest = QStringLiteral("0000000");
    QString cstIbsCbs, cClassTrib; // IBS/CBS codes; empty: the company's default
    int anp = 0;
    double aliquota = 0;
    double desconto = 0;
    double impFederal = 0;
    double impEstadual = 0;
    int codCategoria = 0;
    int codFornecedor = 0;
};

/// A save check that failed: its message and the objectName of the field to focus.
struct Recusa {
    QString mensagem;
    QString campo;
};

/// The six save checks in order; the first that fails, or nothing.
std::optional<Recusa> verificaSalvar(const Campos& c);

/// Largest value a price, mark-up or stock field takes: what a sale total and
/// the product-history columns hold.
constexpr double kLimiteValor = 9999999999.99;

/// Values out of range, checked after verificaSalvar: the first refused, its
/// message naming the field. Cost and prices go from 0, mark-ups and stock from
/// -kLimiteValor, all up to kLimiteValor; for an edit (`estoqueAnterior` set)
/// the stock difference written to the history must fit too.
std::optional<Recusa> verificaLimites(const Campos& c, std::optional<double> estoqueAnterior = std::nullopt);

/// Upper case description, digits-only barcode and minimum stock, NCM
/// "00000000" when empty: what the edit fields let through.
QString somenteDigitos(const QString& text);

} // namespace mercalo::produto
