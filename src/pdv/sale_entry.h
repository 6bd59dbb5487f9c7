#pragma once
// Item entry of the counter: starting a sale under a code no other sale
// holds, looking up barcodes (weighed labels included), adding items, the
// miscellaneous product, the sale view with its line fields and totals, and
// the customer lookups. Every routine throws DbError with the database's text.
#include "data/calculated_fields.h"
#include "data/shop_profile.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace mercalo {
class Dm;
}

namespace mercalo::pdv {

/// 14-digit sale code: yy MM dd hh mm ss and the month again.
QString CodigoVenda(const QDateTime& t);

/// Weighed-label rule of a shop profile (ShopProfile::etiquetaPesada).
using mercalo::LabelProfile;

/// A weighed label split into the 7-character product code and the value text
/// ("012,345"); nullopt when the profile has no labels or the prefix does not qualify.
struct WeighedLabel {
    QString code;
    QString valueText;
};
std::optional<WeighedLabel> splitLabel(LabelProfile profile, const QString& barcode);
/// The label carries the price to pay: quantity = round(round(value x 10000) / price) / 10000,
/// ties to even. The "Orvant" profile uses the inverse rule.
double labelQuantity(LabelProfile profile, double value, double preco);

/// Product fields the counter needs.
struct Produto {
    int id = 0;
    QString nome;
    QString barra;
    double preco = 0;
    double precoPrazo = 0;
    double custo = 0;
    double desconto = 0;
};

/// One line of the sale view with its computed fields.
struct SaleRow {
    int itenId = 0;
    int seq = 0;
    QString proNome;
    double qtd = 0;
    double preco = 0;
    double desconto = 0;
    SaleLineFields f{};
};

struct SaleView {
    std::vector<SaleRow> rows;
    double totalDesconto = 0;    // sum of sub_total_desconto (TOTAL_PEDIDO)
    double totalBruto = 0;       // sum of subTotal (a resumed sale until the next refresh)
    double totalPrazo = 0;       // sum of subTotalPrazo (TOTAL_PEDIDO_PRAZO)
    bool estoqueBaixado = false; // some item has taken stock (VT_ESTOQUE "S")
    int proximoSeq = 1;          // item number after the last listed item (Seq_Item)
};

/// FROM and WHERE of the sale view (parameter :codigo): one row per item with
/// header, product, customer, payment form and operator. Every reader of a
/// sale's items (list, receipts, stock moves) selects its columns from it.
QString saleViewFrom();

class SaleEntry {
public:
    /// Each entry is one counter: the sales it starts or takes up are held under `counter()`.
    explicit SaleEntry(Dm& dm);
    SaleEntry(Dm& dm, QString counter) : dm_(dm), counter_(std::move(counter)) {}
    const QString& counter() const { return counter_; }

    /// The company's walk-in customer ("CONSUMIDOR"), or an empty record.
    QSqlRecord consumidor(int empresa);
    /// The customer with this code in the company, or nullopt (unknown, or not a number).
    std::optional<QSqlRecord> cliente(const QString& codigo, int empresa);
    /// Codes of the customer's open sales, oldest first.
    QStringList vendasAbertas(int cliente);
    /// The first row of table forma (the payment form a new sale starts with).
    int primeiraForma();

    /// Starts a sale and returns its code. The code of `now` is used when no
    /// other sale holds it; when `atual` is that code and is this operator's own
    /// open sale, it is kept without a new row; otherwise the next free code is
    /// claimed (one second later each try), so two counters never share a sale.
    QString iniciarVenda(const QString& atual, const QDateTime& now, int cliente, int usuario);

    /// Active products of the company with this barcode (at most two: the
    /// caller needs to know only "exactly one").
    std::vector<Produto> buscaProduto(const QString& barras, int empresa);

    /// Adds the product to the sale: a new row, or the quantity added to the
    /// product's row (price stays as first written). A row that carries an
    /// authorised discount is never grown: the new units get a row of their own
    /// with the product's own discount only. Refused (SaleRefused) unless this
    /// counter holds the sale and it may change.
    void adicionarItem(const QString& pedido, const Produto& p, double qtd, bool prazo, int usuario);

    /// The company's miscellaneous product ("DIVERSOS"), or nullopt.
    std::optional<Produto> produtoDiversos(int empresa);
    /// Writes the typed value into the miscellaneous product row (other screens
    /// show it) and adds a new item row carrying exactly that value.
    void adicionarDiversos(const QString& pedido, const Produto& diversos, double valor, double qtd, int usuario);

    /// The sale view of `pedido` with its totals.
    SaleView listar(const QString& pedido);

    /// Deletes the sale header when the sale has no items (closing the screen).
    void excluirCabecalhoVazio(const QString& pedido);

private:
    void inserirItem(const QString& pedido, const Produto& p, double qtd, double preco, double precoPrazo, double custo,
                     double desconto, int usuario);
    int proximoSeq(const QString& pedido);

    Dm& dm_;
    QString counter_;
};

} // namespace mercalo::pdv
