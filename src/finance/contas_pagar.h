#pragma once
// Accounts payable: accounts with their instalments, the instalment search
// with its summary, settlement, cancellation and the documents folder.
#include <QDate>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariantMap>
#include <stdexcept>

namespace mercalo {

class Dm;

namespace contas {

/// A rule refused the operation; the text is the message for the operator.
class Refused : public std::runtime_error {
public:
    explicit Refused(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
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

/// Creates the header and every instalment in one transaction and returns the
/// new conta_id. Every bar code is checked first (length, duplicates among the
/// live instalments and within the account), so a refused bar code
/// writes nothing. Throws Refused or DbError.
int criarConta(Dm& dm, int empresa, const Conta& conta, const QList<ParcelaEntrada>& parcelas);
/// True when a live (not "CANCELADO") instalment carries this bar code.
bool codigoBarraExiste(Dm& dm, const QString& codigo);
/// Updates the header only; the instalments are left as they are.
void alterarConta(Dm& dm, int empresa, const Conta& conta);
/// Marks every instalment of the account "CANCELADO"; the header stays.
void excluirConta(Dm& dm, int contaId);
/// The header of one account of the session company; conta_id 0 when not found.
Conta carregarConta(Dm& dm, int empresa, int contaId);
/// The account's instalments in instalment order.
QSqlQuery listarParcelas(Dm& dm, int contaId);

struct Baixa {
    int detalheId = 0;
    QDate data;
    QString forma;
    double valorPago = 0;
    QString observacao;
};
/// Settles an instalment. Returns false, writing nothing, when it is already "PAGO".
bool baixarParcela(Dm& dm, const Baixa& baixa);

/// Search filters of the "Pesquisa" page.
struct Filtro {
    QDate dataIni;
    QDate dataFim;
    QString status;        // "", "AGUARDANDO", "PAGO", "VENCIDO", "AGUARDANDO/VENCIDO"
    int pesquisarPor = 0;  // 0 Código, 1 Descrição, 2 Fornecedor
    QString texto;
    int codUnidade = 0;
    int codCentroCusto = 0;
};
/// The search statement for the session company and its parameters.
QString sqlPesquisa(const Filtro& f, int codEmpresa, QVariantMap& params);
QSqlQuery pesquisar(Dm& dm, int empresa, const Filtro& f);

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
