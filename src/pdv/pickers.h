#pragma once
// The searches of the sale screen's customer and product pickers.
#include <QString>
#include <vector>

namespace mercalo {

class Dm;

struct PdvClienteLinha {
    QString nome, endereco, bairro, cidade, celular, fone, id;
};

/// Customers of the company not marked "NÃO" whose name, mobile or phone
/// contains `texto` (all when empty), by name. Throws DbError.
std::vector<PdvClienteLinha> pesquisaClientesPdv(Dm& dm, int empresa, const QString& texto);

struct PdvProdutoLinha {
    QString nome;
    double preco = 0, precoPrazo = 0, estoque = 0;
    QString barra;
};

/// Active products of the company whose name contains `texto`, the reserved
/// DIVERSOS and DESCONTO rows left out. Throws DbError.
std::vector<PdvProdutoLinha> pesquisaProdutosPdv(Dm& dm, int empresa, const QString& texto);

} // namespace mercalo
