#pragma once
// The operator's daily cash session: opening, supplies and withdrawals,
// closing and reopening, the session lists and the figures of the cash screen.
// Every routine reaches the database through Dm and throws DbError.
#include "platform/error.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QTime>
#include <QVariantMap>

namespace mercalo {

/// An amount the cash session does not take; the text says why.
class CashAmountRefused : public Error {
public:
    using Error::Error;
};

class Dm;

/// One session row joined with its owner (caixa x usuarios).
struct CaixaRow {
    int caixa_id = 0;
    int caixa_usuario = 0;
    QDate caixa_data_abre;
    QTime caixa_hora_abre;
    QDate caixa_data_fecha; // invalid while the session is open
    QTime caixa_hora_fecha;
    double caixa_inicial = 0;
    double caixa_dinheiro = 0;
    double caixa_cartao_debto = 0;
    double caixa_cartao_credito = 0;
    double caixa_crediario = 0;
    double caixa_pix = 0;
    double caixa_cheque = 0;
    double caixa_carga = 0;
    double caixa_sangria = 0;
    double caixa_troco = 0;
    QString user_nome_completo;
    int user_cod_empresa = 0;
    /// Every column of the joined row, as read (for the summary's data set).
    QSqlRecord record;

    bool isClosed() const { return caixa_data_fecha.isValid(); }
    static CaixaRow fromRecord(const QSqlRecord& r);
};

/// One supply or withdrawal of a session.
struct MovimentoRow {
    int mov_id = 0;
    QDate mov_data;
    QTime mov_hora;
    QString mov_obs;
    double mov_valor = 0;
    int mov_usuario = 0;
};

/// The day's sales of a session's owner on the session's date, per form.
struct VendasDoDia {
    double dinheiro = 0;
    double debito = 0;
    double credito = 0;
    double pix = 0;
    double crediario = 0;
};

/// Store-credit payments the session's owner took on the session's date, per form.
struct RecebimentosCrediario {
    double dinheiro = 0;
    double debito = 0;
    double credito = 0;
    double pix = 0;
    double cheque = 0;
    double total() const;
};

/// Everything the cash screen shows for one session.
struct CaixaFigures {
    VendasDoDia vendas;
    RecebimentosCrediario recebimentos;
    double totalDia = 0;        // "TOTAL DO DIA"
    double dinheiroEmCaixa = 0; // "DINHEIRO EM CAIXA" (store-credit payments in cash included)
    double carga = 0;           // supplies found by the movement texts
    double sangria = 0;         // withdrawals found by the movement texts
    double inicial = 0;
    double troco = 0;
};

enum class MovementKind { Carga, Sangria };

/// Prefix written in front of the operator's observation ("CARGA - ", "SANGRIA - ").
QString movementPrefix(MovementKind kind);
/// Longest observation that still fits mov_obs after the prefix.
int movementObsMaxLength(MovementKind kind);

/// Largest amount a cash entry takes: what the sale-total column holds
/// (DECIMAL(12,2)); the drawer never sees more than a sale can carry.
constexpr double kMaxValorCaixa = 9999999999.99;
/// Why a typed opening float is refused (negative, beyond the limit), or an empty text.
QString recusaValorInicial(double valor);
/// Why a typed supply or withdrawal is refused (not above zero, beyond the limit), or an empty text.
QString recusaValorMovimento(double valor);
/// The question asked before a withdrawal above the cash in the drawer, or an
/// empty text when the drawer holds enough.
QString confirmacaoSangria(double valor, double dinheiroNaGaveta);

/// Sum in four-decimal fixed point: each operand is rounded to 1/10000 before adding.
double sumFixed4(std::initializer_list<double> values);
/// TOTAL DO DIA = the five day figures + the session's cheques.
double totalDoDia(const VendasDoDia& v, double cheque);
/// DINHEIRO EM CAIXA = float + cash sales + supplies - withdrawals (change is not subtracted)
/// + store-credit payments taken in cash.
double dinheiroEmCaixa(double inicial, double dinheiroVendas, double carga, double sangria,
                       double recebidoEmDinheiro = 0);

class CashRegister {
public:
    explicit CashRegister(Dm& dm) : dm_(dm) {}

    /// The sessions the operator opened on `day`, oldest first (the first is "the" session).
    /// Closed sessions count: the check does not look at the closing date.
    QList<CaixaRow> sessionsOfDay(int user, const QDate& day);
    /// caixa_id of the operator's first session of `day`, or 0 (supply/withdrawal tools).
    int firstSessionOfDay(int user, const QDate& day);
    /// The session row, re-read; caixa_id 0 when it does not exist.
    CaixaRow session(int caixaId);

    /// Opens a session for `user` at `now` with the typed float; returns its caixa_id.
    /// A float refused by recusaValorInicial throws CashAmountRefused.
    int abrir(int user, const QDateTime& now, double inicial);

    /// Adds `valor` to the session's running sum and records the movement row
    /// (mov_usuario = `recorder`, the operator who typed it), as one transaction.
    /// The observation is cut to what mov_obs holds. An amount refused by
    /// recusaValorMovimento throws CashAmountRefused and writes nothing.
    void registrarMovimento(MovementKind kind, int caixaId, int recorder, const QDateTime& now, double valor,
                            const QString& obs);

    /// Writes the closing date and time. False when the session is already closed.
    bool fechar(int caixaId, const QDateTime& now);
    /// Clears the closing date (the closing time stays).
    void reabrir(int caixaId);

    /// "Todos os Dias": every session of the operator in the company, oldest first.
    QList<CaixaRow> todosOsDias(int user, int empresa);
    /// "Todos os Usuários": every session of the company's operators, oldest first.
    QList<CaixaRow> todosOsUsuarios(int empresa);

    /// Closed sales of the owner on `date` summed per payment form (0 when none).
    VendasDoDia vendasDoDia(int usuario, const QDate& date);
    /// Store-credit payments `usuario` took on `date`, summed per form (0 when none).
    RecebimentosCrediario recebimentosCrediario(int usuario, const QDate& date);
    /// Sum of the session's movements whose text contains `word`; 0 when not positive.
    double somaMovimentos(int caixaId, const QString& word);
    QList<MovimentoRow> movimentos(int caixaId);
    /// Every figure of the cash screen for `s`.
    CaixaFigures figures(const CaixaRow& s);
    /// "DINHEIRO EM CAIXA" of the session, re-read (0 when it does not exist).
    double dinheiroNaGaveta(int caixaId);

private:
    QList<CaixaRow> readSessions(const QString& sql, const QVariantMap& params);
    Dm& dm_;
};

/// What the cash summary prints: the session row ("Recibo"), the company row
/// ("frxEmpresa") and the six variables holding the screen's texts.
struct ResumoCaixa {
    QList<QVariantMap> recibo;
    QList<QVariantMap> frxEmpresa;
    /// dinheiro, pix, debito, credito, crediario, total (the day's sales); rec_dinheiro,
    /// rec_pix, rec_debito, rec_credito, rec_cheque, rec_total (store-credit payments);
    /// dinheiro_caixa (the cash expected in the drawer).
    QVariantMap variables;
};
/// Money as the cash screen shows it ("R$ 1.234,50").
QString caixaDisplayText(double value);
ResumoCaixa resumoDoCaixa(const CaixaRow& s, const CaixaFigures& f, const QSqlRecord& empresa);

} // namespace mercalo
