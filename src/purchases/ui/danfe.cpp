/*
 * Turns a parsed supplier invoice into a laid-out page: the header becomes one row of data set
 * "frxNota", the items become rows of "frxItens", and the report engine merges both with the
 * template. preparaDanfe drives the sequence of load, fill and prepare, and preencheDanfe does the
 * filling with two text helpers for the key and the city line. The row keys are the field names
 * offered to the template, so renaming one here means changing the template too.
 */
#include "purchases/ui/danfe.h"

#include "platform/cpf_cnpj.h"

namespace mercalo::purchases {
namespace {
QString chaveFormatada(const QString& chave)
{
    // Groups of four digits, as the key is read out and typed.
    QStringList partes;
    // mid() stops at the end of the text, so a shorter last group is kept. A 44-digit key gives 11
    // groups.
    for (qsizetype i = 0; i < chave.size(); i += 4)
        partes << chave.mid(i, 4);
    return partes.join(u' ');
}

QString cidade(const nfe::Invoice& n)
{
    QString s = n.mun;
    if (!n.uf.isEmpty())
        s += (s.isEmpty() ? QString() : QStringLiteral(" - ")) + n.uf;
    // Zero stands for no CEP. The number has lost its leading zeros, so it is padded to eight
    // digits: 1310100 prints as 01310100.
    if (n.cep != 0)
        s += QStringLiteral("   CEP: ") + QStringLiteral("%1").arg(n.cep, 8, 10, QLatin1Char('0'));
    return s;
}
} // namespace

void preencheDanfe(print::Report& report, const nfe::Invoice& n)
{
    QString endereco = n.lgr;
    if (!n.nro.isEmpty())
        endereco += QStringLiteral(", ") + n.nro;
    if (!n.bairro.isEmpty())
        endereco += QStringLiteral(" - ") + n.bairro;
    const QVariantMap nota{{"emitente", n.fornecedor},
                           {"emitente_cnpj", formataDocumento(n.cpfCnpj)},
                           {"emitente_ie", n.ie},
                           {"emitente_endereco", endereco},
                           {"emitente_cidade", cidade(n)},
                           {"destinatario", n.destinatario},
                           {"destinatario_cnpj", formataDocumento(n.destCpfCnpj)},
                           {"chave", n.chave},
                           {"chave_formatada", chaveFormatada(n.chave)},
                           {"numero", n.numero},
                           {"serie", n.serie},
                           {"natureza", n.naturezaOperacao},
                           {"emissao", n.emissao.toString(QStringLiteral("dd/MM/yyyy"))},
                           {"base_icms", n.baseIcms},
                           {"icms", n.icms},
                           {"base_icms_st", n.baseIcmsSt},
                           {"icms_st", n.icmsSt},
                           {"frete", n.frete},
                           {"seguro", n.seguro},
                           {"desconto", n.desconto},
                           {"ipi", n.ipi},
                           {"total", n.total}};
    report.setDataSet(QStringLiteral("frxNota"), print::ReportData::fromRows(nota.keys(), {nota}));

    // Fixed list rather than the keys of a row, so an invoice without items still declares its
    // columns.
    const QStringList colunas{"codigo", "descricao", "ncm", "cst", "cfop", "unidade", "qtd", "valor_un", "valor_total"};
    QList<QVariantMap> itens;
    itens.reserve(qsizetype(n.itens.size()));
    for (const nfe::Item& i : n.itens)
        itens.append({{"codigo", i.codigo},
                      {"descricao", i.descricao},
                      {"ncm", i.ncm},
                      {"cst", i.cst},
                      {"cfop", i.cfop},
                      {"unidade", i.uCom},
                      {"qtd", i.qtd},
                      {"valor_un", i.valorUn},
                      {"valor_total", i.valorTotal}});
    report.setDataSet(QStringLiteral("frxItens"), print::ReportData::fromRows(colunas, itens));
}

print::PreparedReport preparaDanfe(const nfe::Invoice& nota, const QString& templatePath)
{
    // The report lives for this call; the caller gets the prepared pages by value.
    print::Report report;
    report.loadFromFile(templatePath);
    preencheDanfe(report, nota);
    return report.prepare();
}

} // namespace mercalo::purchases
