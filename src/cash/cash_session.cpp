#include "cash/cash_session.h"

#include "data/dm.h"
#include "data/money.h"

#include <QSqlField>

namespace mercalo {

namespace {

constexpr int kMovObsLength = 100; // movimento.mov_obs

const QString kSessionSelect = QStringLiteral("SELECT * FROM caixa, usuarios WHERE caixa_usuario = user_id ");

QVariantMap toMap(const QSqlRecord& r)
{
    QVariantMap m;
    for (int i = 0; i < r.count(); ++i)
        m.insert(r.fieldName(i), r.value(i));
    return m;
}

} // namespace

CaixaRow CaixaRow::fromRecord(const QSqlRecord& r)
{
    CaixaRow s;
    s.caixa_id = r.value("caixa_id").toInt();
    s.caixa_usuario = r.value("caixa_usuario").toInt();
    s.caixa_data_abre = r.value("caixa_data_abre").toDate();
    s.caixa_hora_abre = r.value("caixa_hora_abre").toTime();
    s.caixa_data_fecha = r.value("caixa_data_fecha").toDate();
    s.caixa_hora_fecha = r.value("caixa_hora_fecha").toTime();
    s.caixa_inicial = r.value("caixa_inicial").toDouble();
    s.caixa_dinheiro = r.value("caixa_dinheiro").toDouble();
    s.caixa_cartao_debto = r.value("caixa_cartao_debto").toDouble();
    s.caixa_cartao_credito = r.value("caixa_cartao_credito").toDouble();
    s.caixa_crediario = r.value("caixa_crediario").toDouble();
    s.caixa_pix = r.value("caixa_pix").toDouble();
    s.caixa_cheque = r.value("caixa_cheque").toDouble();
    s.caixa_carga = r.value("caixa_carga").toDouble();
    s.caixa_sangria = r.value("caixa_sangria").toDouble();
    s.caixa_troco = r.value("caixa_troco").toDouble();
    s.user_nome_completo = r.value("user_nome_completo").toString();
    s.user_cod_empresa = r.value("user_cod_empresa").toInt();
    s.record = r;
    return s;
}

QString movementPrefix(MovementKind kind)
{
    return kind == MovementKind::Carga ? QStringLiteral("CARGA - ") : QStringLiteral("SANGRIA - ");
}

int movementObsMaxLength(MovementKind kind)
{
    return kMovObsLength - int(movementPrefix(kind).size());
}

namespace {

QString acimaDoLimite(double valor)
{
    // Written as a negated range test so that a NaN is refused too.
    if (!(valor <= kMaxValorCaixa))
        return QStringLiteral("Valor acima do limite permitido (%1).").arg(money::formatMoney(kMaxValorCaixa));
    return QString();
}

} // namespace

QString recusaValorInicial(double valor)
{
    if (!(valor >= 0))
        return QStringLiteral("O valor inicial não pode ser negativo.");
    return acimaDoLimite(valor);
}

QString recusaValorMovimento(double valor)
{
    if (!(valor > 0))
        return QStringLiteral("Digite um valor maior que zero.");
    return acimaDoLimite(valor);
}

QString confirmacaoSangria(double valor, double dinheiroNaGaveta)
{
    if (money::toFixed4(valor) <= money::toFixed4(dinheiroNaGaveta))
        return QString();
    return QStringLiteral("O valor da sangria (%1) é maior que o dinheiro em caixa (%2). Deseja continuar?")
        .arg(money::formatMoney(valor), money::formatMoney(dinheiroNaGaveta));
}

double sumFixed4(std::initializer_list<double> values)
{
    qint64 acc = 0;
    for (double v : values)
        acc += money::toFixed4(v);
    return money::fromFixed4(acc);
}

double totalDoDia(const VendasDoDia& v, double cheque)
{
    return sumFixed4({v.dinheiro, v.debito, v.credito, v.pix, v.crediario, cheque});
}

double dinheiroEmCaixa(double inicial, double dinheiroVendas, double carga, double sangria, double recebidoEmDinheiro)
{
    return sumFixed4({inicial, dinheiroVendas, carga, -sangria, recebidoEmDinheiro});
}

double RecebimentosCrediario::total() const
{
    return sumFixed4({dinheiro, debito, credito, pix, cheque});
}

QList<CaixaRow> CashRegister::readSessions(const QString& sql, const QVariantMap& params)
{
    QList<CaixaRow> out;
    QSqlQuery q = dm_.exec(sql, params);
    while (q.next())
        out << CaixaRow::fromRecord(q.record());
    return out;
}

QList<CaixaRow> CashRegister::sessionsOfDay(int user, const QDate& day)
{
    // Oldest first, so "the first row" is the same on every server.
    return readSessions(kSessionSelect
                            + QStringLiteral("AND caixa_usuario = :user and caixa_data_abre = :data "
                                             "ORDER BY caixa_id"),
                        {{"user", user}, {"data", day}});
}

int CashRegister::firstSessionOfDay(int user, const QDate& day)
{
    const QSqlRecord r = dm_.first(QStringLiteral("SELECT caixa_id, caixa_usuario, caixa_data_abre FROM caixa "
                                                  "WHERE caixa_usuario = :user and caixa_data_abre = :data "
                                                  "ORDER BY caixa_id LIMIT 1"),
                                   {{"user", user}, {"data", day}});
    return r.isEmpty() ? 0 : r.value(0).toInt();
}

CaixaRow CashRegister::session(int caixaId)
{
    const auto rows = readSessions(kSessionSelect + QStringLiteral("AND caixa_id = :id"), {{"id", caixaId}});
    return rows.isEmpty() ? CaixaRow() : rows.first();
}

int CashRegister::abrir(int user, const QDateTime& now, double inicial)
{
    if (const QString recusa = recusaValorInicial(inicial); !recusa.isEmpty())
        throw CashAmountRefused(recusa);
    QSqlQuery q = dm_.exec(
        QStringLiteral("INSERT INTO caixa (caixa_data_abre, caixa_hora_abre, caixa_dinheiro, caixa_cartao_debto, "
                       "caixa_cartao_credito, caixa_crediario, caixa_cheque, caixa_carga, caixa_sangria, "
                       "caixa_inicial, caixa_usuario) "
                       "VALUES (:data, :hora, 0, 0, 0, 0, 0, 0, 0, :inicial, :user)"),
        {{"data", now.date()}, {"hora", now.time()}, {"inicial", inicial}, {"user", user}});
    return q.lastInsertId().toInt();
}

void CashRegister::registrarMovimento(MovementKind kind, int caixaId, int recorder, const QDateTime& now, double valor,
                                      const QString& obs)
{
    const QString column =
        kind == MovementKind::Carga ? QStringLiteral("caixa_carga") : QStringLiteral("caixa_sangria");
    if (const QString recusa = recusaValorMovimento(valor); !recusa.isEmpty())
        throw CashAmountRefused(recusa);
    const QString text = (movementPrefix(kind) + obs).left(kMovObsLength);
    // The running sum and its movement row go together: a failed insert must
    // not leave the session's sum changed.
    dm_.retryingTransaction([&] {
        dm_.exec(QStringLiteral("UPDATE caixa SET %1 = COALESCE(%1, 0) + :valor WHERE caixa_id = :id").arg(column),
                 {{"valor", valor}, {"id", caixaId}});
        dm_.exec(
            QStringLiteral("INSERT INTO movimento (mov_data, mov_hora, mov_valor, mov_usuario, mov_obs, mov_caixa) "
                           "VALUES (:data, :hora, :valor, :usuario, :obs, :caixa)"),
            {{"data", now.date()},
             {"hora", now.time()},
             {"valor", valor},
             {"usuario", recorder},
             {"obs", text},
             {"caixa", caixaId}});
    });
}

bool CashRegister::fechar(int caixaId, const QDateTime& now)
{
    const CaixaRow s = session(caixaId);
    if (s.caixa_id == 0 || s.isClosed())
        return false;
    dm_.exec(QStringLiteral("UPDATE caixa SET caixa_data_fecha = :data, caixa_hora_fecha = :hora "
                            "WHERE caixa_id = :id"),
             {{"data", now.date()}, {"hora", now.time()}, {"id", caixaId}});
    return true;
}

void CashRegister::reabrir(int caixaId)
{
    dm_.exec(QStringLiteral("UPDATE caixa SET caixa_data_fecha = NULL WHERE caixa_id = :id"), {{"id", caixaId}});
}

QList<CaixaRow> CashRegister::todosOsDias(int user, int empresa)
{
    return readSessions(kSessionSelect
                            + QStringLiteral("AND caixa_usuario = :user and user_cod_empresa = :emp "
                                             "ORDER BY caixa_id"),
                        {{"user", user}, {"emp", empresa}});
}

QList<CaixaRow> CashRegister::todosOsUsuarios(int empresa)
{
    return readSessions(kSessionSelect + QStringLiteral("AND user_cod_empresa = :emp ORDER BY caixa_id"),
                        {{"emp", empresa}});
}

VendasDoDia CashRegister::vendasDoDia(int usuario, const QDate& date)
{
    const QSqlRecord r = dm_.first(QStringLiteral("SELECT SUM(ped_dinheiro) AS DINHEIRO, SUM(ped_credito) AS CREDITO, "
                                                  "SUM(ped_debito) AS DEBITO, SUM(ped_pix) AS PIX, "
                                                  "SUM(ped_crediario) AS CREDIARIO "
                                                  "FROM pedidos WHERE ped_usuario = :USUARIO AND ped_data = :DATA "
                                                  "AND ped_fechado = 'SIM'"),
                                   {{"USUARIO", usuario}, {"DATA", date.toString(QStringLiteral("yyyy-MM-dd"))}});
    VendasDoDia v;
    if (r.isEmpty())
        return v;
    // NULL (no sale) reads as 0; the server's double sums are taken to the
    // four-decimal grid the screen adds on.
    v.dinheiro = money::fixed4(r.value("DINHEIRO").toDouble());
    v.credito = money::fixed4(r.value("CREDITO").toDouble());
    v.debito = money::fixed4(r.value("DEBITO").toDouble());
    v.pix = money::fixed4(r.value("PIX").toDouble());
    v.crediario = money::fixed4(r.value("CREDIARIO").toDouble());
    return v;
}

RecebimentosCrediario CashRegister::recebimentosCrediario(int usuario, const QDate& date)
{
    QSqlQuery q = dm_.exec(QStringLiteral("SELECT forma, SUM(valor) FROM crediario_pagamentos "
                                          "WHERE usuario = :USUARIO AND data = :DATA GROUP BY forma"),
                           {{"USUARIO", usuario}, {"DATA", date}});
    RecebimentosCrediario r;
    while (q.next()) {
        const double v = money::fixed4(q.value(1).toDouble());
        switch (q.value(0).toInt()) {
        case 1:
            r.dinheiro = v;
            break;
        case 3:
            r.credito = v;
            break;
        case 4:
            r.debito = v;
            break;
        case 5:
            r.cheque = v;
            break;
        case 7:
            r.pix = v;
            break;
        default:
            break; // no other form is taken for a store-credit payment
        }
    }
    return r;
}

double CashRegister::somaMovimentos(int caixaId, const QString& word)
{
    const QSqlRecord r = dm_.first(QStringLiteral("SELECT SUM(mov_valor) FROM movimento "
                                                  "WHERE mov_caixa = :caixa AND mov_obs LIKE :palavra"),
                                   {{"caixa", caixaId}, {"palavra", QLatin1Char('%') + word + QLatin1Char('%')}});
    const double sum = r.isEmpty() ? 0.0 : money::fixed4(r.value(0).toDouble());
    return sum > 0 ? sum : 0.0;
}

QList<MovimentoRow> CashRegister::movimentos(int caixaId)
{
    QList<MovimentoRow> out;
    QSqlQuery q = dm_.exec(QStringLiteral("SELECT * FROM movimento WHERE mov_caixa = :caixa ORDER BY mov_id"),
                           {{"caixa", caixaId}});
    while (q.next()) {
        MovimentoRow m;
        m.mov_id = q.value("mov_id").toInt();
        m.mov_data = q.value("mov_data").toDate();
        m.mov_hora = q.value("mov_hora").toTime();
        m.mov_obs = q.value("mov_obs").toString();
        m.mov_valor = q.value("mov_valor").toDouble();
        m.mov_usuario = q.value("mov_usuario").toInt();
        out << m;
    }
    return out;
}

CaixaFigures CashRegister::figures(const CaixaRow& s)
{
    CaixaFigures f;
    f.inicial = s.caixa_inicial;
    f.troco = s.caixa_troco;
    if (s.caixa_id == 0)
        return f;
    f.vendas = vendasDoDia(s.caixa_usuario, s.caixa_data_abre);
    f.recebimentos = recebimentosCrediario(s.caixa_usuario, s.caixa_data_abre);
    f.totalDia = totalDoDia(f.vendas, s.caixa_cheque);
    f.dinheiroEmCaixa =
        dinheiroEmCaixa(s.caixa_inicial, f.vendas.dinheiro, s.caixa_carga, s.caixa_sangria, f.recebimentos.dinheiro);
    f.sangria = somaMovimentos(s.caixa_id, QStringLiteral("SANGRIA"));
    f.carga = somaMovimentos(s.caixa_id, QStringLiteral("CARGA"));
    return f;
}

double CashRegister::dinheiroNaGaveta(int caixaId)
{
    const CaixaRow s = session(caixaId);
    return s.caixa_id == 0 ? 0.0 : figures(s).dinheiroEmCaixa;
}

QString caixaDisplayText(double value)
{
    return money::formatMoney(value);
}

ResumoCaixa resumoDoCaixa(const CaixaRow& s, const CaixaFigures& f, const QSqlRecord& empresa)
{
    ResumoCaixa r;
    if (s.caixa_id != 0)
        r.recibo << toMap(s.record);
    if (!empresa.isEmpty())
        r.frxEmpresa << toMap(empresa);
    r.variables = {{"dinheiro", caixaDisplayText(f.vendas.dinheiro)},
                   {"pix", caixaDisplayText(f.vendas.pix)},
                   {"debito", caixaDisplayText(f.vendas.debito)},
                   {"credito", caixaDisplayText(f.vendas.credito)},
                   {"crediario", caixaDisplayText(f.vendas.crediario)},
                   {"total", caixaDisplayText(f.totalDia)},
                   {"rec_dinheiro", caixaDisplayText(f.recebimentos.dinheiro)},
                   {"rec_pix", caixaDisplayText(f.recebimentos.pix)},
                   {"rec_debito", caixaDisplayText(f.recebimentos.debito)},
                   {"rec_credito", caixaDisplayText(f.recebimentos.credito)},
                   {"rec_cheque", caixaDisplayText(f.recebimentos.cheque)},
                   {"rec_total", caixaDisplayText(f.recebimentos.total())},
                   {"dinheiro_caixa", caixaDisplayText(f.dinheiroEmCaixa)}};
    return r;
}

} // namespace mercalo
