#pragma once
// Purchase-invoice staging and synchronisation: reads NF-e files into the
// company's staging tables (entradaXml, entradaXmlItens, entradaXmlPag) and
// carries what is staged into suppliers, products, stock, product history,
// the shared fiscal data and accounts payable.
#include "labels/label_queue.h"
#include "purchases/nfe_reader.h"

#include <QByteArray>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace mercalo {

struct Session;

class Dm;
class TdmIPBT;

/// Which items the conference list shows.
enum class ConferenceFilter { All, MissingBarcode, ZeroMarkup };

class Tdm_ImportaXML {
public:
    Tdm_ImportaXML(Dm& dm, const Session& session, TdmIPBT& ipbt) : dm_(dm), session_(session), ipbt_(ipbt) {}

    /// Last result message of a routine; the screen shows it once and clears it.
    QString MENSSAGEM;
    /// The conference list's current selection (set by VerificaGtin's checks).
    ConferenceFilter filtro = ConferenceFilter::All;

    using Progress = std::function<void(int done, int total)>;

    /// Stages every invoice of each file, each file in one transaction: a file
    /// that cannot be read or stored stages nothing and gives one memo line
    /// ("Erro de importação:" + reason); an invoice already staged for the
    /// company gives "Essa Chave: <key> já foi importada, por isso foi ignorada!".
    /// Returns the memo lines. Runs SalvaItensNuvens at the end; its failure is
    /// returned as a memo line too.
    QStringList importaArquivos(const QStringList& files, const Progress& progress = {});
    /// Stages the invoices of one document (the same rules as a file). Throws
    /// NfeError or DbError; returns the memo lines of keys already staged.
    QStringList importaXml(const QByteArray& xml);

    /// SELECT of the conference list for the current filter, with the
    /// calculated columns; bound value :COD_EMPRESA.
    QString sqlListaItens() const;

    /// The company's staged invoices, these columns, by id. Throws DbError.
    QSqlQuery listaNotas(const QStringList& colunas);
    /// The staged items of one invoice, these columns, by id. Throws DbError.
    QSqlQuery listaItensNota(const QStringList& colunas, const QString& chave);
    /// The conference list (sqlListaItens) of the company. Throws DbError.
    QSqlQuery listaConferencia();
    /// Removes one staged item of the company. Throws DbError.
    void excluiItem(int id);
    /// The stored XML document and the key of a staged invoice of the company;
    /// nothing when it is not there. Throws DbError.
    std::optional<std::pair<QByteArray, QString>> arquivoNota(int id);

    /// Empties the company's staging; a failure goes to MENSSAGEM.
    void LimpaTabelas();
    /// Mark-up p for every staged item of the company. Leaves
    /// "Porcentagem aplicada com sucesso." in MENSSAGEM; throws DbError
    /// "Erro ao aplicar porcentagem nos itens. " + text.
    void PorcentagemGeral(double p);
    /// Copies the company's staged items into the shared fiscal-data table
    /// (conexao_cloud); items without a barcode are skipped. Throws DbError
    /// "Erro ao salvar Itens Cloud. " + text.
    void SalvaItensNuvens();

    /// The "Sincronizar" entry: the checks, then Sincroniza. Check results and
    /// success leave their message in MENSSAGEM and set `filtro`; errors are
    /// thrown as "Erro ao verificar GTIN. " + the chained text.
    void VerificaGtin(const Progress& progress = {});
    /// The whole synchronisation as one exclusive transaction of the company.
    void Sincroniza(const Progress& progress = {});

    /// Called inside the synchronisation's transaction after each pass
    /// ("fornecedores", "produtos", "contas"); tests stop or race it there.
    std::function<void(const QString& pass)> passHook;

    /// Workstation whose label queue gets the products whose cash price changed.
    QString estacaoEtiquetas = estacaoLocal();

    /// Asks the running import or synchronisation to stop: an import stops
    /// before its next file (files already staged stay); a synchronisation
    /// rolls back and changes nothing. Each run clears the request when it starts.
    void cancela() { cancelado_ = true; }

    /// Seconds an import waits for another workstation's import of the company.
    int esperaImportacao = 30;
    /// A synchronisation first takes the company's turn, so a second workstation is told
    /// at once that one is running. A workstation on another cluster node does not see
    /// that turn until commit; false stands one in (the claims on the staged rows must
    /// still apply each invoice once).
    bool tomaVezSincronizacao = true;

    /// Message given when another workstation is synchronising the company.
    static QString busyMessage();

private:
    /// Throws inside the synchronisation when cancelled, so its transaction rolls back.
    void paraSeCancelado() const;

    Dm& dm_;
    const Session& session_;
    TdmIPBT& ipbt_;
    bool cancelado_ = false;
};

/// Fields of one staged item row that the conference edits.
struct StagedItemEdit {
    QString descricao, ean, uCom;
    double valorUn = 0, valorVenda = 0, porcentagem = 0, qtd = 0;
};

namespace purchases {

/// Sale price for a cost and a mark-up: ArredondaValor(c + c * p / 100, 2).
double precoVenda(double custo, double porcentagem);
/// Mark-up of a sale price over a cost: ArredondaValor(v / c * 100 - 100, 2).
/// Returns false (nothing computed) when the cost is zero.
bool porcentagemDe(double custo, double venda, double& porcentagem);
/// Total of the payable an invoice gives: the sum of its duplicates, each in
/// cents, or the invoice's vNF when it has none.
double valorConta(const nfe::Invoice& nota);
/// CSOSN written for a staged CST: 500 for "060" (and a Simples Nacional 500), else 102.
int csosnDe(const QString& cst);

/// Splits a pack unit such as "CX12": letters and the pack size. False when the unit has no digits.
bool divideUnidade(const QString& uCom, QString& letras, int& tamanho);

/// Writes one staged item row of the company. Throws DbError.
void salvaItem(Dm& dm, int empresa, int id, const StagedItemEdit& e);

} // namespace purchases
} // namespace mercalo
