/*
 * Looks up approximate tax rates by NCM code, copies them onto the company's products and loads
 * the rate table. The table ipbt is reached through the cloud connection, while products and
 * company data use the other one, so no single transaction covers both. Lookups hand back their
 * result in public fields that the next lookup overwrites, which is why callers must copy them at
 * once. Failures are shown, thrown or kept in MENSSAGEM depending on the method. ImportaIPBT
 * writes one row at a time, and importaTabela reaches the same result for a full table in batches.
 */
#include "fiscal/dm_ipbt.h"

#include "data/dm.h"
#include "data/session.h"
#include "platform/dialogs.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace mercalo {
namespace {

// Prefers the server's own message, then the driver's, and falls back on Qt's combined text when
// both are empty.
QString errorText(const QSqlError& e)
{
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.driverText();
    if (t.isEmpty())
        t = e.text();
    return t;
}

// The order matters: the VALUES list in ImportaIPBT and the positional binds in importaTabela both
// follow it. A new column must be added to those, to both update lists and to the row of question
// marks.
const QString kColumns = QStringLiteral("ncm, descricao, nacionalfederal, importadosfederal, estadual, municipal, "
                                        "vigenciainicio, vigenciafim, chave, versao, fonte");

} // namespace

// When the company has no row, or the query fails, FONTE keeps its earlier value. A failure goes
// no further than the message, so the caller continues.
void TdmIPBT::BuscaFonteIBTEmpresa()
{
    try {
        QSqlQuery q = dm_.exec(QStringLiteral("SELECT fonteIPBT FROM empresa WHERE emp_id=:COD_EMPRESA"),
                               {{"COD_EMPRESA", session_.COD_EMPRESA}});
        if (q.next())
            FONTE = q.value(0).toString();
    } catch (const DbError& e) {
        showError(dm_.dialogs(), e, QStringLiteral("Erro ao buscar Chave IPBT na tabela Empresa. "));
    }
}

// The rates are returned through IMP_FEDERAL and IMP_ESTADUAL. An unknown code is not an error and
// gets the default rates, but a failed query throws and leaves the previous lookup's rates in the
// fields.
void TdmIPBT::AliquotaIPBT(const QString& ncm)
{
    try {
        QSqlQuery q = dm_.execCloud(QStringLiteral("SELECT ncm, nacionalfederal, estadual FROM ipbt WHERE ncm=:NCM"),
                                    {{"NCM", ncm}});
        if (q.next()) {
            IMP_FEDERAL = q.value(1).toDouble();
            IMP_ESTADUAL = q.value(2).toDouble();
        } else {
            IMP_FEDERAL = 7.85;
            IMP_ESTADUAL = 18.0;
        }
    } catch (const DbError& e) {
        throw e.withPrefix(QStringLiteral("Erro ao consultar aliquota na tabela IPBT. "));
    }
}

// All lookups finish before the first product is written, so a cloud failure halfway leaves the
// products as they were, and the local transaction does not stay open during remote queries.
// Products whose NCM is NULL are not selected and keep their rates.
void TdmIPBT::ListaProdutosIPBT()
{
    try {
        // Every product with the same NCM gets the same rates, so one lookup per distinct NCM.
        QSqlQuery q = dm_.exec(QStringLiteral("SELECT DISTINCT pro_ncm FROM produtos "
                                              "WHERE pro_cod_empresa=:COD_EMPRESA AND pro_ncm IS NOT NULL"),
                               {{"COD_EMPRESA", session_.COD_EMPRESA}});
        QStringList codes;
        while (q.next())
            codes << q.value(0).toString();
        struct Rates {
            QString ncm;
            double federal, estadual;
        };
        std::vector<Rates> rates;
        rates.reserve(codes.size());
        for (const QString& ncm : codes) {
            AliquotaIPBT(ncm);
            // The rates are copied right away because the next call to AliquotaIPBT overwrites
            // both fields.
            rates.push_back({ncm, IMP_FEDERAL, IMP_ESTADUAL});
        }
        // The updates succeed or fail together, so the company's products never end up with a mix
        // of old and new rates.
        dm_.transaction([&] {
            for (const Rates& r : rates)
                dm_.exec(QStringLiteral("UPDATE produtos SET imp_federal=:FEDERAL, imp_estadual=:ESTADUAL "
                                        "WHERE pro_cod_empresa=:COD_EMPRESA AND pro_ncm=:NCM"),
                         {{"FEDERAL", r.federal},
                          {"ESTADUAL", r.estadual},
                          {"COD_EMPRESA", session_.COD_EMPRESA},
                          {"NCM", r.ncm}});
        });
        // Reached only after the transaction has ended without an exception; on a failure the
        // field keeps its earlier text.
        MENSSAGEM = QStringLiteral("Aliguota IPBT atualizada com sucesso!");
    } catch (const DbError& e) {
        // A failed lookup already carries AliquotaIPBT's prefix, so its message reads "Erro ao
        // atualizar IPBT. Erro ao consultar aliquota na tabela IPBT. " and then the database text.
        throw e.withPrefix(QStringLiteral("Erro ao atualizar IPBT. "));
    }
}

void TdmIPBT::ImportaIPBT(const QString& NCM, const QString& DESCRICAO, double NACIONAL_FEDERAL,
                          double IMPORTADOS_FEDERAL, double ESTADUAL, double MUNICIPAL, const QString& VIGENCIA_INICIO,
                          const QString& VIGENCIA_FIM, const QString& CHAVE, const QString& VERSAO,
                          const QString& FONTE_)
{
    // One set of values serves both the INSERT and the UPDATE, so the placeholder names in the two
    // statements must match these keys.
    const QVariantMap p{{"NCM", NCM},
                        {"DESCRICAO", DESCRICAO},
                        {"NACIONAL_FEDERAL", NACIONAL_FEDERAL},
                        {"IMPORTADOS_FEDERAL", IMPORTADOS_FEDERAL},
                        {"ESTADUAL", ESTADUAL},
                        {"MUNICIPAL", MUNICIPAL},
                        {"VIGENCIA_INICIO", VIGENCIA_INICIO},
                        {"VIGENCIA_FIM", VIGENCIA_FIM},
                        {"CHAVE", CHAVE},
                        {"VERSAO", VERSAO},
                        {"FONTE", FONTE_}};
    try {
        // This query decides between insert and update. The update goes by code and not by id, so
        // it changes all rows that share the NCM.
        QSqlQuery q = dm_.execCloud(QStringLiteral("SELECT ncm FROM ipbt WHERE ncm=:NCM"), {{"NCM", NCM}});
        if (!q.next())
            dm_.execCloud(QStringLiteral("INSERT INTO ipbt (") + kColumns
                              + QStringLiteral(") VALUES (:NCM, :DESCRICAO, :NACIONAL_FEDERAL, :IMPORTADOS_FEDERAL, "
                                               ":ESTADUAL, :MUNICIPAL, :VIGENCIA_INICIO, :VIGENCIA_FIM, :CHAVE, "
                                               ":VERSAO, :FONTE)"),
                          p);
        else
            dm_.execCloud(QStringLiteral("UPDATE ipbt SET ncm=:NCM, descricao=:DESCRICAO, "
                                         "nacionalfederal=:NACIONAL_FEDERAL, importadosfederal=:IMPORTADOS_FEDERAL, "
                                         "estadual=:ESTADUAL, municipal=:MUNICIPAL, vigenciainicio=:VIGENCIA_INICIO, "
                                         "vigenciafim=:VIGENCIA_FIM, chave=:CHAVE, versao=:VERSAO, fonte=:FONTE "
                                         "WHERE ncm=:NCM"),
                          p);
    } catch (const DbError& e) {
        // Success does not clear this field. In a loop over many rows it holds the last failure,
        // even if later rows went in, so clear it first to judge a single call.
        MENSSAGEM = QStringLiteral("Erro ao importar IPBT. ") + e.text();
    }
}

void TdmIPBT::importaTabela(const std::vector<IbptRow>& rows, const std::function<void(int, int)>& progress,
                            const std::function<void(const QString&)>& rowError)
{
    QSqlDatabase db = dm_.conexaoCloud();
    const int total = static_cast<int>(rows.size());

    // The later row of a repeated code wins, exactly as a row-by-row upsert would leave it.
    QHash<QString, int> lastOf;
    lastOf.reserve(total);
    // Inserting an existing key replaces its index. For the codes A, B, A the map ends with A at 2
    // and B at 1, and the pass that builds the tuples skips row 0.
    for (int i = 0; i < total; ++i)
        lastOf.insert(rows[i].ncm, i);

    // Existing rows by code (a code may already be there more than once: update them all).
    QHash<QString, QList<qint64>> ids;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id, ncm FROM ipbt")))
            throw DbError(errorText(q.lastError()), q.lastError().nativeErrorCode().toInt());
        while (q.next())
            ids[q.value(1).toString()].append(q.value(0).toLongLong());
    }

    // One tuple per target row: an existing id is updated through the primary
    // key, a new code gets a fresh id.
    struct Tuple {
        const IbptRow* row;
        QVariant id;
    };
    // Tuples point into rows instead of copying it, so rows must stay unchanged until the call
    // ends. A code stored several times yields one tuple for each id, so there can be more tuples
    // than input rows.
    std::vector<Tuple> tuples;
    tuples.reserve(lastOf.size());
    for (int i = 0; i < total; ++i) {
        if (lastOf.value(rows[i].ncm) != i)
            continue;
        const auto it = ids.constFind(rows[i].ncm);
        // A typed null is bound as SQL NULL, which asks the server for a new id; a real id makes
        // the INSERT collide with its row and turn into an update.
        if (it == ids.constEnd())
            tuples.push_back({&rows[i], QVariant(QMetaType(QMetaType::LongLong))});
        else
            for (qint64 id : *it)
                tuples.push_back({&rows[i], QVariant(id)});
    }

    // Builds the upsert for the given number of rows, with twelve placeholders each. A full batch
    // of 400 therefore has 4800, and raising kBatch raises that number in step.
    auto statementFor = [](int count) {
        QString sql = QStringLiteral("INSERT INTO ipbt (id, ") + kColumns + QStringLiteral(") VALUES ");
        const QString one = QStringLiteral("(?,?,?,?,?,?,?,?,?,?,?,?)");
        for (int i = 0; i < count; ++i) {
            if (i)
                sql += QLatin1Char(',');
            sql += one;
        }
        sql += QStringLiteral(
            " ON DUPLICATE KEY UPDATE ncm=VALUES(ncm), descricao=VALUES(descricao), "
            "nacionalfederal=VALUES(nacionalfederal), importadosfederal=VALUES(importadosfederal), "
            "estadual=VALUES(estadual), municipal=VALUES(municipal), vigenciainicio=VALUES(vigenciainicio), "
            "vigenciafim=VALUES(vigenciafim), chave=VALUES(chave), versao=VALUES(versao), fonte=VALUES(fonte)");
        return sql;
    };
    // Adds the twelve values of one row in the order id and then kColumns. The binds are
    // positional, so swapping two of them would write values into the wrong columns without an
    // error.
    auto bind = [](QSqlQuery& q, const Tuple& t) {
        const IbptRow& r = *t.row;
        q.addBindValue(t.id);
        q.addBindValue(r.ncm);
        q.addBindValue(r.descricao);
        q.addBindValue(r.nacionalFederal);
        q.addBindValue(r.importadosFederal);
        q.addBindValue(r.estadual);
        q.addBindValue(r.municipal);
        q.addBindValue(r.vigenciaInicio);
        q.addBindValue(r.vigenciaFim);
        q.addBindValue(r.chave);
        q.addBindValue(r.versao);
        q.addBindValue(r.fonte);
    };

    if (!db.transaction())
        throw DbError(errorText(db.lastError()), db.lastError().nativeErrorCode().toInt());
    try {
        // Both statements are prepared on first need and then reused. Running a query resets its
        // bind position, so the next batch can add its values from the start.
        QSqlQuery full(db);
        bool fullPrepared = false;
        QSqlQuery single(db);
        bool singlePrepared = false;
        const int n = static_cast<int>(tuples.size());
        // With 950 tuples the batches are 400, 400 and 150. Only a last, shorter batch needs a
        // statement of a different length, which is prepared for it alone and deleted after use.
        for (int start = 0; start < n; start += kBatch) {
            const int count = std::min(kBatch, n - start);
            QSqlQuery* q = &full;
            bool ok = true;
            if (count == kBatch) {
                if (!fullPrepared)
                    fullPrepared = full.prepare(statementFor(kBatch));
                ok = fullPrepared;
            } else {
                q = new QSqlQuery(db);
                ok = q->prepare(statementFor(count));
            }
            if (ok) {
                for (int i = start; i < start + count; ++i)
                    bind(*q, tuples[i]);
                ok = q->exec();
            }
            if (q != &full)
                delete q;
            if (!ok) {
                // A row the server refuses fails its whole statement: redo the
                // batch row by row so each refusal is reported and the rest written.
                if (!singlePrepared)
                    singlePrepared = single.prepare(statementFor(1));
                for (int i = start; i < start + count; ++i) {
                    bind(single, tuples[i]);
                    // The statement must stay the first operand: with the two swapped, nothing
                    // would be written when the caller passes no rowError. A refused row is
                    // skipped and the transaction goes on.
                    if (!single.exec() && rowError)
                        rowError(QStringLiteral("Erro ao importar IPBT. ") + errorText(single.lastError()));
                }
            }
            // Progress is scaled from tuples to input rows, as the two counts can differ: with
            // 1000 rows and 800 tuples, the first batch reports 400 * 1000 / 800 = 500. The 64-bit
            // product avoids overflow, and n cannot be zero inside the loop.
            if (progress)
                progress(std::min(total, static_cast<int>((static_cast<qint64>(start + count) * total) / n)), total);
        }
        if (!db.commit())
            throw DbError(errorText(db.lastError()), db.lastError().nativeErrorCode().toInt());
    } catch (...) {
        // Also reached when the commit fails or a callback throws, so a callback can stop the
        // import by throwing and none of its rows remain.
        db.rollback();
        throw;
    }
    // Runs after the commit, so reaching the total here means that the data is stored. It also
    // gives an empty table its one progress call.
    if (progress)
        progress(total, total);
}

} // namespace mercalo
