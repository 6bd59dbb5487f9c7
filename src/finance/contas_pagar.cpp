/*
 * Keeps accounts payable: a header row in contas_pagar and one row per instalment in
 * contas_pagar_detalhe. Typed amounts and counts are parsed and refused first, criarConta then
 * splits the total and writes header and instalments together, and baixarParcela or excluirConta
 * later move an instalment's status from AGUARDANDO or VENCIDO to PAGO or CANCELADO. Both lock the
 * header before changing instalments, an order any new status change must keep. Searches build
 * their SQL and parameters side by side in sqlPesquisa. The remainder feeds pick lists, the totals
 * line and the folder of scanned documents.
 */
#include "finance/contas_pagar.h"

#include "data/dm.h"
#include "data/money.h"
#include "data/sql_like.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QSqlRecord>
#include <cmath>

namespace mercalo::contas {

namespace {

// lerDiretorio and gravarDiretorio share these three names; changing one makes folders already
// saved unreadable.
const QString kIni = QStringLiteral("ContasDiretorio.ini");
const QString kSecao = QStringLiteral("Dados");
const QString kChave = QStringLiteral("ContasDiretorio");

// Accepts both separators, since the folder is typed text and may be written either way.
bool endsInSeparator(const QString& s)
{
    return s.endsWith(QLatin1Char('/')) || s.endsWith(QLatin1Char('\\'));
}

// An unset date is bound as a NULL of date type rather than as an invalid date value.
QVariant dateOrNull(const QDate& d)
{
    return d.isValid() ? QVariant(d) : QVariant(QMetaType(QMetaType::QDate));
}

} // namespace

// `i` counts from 1, so the first instalment falls on `primeiro` itself.
QDate vencimentoParcela(const QDate& primeiro, int i)
{
    // From the first date each time, so 31 Jan -> 29 Feb -> 31 Mar (not 29 Mar).
    return primeiro.addMonths(i - 1);
}

// Splits in whole cents and lets the last instalment absorb the remainder, so the parts add up to
// the total exactly. For 100.00 in 3: 10000 cents, 3333 each, giving 33.33, 33.33 and 33.34. A
// count of 0 or less gives an empty list.
QList<double> valoresParcelas(double total, int n)
{
    QList<double> out;
    if (n <= 0)
        return out;
    // Rounded, not truncated: 0.29 * 100 is slightly under 29 in a double and a plain cast would
    // lose a cent.
    const qint64 cents = std::llround(total * 100.0);
    const qint64 each = cents / n;
    for (int i = 1; i < n; ++i)
        out << double(each) / 100.0;
    out << double(cents - each * (n - 1)) / 100.0;
    return out;
}

double parseValorTotal(const QString& text)
{
    if (text.trimmed().isEmpty())
        throw Refused(QStringLiteral("Digite o valor"));
    bool ok = false;
    const double v = money::parseNumber(text, &ok);
    // NaN must be caught here, because each comparison with it is false and it would pass both
    // limits below.
    if (!ok || !std::isfinite(v))
        throw Refused(QStringLiteral("Valor inválido: ") + text.trimmed());
    if (v <= 0)
        throw Refused(QStringLiteral("O valor deve ser maior que zero"));
    // Under this limit the amount in cents stays below 1e14, well inside qint64 and the range
    // where a double holds whole numbers exactly.
    if (v >= 1e12)
        throw Refused(QStringLiteral("Valor inválido: ") + text.trimmed());
    return money::roundCents(v);
}

int parseQtdParcelas(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        throw Refused(QStringLiteral("Digite a QTD de parcelas"));
    bool ok = false;
    // toInt also fails on "3x", "2.5" and numbers too large for an int, so these are refused like
    // an out-of-range count.
    const int n = t.toInt(&ok);
    if (!ok || n < 1 || n > kMaxParcelas)
        throw Refused(QStringLiteral("QTD de parcelas inválida: ") + t);
    return n;
}

// Refuses a split that would leave instalments of zero. It rounds as valoresParcelas does, so both
// judge the same cents: 0.05 in 5 passes with 0.01 each, while 0.05 in 6 gives 5 < 6 and is
// refused.
void checarDivisao(double total, int n)
{
    if (n > 0 && std::llround(total * 100.0) < n)
        throw Refused(QStringLiteral("Não é possível dividir %1 em %2 parcelas: cada parcela ficaria com R$ 0,00. "
                                     "Diminua a QTD de parcelas.")
                          .arg(money::formatMoney(total))
                          .arg(n));
}

// A cancelled instalment frees its bar code for a new payable. The lookup covers the instalments
// of all companies.
bool codigoBarraExiste(Dm& dm, const QString& codigo)
{
    const QSqlRecord r = dm.first(QStringLiteral("SELECT detalhe_id FROM contas_pagar_detalhe "
                                                 "WHERE codigo_barra = :COD "
                                                 "AND detalhe_status <> 'CANCELADO' LIMIT 1"),
                                  {{"COD", codigo}});
    return !r.isEmpty();
}

// Creates the header and its instalments and returns the new header id. The list must hold exactly
// conta_qtd_parcelas entries, in due order: position decides an instalment's number, amount and
// due date, while the entry itself brings only document number and bar code. Throws Refused before
// the first write when a check fails.
int criarConta(Dm& dm, int empresa, const Conta& conta, const QList<ParcelaEntrada>& parcelas)
{
    if (parcelas.size() != conta.conta_qtd_parcelas || parcelas.isEmpty())
        throw Refused(QStringLiteral("QTD de parcelas inválida: ") + QString::number(conta.conta_qtd_parcelas));
    checarDivisao(conta.conta_valor_total, parcelas.size());
    // Every bar code is judged before anything is written.
    QSet<QString> vistos;
    for (const ParcelaEntrada& p : parcelas) {
        const QString cod = p.codigoBarra;
        if (cod.size() > kMaxCodigoBarra)
            throw Refused(QStringLiteral("O código de barras tem mais de %1 caracteres").arg(kMaxCodigoBarra));
        if (p.nDoc.size() > 100)
            throw Refused(QStringLiteral("O número do documento tem mais de 100 caracteres"));
        // Instalments without a bar code are skipped before the duplicate test, otherwise two
        // empty codes would count as a repeat.
        if (cod.isEmpty())
            continue;
        // The set catches a code repeated within this payable, which the database cannot know yet
        // as none of its rows are written.
        if (vistos.contains(cod) || codigoBarraExiste(dm, cod))
            throw Refused(QStringLiteral("Já existe uma conta cadastrada com esse código de barras"));
        vistos.insert(cod);
    }
    const QList<double> valores = valoresParcelas(conta.conta_valor_total, parcelas.size());
    int contaId = 0;
    // The instalments need the header's generated id, so the header goes first and both are
    // written in the same transaction.
    dm.transaction([&] {
        QSqlQuery q =
            dm.exec(QStringLiteral("INSERT INTO contas_pagar (conta_cod_empresa, conta_desc, conta_fornecedor, "
                                   "conta_valor_total, conta_data_emissao, conta_p_venc, conta_qtd_parcelas, "
                                   "cod_unidade, cod_centro_custo) "
                                   "VALUES (:EMP, :DESC, :FORN, :TOTAL, :EMISSAO, :P_VENC, :QTD, :UNIDADE, :CENTRO)"),
                    {{"EMP", empresa},
                     {"DESC", conta.conta_desc},
                     {"FORN", conta.conta_fornecedor},
                     {"TOTAL", conta.conta_valor_total},
                     {"EMISSAO", dateOrNull(conta.conta_data_emissao)},
                     {"P_VENC", dateOrNull(conta.conta_p_venc)},
                     {"QTD", conta.conta_qtd_parcelas},
                     {"UNIDADE", conta.cod_unidade},
                     {"CENTRO", conta.cod_centro_custo}});
        contaId = q.lastInsertId().toInt();
        // Runs from 1 because `i` is also the stored instalment number and the argument of
        // vencimentoParcela; the lists are read at i - 1. The open amount starts equal to the full
        // one.
        for (int i = 1; i <= parcelas.size(); ++i) {
            const ParcelaEntrada& p = parcelas[i - 1];
            dm.exec(
                QStringLiteral("INSERT INTO contas_pagar_detalhe (detalhe_conta_id, detalhe_n_parcela, "
                               "detalhe_n_doc, detalhe_valor_parc, detalhe_valor_falta, detalhe_data_vence, "
                               "detalhe_status, codigo_barra) "
                               "VALUES (:CONTA, :N, :DOC, :VALOR, :FALTA, :VENCE, 'AGUARDANDO', :COD)"),
                {{"CONTA", contaId},
                 {"N", i},
                 {"DOC", p.nDoc},
                 {"VALOR", valores[i - 1]},
                 {"FALTA", valores[i - 1]},
                 {"VENCE", vencimentoParcela(conta.conta_p_venc, i)},
                 {"COD", p.codigoBarra.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(p.codigoBarra)}});
        }
    });
    return contaId;
}

// Writes the header only: the instalments already created keep their number, amounts and due
// dates. An id belonging to another company matches no row and changes nothing, without an error.
void alterarConta(Dm& dm, int empresa, const Conta& conta)
{
    dm.exec(QStringLiteral("UPDATE contas_pagar SET conta_desc = :DESC, conta_fornecedor = :FORN, "
                           "conta_valor_total = :TOTAL, conta_data_emissao = :EMISSAO, conta_p_venc = :P_VENC, "
                           "conta_qtd_parcelas = :QTD, cod_unidade = :UNIDADE, cod_centro_custo = :CENTRO "
                           "WHERE conta_id = :CONTA AND conta_cod_empresa = :EMP"),
            {{"DESC", conta.conta_desc},
             {"FORN", conta.conta_fornecedor},
             {"TOTAL", conta.conta_valor_total},
             {"EMISSAO", dateOrNull(conta.conta_data_emissao)},
             {"P_VENC", dateOrNull(conta.conta_p_venc)},
             {"QTD", conta.conta_qtd_parcelas},
             {"UNIDADE", conta.cod_unidade},
             {"CENTRO", conta.cod_centro_custo},
             {"CONTA", conta.conta_id},
             {"EMP", empresa}});
}

// Nothing is deleted: the instalments become CANCELADO, which takes them out of the default search
// and frees their bar codes. Returns false when the company has no such payable.
bool excluirConta(Dm& dm, int empresa, int contaId)
{
    bool feito = false;
    dm.transaction([&] {
        // The header is the lock: a settlement of one of its instalments waits for the cancellation.
        const QSqlRecord r = dm.first(QStringLiteral("SELECT conta_id FROM contas_pagar "
                                                     "WHERE conta_id = :CONTA AND conta_cod_empresa = :EMP FOR UPDATE"),
                                      {{"CONTA", contaId}, {"EMP", empresa}});
        // Leaves only the lambda; `feito` stays false and the function still returns normally.
        if (r.isEmpty())
            return;
        // No company condition is needed, since the locked header has already tied this id to
        // `empresa`. There is no status condition either, so paid instalments are cancelled with
        // the rest.
        dm.exec(QStringLiteral("UPDATE contas_pagar_detalhe SET detalhe_status = 'CANCELADO' "
                               "WHERE detalhe_conta_id = :CONTA"),
                {{"CONTA", contaId}});
        feito = true;
    });
    return feito;
}

// Returns a default Conta when the id does not exist in this company, so the caller must check for
// that. With the left joins, a payable whose unit or cost centre has no row still loads, with that
// name empty.
Conta carregarConta(Dm& dm, int empresa, int contaId)
{
    const QSqlRecord r = dm.first(
        QStringLiteral("SELECT C.conta_id, C.conta_desc, C.conta_valor_total, C.conta_data_emissao, "
                       "C.conta_p_venc, C.conta_qtd_parcelas, C.conta_fornecedor, C.cod_unidade, "
                       "C.cod_centro_custo, U.nome AS unidade_nome, CC.nome AS centro_custo_nome "
                       "FROM contas_pagar C "
                       "LEFT JOIN unidade U ON (U.cod = C.cod_unidade AND U.cod_empresa = C.conta_cod_empresa) "
                       "LEFT JOIN centro_custo CC ON (CC.cod = C.cod_centro_custo "
                       "AND CC.cod_empresa = C.conta_cod_empresa) "
                       "WHERE C.conta_id = :CONTA AND C.conta_cod_empresa = :EMP"),
        {{"CONTA", contaId}, {"EMP", empresa}});
    Conta c;
    if (r.isEmpty())
        return c;
    c.conta_id = r.value("conta_id").toInt();
    c.conta_desc = r.value("conta_desc").toString();
    c.conta_valor_total = r.value("conta_valor_total").toDouble();
    c.conta_data_emissao = r.value("conta_data_emissao").toDate();
    c.conta_p_venc = r.value("conta_p_venc").toDate();
    c.conta_qtd_parcelas = r.value("conta_qtd_parcelas").toInt();
    c.conta_fornecedor = r.value("conta_fornecedor").toInt();
    c.cod_unidade = r.value("cod_unidade").toInt();
    c.cod_centro_custo = r.value("cod_centro_custo").toInt();
    c.unidade_nome = r.value("unidade_nome").toString().trimmed();
    c.centro_custo_nome = r.value("centro_custo_nome").toString().trimmed();
    return c;
}

namespace {
// Copies the whole result into maps keyed by field name, leaving nothing to fetch later. Two
// columns of one name would collapse into the last, so queries read this way need aliases such as
// unidade_nome and centro_custo_nome.
QList<QVariantMap> linhas(QSqlQuery q)
{
    QList<QVariantMap> rows;
    while (q.next()) {
        const QSqlRecord r = q.record();
        QVariantMap m;
        for (int i = 0; i < r.count(); ++i)
            m.insert(r.fieldName(i), r.value(i));
        rows << m;
    }
    return rows;
}

// Reads by position: the query must select the code first and the name second, and each option
// comes out as name, then code.
Opcoes opcoes(QSqlQuery q)
{
    Opcoes out;
    while (q.next())
        out.append({q.value(1).toString().trimmed(), q.value(0).toInt()});
    return out;
}
} // namespace

// The join to the header is there to enforce the company, as an instalment row is reached here
// only through its payable. Cancelled instalments are listed too.
QList<QVariantMap> listarParcelas(Dm& dm, int empresa, int contaId)
{
    return linhas(dm.exec(QStringLiteral("SELECT D.* FROM contas_pagar_detalhe D "
                                         "JOIN contas_pagar C ON C.conta_id = D.detalhe_conta_id "
                                         "WHERE D.detalhe_conta_id = :CONTA AND C.conta_cod_empresa = :EMP "
                                         "ORDER BY D.detalhe_n_parcela"),
                          {{"CONTA", contaId}, {"EMP", empresa}}));
}

// Settles one instalment, reading its status under the lock and writing in the same transaction.
// Of two settlements of the same instalment, the later one waits, then finds PAGO and returns
// JaBaixada without overwriting the first payment's data.
BaixaResultado baixarParcela(Dm& dm, int empresa, const Baixa& b)
{
    // The answer for an id with no row in this company; the lambda replaces it once the row is
    // found.
    BaixaResultado out = BaixaResultado::NaoEncontrada;
    dm.transaction([&] {
        // Header first, as the cancellation does, then the instalment: both wait in the same order.
        const QSqlRecord r = dm.first(QStringLiteral("SELECT D.detalhe_status FROM contas_pagar C "
                                                     "JOIN contas_pagar_detalhe D ON D.detalhe_conta_id = C.conta_id "
                                                     "WHERE D.detalhe_id = :ID AND C.conta_cod_empresa = :EMP "
                                                     "FOR UPDATE"),
                                      {{"ID", b.detalheId}, {"EMP", empresa}});
        if (r.isEmpty())
            return;
        const QString status = r.value(0).toString();
        if (status == QLatin1String("PAGO")) {
            out = BaixaResultado::JaBaixada;
            return;
        }
        // Only the two open statuses may be settled. Any other text, not just CANCELADO, ends
        // here, so a new open status would have to be added to this test.
        if (status != QLatin1String("AGUARDANDO") && status != QLatin1String("VENCIDO")) {
            out = BaixaResultado::Cancelada;
            return;
        }
        // The id alone is enough: company and status were checked on the row this transaction
        // holds locked.
        dm.exec(QStringLiteral("UPDATE contas_pagar_detalhe SET detalhe_data_pag = :DATA, forma_pag = :FORMA, "
                               "valor_pago = :VALOR, observacao = :OBS, detalhe_status = 'PAGO' "
                               "WHERE detalhe_id = :ID"),
                {{"DATA", dateOrNull(b.data)},
                 {"FORMA", b.forma},
                 {"VALOR", b.valorPago},
                 {"OBS", b.observacao},
                 {"ID", b.detalheId}});
        out = BaixaResultado::Baixada;
    });
    return out;
}

// An empty text means the settlement succeeded, so callers can show the result only when it is not
// empty.
QString mensagemBaixa(BaixaResultado r)
{
    switch (r) {
    case BaixaResultado::Baixada:
        return QString();
    case BaixaResultado::JaBaixada:
        return QStringLiteral("Atenção! Esta parcela já encontra-se baixada.");
    case BaixaResultado::Cancelada:
        return QStringLiteral("Esta parcela foi cancelada (conta excluída) e não pode ser baixada.");
    // Breaks out to the final return, which also serves a value outside the enum. With no default
    // case, compilers can warn when a new result is left unhandled.
    case BaixaResultado::NaoEncontrada:
        break;
    }
    return QStringLiteral("Parcela não encontrada.");
}

// Returns the search text and fills `params` with the bindings it needs; the two must be used
// together. The result has one row per instalment, with the header columns repeated in each. Every
// fragment ends in a blank so that the next can follow directly. A payable whose supplier row is
// missing does not appear, since that join is an inner one.
QString sqlPesquisa(const Filtro& f, int codEmpresa, QVariantMap& params)
{
    QString sql = QStringLiteral(
        "SELECT C.conta_id, C.conta_desc, C.conta_valor_total, "
        "C.conta_data_emissao, C.conta_p_venc, C.conta_qtd_parcelas, "
        "D.detalhe_status, D.detalhe_valor_parc, D.detalhe_data_vence, "
        "D.detalhe_n_parcela, D.valor_pago, D.detalhe_id, D.detalhe_data_pag, "
        "D.codigo_barra, "
        "U.nome AS unidade_nome, "
        "CC.nome AS centro_custo_nome, "
        "F.forn_nome AS fornecedor "
        "FROM contas_pagar C "
        "JOIN fornecedores F ON (F.forn_id = C.conta_fornecedor) "
        "JOIN contas_pagar_detalhe D ON (D.detalhe_conta_id = C.conta_id) "
        // A payable whose unit or cost centre is missing (purchase imports use 1) still shows;
        // a code of another company's register names nothing here.
        "LEFT JOIN unidade U ON (U.cod = C.cod_unidade AND U.cod_empresa = C.conta_cod_empresa) "
        "LEFT JOIN centro_custo CC ON (CC.cod = C.cod_centro_custo AND CC.cod_empresa = C.conta_cod_empresa) "
        "WHERE C.conta_cod_empresa=:COD_EMPRESA ");
    // Drops bindings from an earlier search, which might have no placeholder in the new text.
    params.clear();
    params.insert(QStringLiteral("COD_EMPRESA"), codEmpresa);
    // Both ends are included. Each branch that appends this text must also call datas(), or its
    // two placeholders stay unbound.
    const QString periodo = QStringLiteral("AND D.detalhe_data_vence between :data_ini and :data_fim ");
    auto datas = [&] {
        params.insert(QStringLiteral("data_ini"), f.dataIni.toString(QStringLiteral("yyyy-MM-dd")));
        params.insert(QStringLiteral("data_fim"), f.dataFim.toString(QStringLiteral("yyyy-MM-dd")));
    };
    if (f.status == QLatin1String("PAGO") || f.status == QLatin1String("AGUARDANDO")) {
        sql += periodo + QStringLiteral("AND D.detalhe_status = :STATUS ");
        datas();
        params.insert(QStringLiteral("STATUS"), f.status);
    } else if (f.status == QLatin1String("AGUARDANDO/VENCIDO")) {
        sql += periodo + QStringLiteral("AND D.detalhe_status IN ('AGUARDANDO', 'VENCIDO') ");
        datas();
    } else if (f.status == QLatin1String("VENCIDO")) {
        // The period is left out on purpose of this branch, so overdue instalments are listed
        // however old they are and the dates of the filter have no effect.
        sql += QStringLiteral("AND D.detalhe_status = 'VENCIDO' ");
    } else if (f.status.isEmpty()) {
        // With no status chosen, everything in the period except cancelled instalments is listed.
        sql += periodo + QStringLiteral("AND D.detalhe_status <> 'CANCELADO' ");
        datas();
    }
    if (!f.texto.isEmpty()) {
        static const char* const campos[] = {"D.detalhe_id", "C.conta_desc", "F.forn_nome"};
        // The column name goes into the text, so the index is clamped to the table: -1 becomes 0
        // and 7 becomes 2. A search on detalhe_id compares the number as text, so "12" also finds
        // 112 and 120.
        const int i = qBound(0, f.pesquisarPor, 2);
        sql += QStringLiteral("AND %1 LIKE :TEXTO ").arg(QLatin1String(campos[i]));
        params.insert(QStringLiteral("TEXTO"), likeContains(f.texto));
    }
    // Zero or less means no choice, for the unit here as for the cost centre below.
    if (f.codUnidade > 0) {
        sql += QStringLiteral("AND C.cod_unidade=:COD_UNIDADE ");
        params.insert(QStringLiteral("COD_UNIDADE"), f.codUnidade);
    }
    if (f.codCentroCusto > 0) {
        sql += QStringLiteral("AND C.cod_centro_custo=:COD_CENTRO_CUSTO ");
        params.insert(QStringLiteral("COD_CENTRO_CUSTO"), f.codCentroCusto);
    }
    sql += QStringLiteral("order by D.detalhe_data_vence");
    return sql;
}

// Changes rows in AGUARDANDO and no others, so paid and cancelled instalments are left alone. It
// covers all companies in one statement. The VENCIDO search reads the stored status and does not
// compare dates, so it shows what the latest run has marked.
void AtualizaContasStatus(Dm& dm)
{
    try {
        dm.exec("UPDATE contas_pagar_detalhe SET detalhe_status='VENCIDO' "
                "WHERE detalhe_data_vence < :DATA_ATUAL "
                "AND detalhe_status = 'AGUARDANDO' ",
                {{"DATA_ATUAL", dm.clock().now()}});
    } catch (const DbError&) {
        // Marking overdue instalments is a courtesy; the screens still work without it.
    }
}

// Hands back the open query for the caller to step through; pesquisarLinhas runs the same search
// but reads all of it at once.
QSqlQuery pesquisar(Dm& dm, int empresa, const Filtro& f)
{
    QVariantMap params;
    const QString sql = sqlPesquisa(f, empresa, params);
    return dm.exec(sql, params);
}

QList<QVariantMap> pesquisarLinhas(Dm& dm, int empresa, const Filtro& f)
{
    return linhas(pesquisar(dm, empresa, f));
}

Opcoes unidades(Dm& dm, int empresa)
{
    return opcoes(dm.exec(QStringLiteral("SELECT cod, nome FROM unidade WHERE cod_empresa=:EMP "
                                         "AND status = 'Ativo' ORDER BY nome"),
                          {{"EMP", empresa}}));
}

// Without `soAtivos` the inactive cost centres are listed as well, which lets a payable that still
// refers to one be matched to its name.
Opcoes centrosCusto(Dm& dm, int empresa, bool soAtivos)
{
    return opcoes(dm.exec(soAtivos ? QStringLiteral("SELECT cod, nome FROM centro_custo WHERE cod_empresa=:EMP "
                                                    "AND status = 'Ativo' ORDER BY nome")
                                   : QStringLiteral("SELECT cod, nome FROM centro_custo where cod_empresa=:EMP "
                                                    "ORDER BY nome"),
                          {{"EMP", empresa}}));
}

Opcoes fornecedores(Dm& dm, int empresa)
{
    return opcoes(dm.exec(QStringLiteral("SELECT forn_id, forn_nome FROM fornecedores "
                                         "where forn_cod_empresa=:EMP ORDER BY forn_nome"),
                          {{"EMP", empresa}}));
}

// Builds the totals line. With 100.00 due, a payment of 103.50 shows Juros 3.50; a payment of
// 80.00 shows a difference of 20.00, labelled Desconto when a status is chosen and Faltante
// otherwise. With nothing paid, only the amount due is shown.
Resumo resumoValores(double vencimentos, double pago, bool statusEscolhido)
{
    const QString due = money::formatMoney(vencimentos);
    if (pago == 0)
        return {QStringLiteral("Vencimentos: ") + due, 18};
    const QString paid = money::formatMoney(pago);
    // Compared in whole cents, because sums of doubles drift: 0.1 + 0.2 due against 0.3 paid would
    // look short by a fraction, yet both are 30 cents.
    const qint64 dc = std::llround(vencimentos * 100.0);
    const qint64 pc = std::llround(pago * 100.0);
    // An exact payment also takes this branch and shows Juros of zero.
    if (pc >= dc)
        return {QStringLiteral("Vencimentos: ") + due + QStringLiteral(" / Pago: ") + paid
                    + QStringLiteral(" / Juros: ") + money::formatMoney(double(pc - dc) / 100.0),
                13};
    const QString rotulo = statusEscolhido ? QStringLiteral(" / Desconto: ") : QStringLiteral(" / Faltante: ");
    return {QStringLiteral("Vencimentos: ") + due + QStringLiteral(" / Pago: ") + paid + rotulo
                + money::formatMoney(double(dc - pc) / 100.0),
            13};
}

QString diretorioPadrao()
{
    return documentsDir();
}

// A missing or empty entry falls back to the documents folder, which is returned as it comes. A
// configured folder always ends in a separator.
QString lerDiretorio(const QString& settingsDir)
{
    const IniFile ini(QDir(settingsDir).filePath(kIni));
    QString dir = ini.readString(kSecao, kChave);
    if (dir.isEmpty())
        return diretorioPadrao();
    if (!endsInSeparator(dir))
        dir += QLatin1Char('/');
    return dir;
}

// Stores the folder in the form lerDiretorio returns. Throws Refused with the path and the reason
// when the file cannot be written.
void gravarDiretorio(const QString& settingsDir, const QString& text)
{
    IniFile ini(QDir(settingsDir).filePath(kIni));
    QString dir = text.trimmed();
    // An empty text stays empty: adding "/" would turn it into the root folder, whereas
    // lerDiretorio takes an empty entry as the default.
    if (!dir.isEmpty() && !endsInSeparator(dir))
        dir += QLatin1Char('/');
    ini.writeString(kSecao, kChave, dir);
    if (!ini.save())
        throw Refused(QStringLiteral("Não foi possível gravar ") + ini.path() + QStringLiteral(": ") + ini.error());
}

QString arquivoDocumento(const QString& dir, int detalheId, QChar tipo)
{
    // The name comes from the numeric id alone, so it cannot leave the folder.
    QString base = dir;
    // QDir joins with "/", so a closing backslash is cut to keep the two separators from meeting.
    // A closing "/" needs no such step.
    if (base.endsWith(QLatin1Char('\\')))
        base.chop(1);
    // Id 12 with type B gives "12 - B.pdf". Existing documents are found by this pattern, so
    // changing it would orphan them.
    return QDir(base).filePath(QString::number(detalheId) + QStringLiteral(" - ") + tipo + QStringLiteral(".pdf"));
}

} // namespace mercalo::contas
