#pragma once
// Product history: who changed a product's cost, price or stock, when, and by
// how much; plus the reset of negative stock run when the product screen opens.
// Created at start; touches no database until a routine is called.
#include "data/query_model.h"

namespace mercalo {

struct Session;

class Dm;

class TDm_Produto {
public:
    TDm_Produto(Dm& dm, const Session& session) : dm_(dm), session_(session) {}

    /// The history list: usuario, data_historico, nf, preco_custo, preco_venda,
    /// fornecedor, obs, qtd; newest first. Empty until ListarHistorico.
    QueryModel qryHistorico;

    /// One history row for the session operator, dated now.
    /// Throws DbError "Erro ao salvar histórico. " + text.
    void SalvaHistorico(int codProduto, const QString& obs, double precoVenda, double precoCusto, double qtd);
    /// Reopens the list for one product. Throws DbError "Erro ao listar histórico. " + text.
    void ListarHistorico(int codProduto);
    /// Empties the list (a new product is being entered).
    void FecharHistorico();
    /// Stock below zero becomes 0 for every product of the session company. Throws DbError.
    void ZerarQuantidade();

private:
    Dm& dm_;
    const Session& session_;
};

} // namespace mercalo
