#pragma once
// The approximate-tax data module: the company's IBPT source text, the rates
// per NCM, the refresh of the products' rates and the import of the table.
// Created at start; touches no database until a routine is called.
#include "fiscal/ibpt_table.h"

#include <QString>
#include <functional>
#include <vector>

namespace mercalo {

struct Session;

class Dm;

class TdmIPBT {
public:
    TdmIPBT(Dm& dm, const Session& session) : dm_(dm), session_(session) {}

    QString FONTE;          // the session company's source text
    double IMP_FEDERAL = 0; // rates of the last lookup
    double IMP_ESTADUAL = 0;
    QString MENSSAGEM; // error of the last failed import row, or the refresh's result

    /// Reads fonteIPBT of the session company into FONTE. A database failure is
    /// shown as "Erro ao buscar Chave IPBT na tabela Empresa. " + text.
    void BuscaFonteIBTEmpresa();
    /// Sets IMP_FEDERAL / IMP_ESTADUAL for `ncm` (7.85 / 18.0 when unknown).
    /// Throws DbError "Erro ao consultar aliquota na tabela IPBT. " + text.
    void AliquotaIPBT(const QString& ncm);
    /// Rewrites imp_federal / imp_estadual of every product of the session
    /// company from the table; leaves "Aliguota IPBT atualizada com sucesso!"
    /// in MENSSAGEM. Throws DbError "Erro ao atualizar IPBT. " + text.
    void ListaProdutosIPBT();
    /// Upsert of one row keyed by ncm. A database failure is kept in MENSSAGEM
    /// as "Erro ao importar IPBT. " + text (nothing thrown).
    void ImportaIPBT(const QString& NCM, const QString& DESCRICAO, double NACIONAL_FEDERAL, double IMPORTADOS_FEDERAL,
                     double ESTADUAL, double MUNICIPAL, const QString& VIGENCIA_INICIO, const QString& VIGENCIA_FIM,
                     const QString& CHAVE, const QString& VERSAO, const QString& FONTE);

    /// The whole table at once, with the same outcome as ImportaIPBT row after
    /// row (one row per code, the later row of a repeated code wins), but in one
    /// transaction with multi-row statements. `progress(done, total)` is called
    /// as rows are written; `rowError(message)` for each row the database
    /// refuses ("Erro ao importar IPBT. " + text); the other rows go on.
    /// Throws DbError when the connection or the transaction itself fails.
    void importaTabela(const std::vector<IbptRow>& rows, const std::function<void(int done, int total)>& progress = {},
                       const std::function<void(const QString& message)>& rowError = {});

    /// Rows per multi-row statement.
    static constexpr int kBatch = 400;

private:
    Dm& dm_;
    const Session& session_;
};

} // namespace mercalo
