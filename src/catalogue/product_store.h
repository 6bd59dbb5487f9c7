#pragma once
// The statements of the product register, all on the session company.
#include "catalogue/product_rules.h"
#include "platform/save_outcome.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <optional>

namespace mercalo {

struct Session;
class Shell;

class Dm;

struct FiltroProdutos {
    // NoMinimo: at or below the minimum (the dashboard's figure); Critico: below it.
    enum class Tipo { Busca, Critico, NoMinimo, Validade };
    Tipo tipo = Tipo::Busca;
    int rgBuscar = 0;  // 0 description, 1 barcode (Busca)
    QString texto;     // search text (Busca)
    int categoria = 0; // FCOD_CONS_CATEGORIA; the filter applies when categoriaAtiva
    bool categoriaAtiva = false;
    QDate inicio, fim; // Validade, both included
};

struct DadosFiscais {
    QString descricao, unidade, ncm, cfop, csosn;
    QString cstIbsCbs, cClassTrib; // empty where the shared table has none
};

/// What the register does on leaving the barcode box.
struct SaidaBarra {
    enum class Foco { Fica, Produto, Custo };
    QString aviso;                      ///< warning to show first (another active product has the code)
    QString erro;                       ///< database error to show; nothing else follows
    std::optional<DadosFiscais> campos; ///< the fields to fill in, as the boxes take them
    Foco foco = Foco::Fica;             ///< the box that takes the focus afterwards
};

class ProductStore {
public:
    ProductStore(Dm& dm, const Session& session) : dm_(dm), session_(session) {}

    /// The list: every column of produtos for the filter (DIVERSOS and DESCONTO never listed).
    QSqlQuery listar(const FiltroProdutos& f);
    /// SUM(pro_custo * pro_estoque) over the same filter; nullopt when null.
    std::optional<double> totalEstoque(const FiltroProdutos& f);
    /// An active product of the company other than `exceto` (a pro_id; 0 for none) has this barcode.
    bool barraEmUso(const QString& barra, int exceto = 0);
    /// Inserts a new product (pro_cad_ncm false); returns its pro_id.
    int inserir(const produto::Campos& c);
    /// Writes the columns of an edited product.
    void alterar(int id, const produto::Campos& c);
    /// The whole save of the edit page in one transaction: the checks, the
    /// tax rates of the NCM, the barcode-in-use check (new products), the row
    /// and its history row. `id` 0 inserts; otherwise `estoqueAnterior` is the
    /// stock the edit started from. Nothing is written unless it is saved.
    SaveOutcome salvar(produto::Campos c, int id, double estoqueAnterior = 0);
    /// Marks a product "NÃO".
    void desativar(int id);
    /// Active categories of the company, by name: (cod, trimmed name).
    QList<QPair<int, QString>> categorias();
    /// Supplier of a product (0 when it has no supplier row).
    int fornecedorDe(int id);
    /// Category of a product: (cod, name), or (0, "") when the category row is missing.
    QPair<int, QString> categoriaDe(int id);
    /// The shared fiscal data for a barcode, on the reference connection. Throws DbError.
    std::optional<DadosFiscais> dadosFiscais(const QString& barra);
    /// Leaving the barcode box with `barra` (`exceto`: the product being edited, 0 for a new
    /// one): warns of another active product with the code and, unless the shop profile keeps
    /// its own descriptions, fills description, unit and taxes from the shared fiscal data when
    /// the internet can be reached. The shared data failing is skipped silently. Never throws.
    SaidaBarra saiCodBarras(const QString& barra, int exceto, Shell& shell);

private:
    QString condicoes(const FiltroProdutos& f, const QString& alias, QVariantMap& p) const;
    Dm& dm_;
    const Session& session_;
};

} // namespace mercalo
