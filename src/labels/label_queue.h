#pragma once
// The shelf-label queue: one row per label to print, kept per company and per
// workstation so counters never empty or print each other's labels.
#include "platform/error.h"
#include "print/report.h"

#include <QSqlQuery>
#include <QString>
#include <optional>

namespace mercalo {

class Dm;

/// A label the queue does not take; the text says why.
class LabelRefused : public Error {
public:
    using Error::Error;
};

/// The name this computer's labels are queued under.
QString estacaoLocal();

/// Label sizes, in the order of the size choice: "8 X 3", "4 X 4", "6 X 4".
constexpr int kTamanhosEtiqueta = 3;
/// Template file of a size (e.g. "RelEtiqueta8x3.fr3"); empty for an unknown size.
QString modeloEtiqueta(int tamanho);
/// The size kept in ConfTamEtiqueta.ini of `settingsDir`; -1 when none (or not a known size).
int lerTamanhoEtiqueta(const QString& settingsDir);
/// Keeps the size choice (-1 = none). False when the file cannot be written.
bool gravarTamanhoEtiqueta(const QString& settingsDir, int tamanho);

/// Largest number of labels queued in one go.
constexpr int kMaxEtiquetasPorLancamento = 1000;
/// The typed number of labels: a whole number from 1 to the limit, else nullopt.
std::optional<int> quantidadeEtiquetas(const QString& texto);

/// True for 13 digits with a correct EAN-13 check digit.
bool eanValido(const QString& barra);

class LabelQueue {
public:
    LabelQueue(Dm& dm, int empresa, QString estacao);

    int empresa() const { return empresa_; }
    const QString& estacao() const { return estacao_; }

    /// Active products of the company for the label search: `tipo` 0 by name,
    /// 1 by barcode (contains `texto`), -1 every one. DIVERSOS and DESCONTO are never listed.
    QSqlQuery buscarProdutos(int tipo, const QString& texto);
    /// Queues `quantidade` labels of a product of the company, all or none.
    /// Throws DbError; LabelRefused when the product is not the company's.
    void lancar(int produto, int quantidade);
    /// One row per barcode: pro_barra, pro_nome, eti_produto, quant.
    QSqlQuery fila();
    /// Removes every label of the products with this barcode.
    void remover(const QString& barra);
    /// Empties this queue.
    void limpar();
    /// Empties what was queued by hand, keeping the labels of price changes.
    void limparLancamentos();
    /// Labels waiting in this queue.
    int total();
    /// One row per label, by product id: eti_produto, pro_nome, pro_barra, pro_preco, emp_nome.
    QSqlQuery impressao();
    /// The same, as the labels' print data.
    print::ReportData dadosImpressao();

private:
    Dm& dm_;
    int empresa_;
    QString estacao_;
};

/// Queues one label of the product when `novoPreco` differs (in cents) from the
/// cash price it has now. Call inside the transaction that writes the price, before it.
void etiquetaSeMudouPreco(Dm& dm, int empresa, const QString& estacao, int produto, double novoPreco);
/// The same for the company's active products with this barcode.
void etiquetaSeMudouPrecoPorBarra(Dm& dm, int empresa, const QString& estacao, const QString& barra, double novoPreco);

/// The print data as the templates see it ("rel_etiqueta"): the query's columns
/// plus eti_ean13, "SIM" when pro_barra is a valid EAN-13.
print::ReportData dadosEtiquetas(QSqlQuery& impressao);
/// Lays out the labels from a template's XML (`origin` names it in messages), split print mode.
/// Throws ReportError.
print::PreparedReport prepararEtiquetas(const QByteArray& modeloXml, const QString& origin,
                                        const print::ReportData& dados);

} // namespace mercalo
