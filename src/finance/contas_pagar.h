#pragma once
// Accounts payable: accounts with their instalments, the instalment search
// with its summary, settlement, cancellation and the documents folder.
#include "platform/error.h"
#include <QDate>
#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QVariantMap>
#include <stdexcept>

namespace mercalo {

class Dm;

namespace contas {

/// A rule refused the operation; the text is the message for the operator.
class Refused : public Error {
public:
    using Error::Error;
};

inline constexpr int kMaxCodigoBarra = 300;
inline constexpr int kMaxParcelas = 360;

/// The header of an account as the registration page holds it.
struct Conta {
    int conta_id = 0;
    QString conta_desc;
    int conta_fornecedor = 0;
    double conta_valor_total = 0;
    QDate conta_data_emissao;
    QDate conta_p_venc;
    int conta_qtd_parcelas = 0;
    int cod_unidade = 0;
    int cod_centro_custo = 0;
    /// Names of the unit and cost centre in the company's registers (empty when
    /// the code names none there); read by carregarConta, not written.
    QString unidade_nome;
    QString centro_custo_nome;
};

/// What the operator answers for each instalment.
struct ParcelaEntrada {
    QString nDoc;
    QString codigoBarra;
};

/// Due date of instalment i (1-based): the first plus i-1 calendar months,
/// the day clamped to the month's last day (31 Jan -> 29 Feb -> 31 Mar).
QDate vencimentoParcela(const QDate& primeiro, int i);
/// The total split in cents; the last instalment takes the remainder so the
/// instalments sum exactly to the total (100,00 / 3 = 33,33 + 33,33 + 33,34).
QList<double> valoresParcelas(double total, int n);

/// Typed total: Brazilian separators ("1.500,00" = 1500). Refused when
/// empty, not a number, zero, negative or absurd.
double parseValorTotal(const QString& text);
/// Typed number of instalments: a whole number from 1 to kMaxParcelas.
int parseQtdParcelas(const QString& text);
/// Refuses a split in which some instalment would be R$ 0,00 (fewer cents than
/// instalments). Throws Refused with the message for the operator.
void checarDivisao(double total, int n);

/// Creates the header and every instalment in one transaction and returns the
/// new conta_id. The split is checked (checarDivisao) and every bar code first (length, duplicates among the
/// live instalments and within the account), so a refused bar code
/// writes nothing. Throws Refused or DbError.
int criarConta(Dm& dm, int empresa, const Conta& conta, const QList<ParcelaEntrada>& parcelas);
/// True when a live (not "CANCELADO") instalment carries this bar code.
bool codigoBarraExiste(Dm& dm, const QString& codigo);
/// Updates the header only; the instalments are left as they are.
void alterarConta(Dm& dm, int empresa, const Conta& conta);
/// Marks every instalment of the account "CANCELADO"; the header stays.
/// False, writing nothing, when the account is not one of the company's.
bool excluirConta(Dm& dm, int empresa, int contaId);
/// The header of one account of the session company; conta_id 0 when not found.
Conta carregarConta(Dm& dm, int empresa, int contaId);
/// The account's instalments in instalment order, one column map per row
/// (none when the account is not one of the company's).
QList<QVariantMap> listarParcelas(Dm& dm, int empresa, int contaId);

struct Baixa {
    int detalheId = 0;
    QDate data;
    QString forma;
    double valorPago = 0;
    QString observacao;
};
enum class BaixaResultado {
    Baixada,       ///< settled now
    JaBaixada,     ///< already "PAGO": nothing written
    Cancelada,     ///< its account was deleted: nothing written
    NaoEncontrada, ///< no such instalment in the company: nothing written
};
/// Settles an "AGUARDANDO" or "VENCIDO" instalment of the company's accounts;
/// the row is locked while its state is judged. Throws DbError.
BaixaResultado baixarParcela(Dm& dm, int empresa, const Baixa& baixa);
/// The operator's message for a settlement that wrote nothing (empty for Baixada).
QString mensagemBaixa(BaixaResultado r);

/// Search filters of the "Pesquisa" page.
struct Filtro {
    QDate dataIni;
    QDate dataFim;
    QString status;       // "", "AGUARDANDO", "PAGO", "VENCIDO", "AGUARDANDO/VENCIDO"
    int pesquisarPor = 0; // 0 Código, 1 Descrição, 2 Fornecedor
    QString texto;
    int codUnidade = 0;
    int codCentroCusto = 0;
};
/// The search statement for the session company and its parameters.
QString sqlPesquisa(const Filtro& f, int codEmpresa, QVariantMap& params);
QSqlQuery pesquisar(Dm& dm, int empresa, const Filtro& f);
/// Marks every "AGUARDANDO" instalment due before now (dm's clock) as "VENCIDO".
/// Errors are swallowed.
void AtualizaContasStatus(Dm& dm);
/// The same search, one column map per row.
QList<QVariantMap> pesquisarLinhas(Dm& dm, int empresa, const Filtro& f);

/// Names with their ids for the pick lists, by name (names trimmed).
using Opcoes = QList<QPair<QString, int>>;
/// Units of the company, only the "Ativo" ones when `soAtivas`.
Opcoes unidades(Dm& dm, int empresa);
/// Cost centres of the company, only the "Ativo" ones when `soAtivos`.
Opcoes centrosCusto(Dm& dm, int empresa, bool soAtivos);
/// Suppliers of the company.
Opcoes fornecedores(Dm& dm, int empresa);

struct Resumo {
    QString texto;
    int fontSize = 18;
};
/// The summary line over the due and paid sums of the result rows.
Resumo resumoValores(double vencimentos, double pago, bool statusEscolhido);

/// Documents folder: ContasDiretorio.ini in `settingsDir`, or the default
/// folder under the user's data folder. Always ends in one separator.
QString lerDiretorio(const QString& settingsDir);
/// The default folder when the setting is empty.
QString diretorioPadrao();
/// Writes the folder setting with one trailing separator added when missing.
void gravarDiretorio(const QString& settingsDir, const QString& text);
/// The bank slip ('B') or receipt ('C') file of an instalment inside `dir`.
QString arquivoDocumento(const QString& dir, int detalheId, QChar tipo);

} // namespace contas
} // namespace mercalo
