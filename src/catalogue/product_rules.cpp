/*
 * Converts between cost, markup and price, and checks product fields before they are stored.
 * verificaSalvar looks for missing entries and verificaLimites for values out of range; both stop
 * at the first problem and return its message with the name of the field concerned, or nullopt
 * when there is none.
 */
#include "catalogue/product_rules.h"

#include "data/money.h"

#include <stdexcept>

namespace mercalo::produto {

double round2(double v)
{
    return money::ArredondaValor(v, 2);
}

// Markup is a percentage of the cost: cost 10 and markup 35 give 10 + 3.5 = 13.50.
double precoDeMarkup(double custo, double markup)
{
    const double lucro = custo * markup / 100.0;
    return round2(custo + lucro);
}

// Inverse of precoDeMarkup: 13.50 / 10 * 100 - 100 = 35. As prices are rounded to two decimals,
// the markup computed back can differ slightly from the one typed.
double markupDePreco(double custo, double preco)
{
    if (custo == 0)
        throw std::domain_error("Divisão por zero: o preço de custo está vazio.");
    return round2(preco / custo * 100.0 - 100.0);
}

// Zero counts as not filled in. A negative cost passes here and is refused by verificaLimites,
// while negative stock is accepted by both within the limit.
std::optional<Recusa> verificaSalvar(const Campos& c)
{
    if (c.barra.size() < 5)
        return Recusa{QStringLiteral("O código do produto deve ter no minímo 5 digitos."),
                      QStringLiteral("txt_cod_barras")};
    if (c.nome.trimmed().isEmpty())
        return Recusa{QStringLiteral("Digite a descrição do produto"), QStringLiteral("txt_produto")};
    if (c.ref.trimmed().isEmpty())
        return Recusa{QStringLiteral("Digite a referência do produto exemplo: UN, CX, KG, PCT, FD ..."),
                      QStringLiteral("txt_ref")};
    if (c.custo == 0)
        return Recusa{QStringLiteral("Digite O valor de custo do produto"), QStringLiteral("txt_custo")};
    if (c.estoque == 0)
        return Recusa{QStringLiteral("Digite a quantidade em estoque do produto"), QStringLiteral("txt_estoque")};
    if (c.estoqueCritico == 0)
        return Recusa{QStringLiteral("Determine a quantidade do estoque minimo para este produto"),
                      QStringLiteral("txt_estoque_minimo")};
    return std::nullopt;
}

std::optional<Recusa> verificaLimites(const Campos& c, std::optional<double> estoqueAnterior)
{
    // Table order decides which problem is reported first. The last row checks the stock change,
    // because going from -kLimiteValor to kLimiteValor moves twice the limit although both ends
    // are in range; without a previous stock the change counts as 0.
    const struct {
        double valor;
        double minimo;
        const char* rotulo;
        const char* campo;
    } campos[] = {
        {c.custo, 0, "Preço de Custo", "txt_custo"},
        {c.porcentagem, -kLimiteValor, "% Lucro Vista", "txt_lucro_vista"},
        {c.preco, 0, "Preço Vista", "txt_preco"},
        {c.porcentagemPrazo, -kLimiteValor, "% Lucro Crédito", "txt_lucro_prazo"},
        {c.precoPrazo, 0, "Preço Crédito", "txt_prazo"},
        {c.estoque, -kLimiteValor, "Estoque", "txt_estoque"},
        {estoqueAnterior ? c.estoque - *estoqueAnterior : 0, -kLimiteValor, "Estoque", "txt_estoque"},
    };
    for (const auto& f : campos) {
        // Written as a negated range test so that a NaN is refused too.
        if (!(f.valor >= f.minimo && f.valor <= kLimiteValor))
            return Recusa{QStringLiteral("O valor do campo \"%1\" está fora do limite permitido (de %2 a %3).")
                              .arg(QString::fromUtf8(f.rotulo), money::formatNumber(f.minimo, 2),
                                   money::formatNumber(kLimiteValor, 2)),
                          QString::fromLatin1(f.campo)};
    }
    return std::nullopt;
}

// Separators and signs are dropped too: "-1.234,50" becomes "123450".
QString somenteDigitos(const QString& text)
{
    QString out;
    for (const QChar ch : text)
        if (ch.isDigit())
            out.append(ch);
    return out;
}

} // namespace mercalo::produto
