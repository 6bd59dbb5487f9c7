#include "purchases/dm_importa_xml.h"

#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "fiscal/dm_ipbt.h"
#include "platform/clock.h"
#include "platform/cpf_cnpj.h"
#include "platform/text.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace mercalo {
namespace {

QString errorText(const QSqlError& e)
{
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.driverText();
    if (t.isEmpty())
        t = e.text();
    return t;
}

/// One statement prepared once and run many times with named values.
class Stmt {
public:
    Stmt(QSqlDatabase db, const QString& sql) : q_(db)
    {
        if (!q_.prepare(sql))
            throw DbError(errorText(q_.lastError()), q_.lastError().nativeErrorCode().toInt());
    }
    QSqlQuery& run(const QVariantMap& values)
    {
        for (auto it = values.begin(); it != values.end(); ++it)
            q_.bindValue(u':' + it.key(), it.value());
        if (!q_.exec())
            throw DbError(errorText(q_.lastError()), q_.lastError().nativeErrorCode().toInt());
        return q_;
    }

private:
    QSqlQuery q_;
};

/// A multi-row INSERT: rows gather and leave in statements of up to `perStatement`
/// rows, each statement shape prepared once, so a long list costs few round trips.
class BatchInsert {
public:
    /// `head` is "INSERT INTO t (cols) VALUES", `row` one row's "(?, ?, ...)".
    BatchInsert(QSqlDatabase db, QString head, QString row, int perStatement = 100)
        : db_(std::move(db)), head_(std::move(head)), row_(std::move(row)), per_(perStatement)
    {
    }
    void add(QVariantList row)
    {
        pending_.push_back(std::move(row));
        if (int(pending_.size()) == per_)
            flush();
    }
    void flush()
    {
        if (pending_.empty())
            return;
        const int n = int(pending_.size());
        std::unique_ptr<QSqlQuery>& q = prepared_[n];
        if (!q) {
            QStringList rows;
            for (int i = 0; i < n; ++i)
                rows << row_;
            q = std::make_unique<QSqlQuery>(db_);
            if (!q->prepare(head_ + u' ' + rows.join(u',')))
                throw DbError(errorText(q->lastError()), q->lastError().nativeErrorCode().toInt());
        }
        int pos = 0;
        for (const QVariantList& r : pending_)
            for (const QVariant& v : r)
                q->bindValue(pos++, v);
        pending_.clear();
        if (!q->exec())
            throw DbError(errorText(q->lastError()), q->lastError().nativeErrorCode().toInt());
    }

private:
    QSqlDatabase db_;
    QString head_, row_;
    int per_;
    std::vector<QVariantList> pending_;
    std::map<int, std::unique_ptr<QSqlQuery>> prepared_;
};

/// "(?, ?, ...)" with n places.
QString placeholders(int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QStringLiteral("?");
    return u'(' + l.join(QStringLiteral(", ")) + u')';
}

QVariant text(const QString& s)
{
    return s.isNull() ? QString(QLatin1String("")) : s;
}
QVariant cstOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s.toInt());
}
// NULL when the invoice has no such group, so an absent tax is told from a zero one.
QVariant valueIf(bool present, const QVariant& v)
{
    return present ? v : QVariant();
}

const QString kInsertHeader = QStringLiteral(
    "INSERT INTO entradaXml (cod_empresa, chave_nfe, emissao, numero, natureza_operacao, fornecedor, "
    "for_Lgr, for_nro, for_Bairro, for_Mun, for_UF, for_CEP, for_fone, for_cpf_cnpj, for_IE, for_IM, "
    "total, frete, valor_pis, valor_cofins, valor_ipi, base_icms, valor_icms, base_icms_st, valor_icms_st, "
    "desconto, valor_seguro, valor_imposto_importacao, outros, outras_despesas, arquivo_xml, "
    "vBCIBSCBS, vIBS, vCBS) "
    "VALUES(:COD_EMPRESA, :CHAVE, :EMISSAO, :NUMERO, :NATUREZA, :FORNECEDOR, "
    ":LGR, :NRO, :BAIRRO, :MUN, :UF, :CEP, :FONE, :CNPJ, :IE, :IM, "
    ":TOTAL, :FRETE, :PIS, :COFINS, :IPI, :BASE_ICMS, :ICMS, :BASE_ICMS_ST, :ICMS_ST, "
    ":DESCONTO, :SEGURO, :II, :OUTROS, :OUTROS, :XML, "
    ":VBC_IBSCBS, :VIBS, :VCBS)");

const QString kInsertItemHead = QStringLiteral(
    "INSERT INTO entradaXmlItens (cod_empresa, chave_nfe, num_nfe, for_cpf_cnpj, codigo, descricao, ean, "
    "ncm, cfop, uCom, qtd, valor_un, valor_total, cest, frete, cst, cst_icms, bc_icms, pICMS, vICMS, "
    "vBCST, pICMSST, vICMSST, pMVAST, cst_ipi, vBC_IPI, pIPI, vIPI, cst_pis, vBC_pis, pPIS, vPIS, "
    "cst_cofins, vBC_Cofins, pCOFINS, vCOFINS, "
    "cst_ibscbs, cClassTrib, vBC_ibscbs, pIBSUF, vIBSUF, pIBSMun, vIBSMun, vIBS, pCBS, vCBS) VALUES");
constexpr int kItemColumns = 46;

const QString kInsertPagHead = QStringLiteral("INSERT INTO entradaXmlPag "
                                              "(cod_empresa, chave_nfe, fornecedor, num_nfe, "
                                              "for_cpf_cnpj, duplicata, vencimento, "
                                              "valor_nf, valor_parcela, descricao, data_nf) VALUES");
constexpr int kPagColumns = 11;

} // namespace

namespace purchases {

double precoVenda(double custo, double porcentagem)
{
    return money::ArredondaValor(custo + custo * porcentagem / 100.0, 2);
}

bool porcentagemDe(double custo, double venda, double& porcentagem)
{
    if (custo == 0)
        return false;
    porcentagem = money::ArredondaValor(venda / custo * 100.0 - 100.0, 2);
    return true;
}

double valorConta(const nfe::Invoice& nota)
{
    if (nota.duplicatas.empty())
        return nota.total;
    // In whole cents, so the total is exactly the sum of the instalments.
    qint64 cents = 0;
    for (const nfe::Duplicate& d : nota.duplicatas)
        cents += qRound64(money::roundAbnt(d.valor, 2) * 100.0);
    return double(cents) / 100.0;
}

int csosnDe(const QString& cst)
{
    return (cst == u"060" || cst == u"500") ? 500 : 102;
}

bool divideUnidade(const QString& uCom, QString& letras, int& tamanho)
{
    letras.clear();
    QString digitos;
    for (QChar c : uCom) {
        if (c.isDigit())
            digitos += c;
        else
            letras += c;
    }
    if (digitos.isEmpty())
        return false;
    bool ok = false;
    tamanho = digitos.left(9).toInt(&ok);
    return ok && tamanho > 0;
}

void salvaItem(Dm& dm, int empresa, int id, const StagedItemEdit& e)
{
    dm.exec(QStringLiteral("UPDATE entradaXmlItens SET descricao=:DESCRICAO, ean=:EAN, uCom=:U_COM, "
                           "valor_un=:VALOR_UN, valor_venda=:VALOR_VENDA, porcentagem=:PORCENTAGEM, qtd=:QTD "
                           "WHERE id=:ID AND cod_empresa=:COD_EMPRESA"),
            {{"DESCRICAO", e.descricao},
             {"EAN", e.ean},
             {"U_COM", e.uCom},
             {"VALOR_UN", e.valorUn},
             {"VALOR_VENDA", e.valorVenda},
             {"PORCENTAGEM", e.porcentagem},
             {"QTD", e.qtd},
             {"ID", id},
             {"COD_EMPRESA", empresa}});
}

} // namespace purchases

QString Tdm_ImportaXML::busyMessage()
{
    return QStringLiteral("A sincronização desta empresa já está sendo feita em outra estação. "
                          "Aguarde o término e tente novamente.");
}

QStringList Tdm_ImportaXML::importaXml(const QByteArray& xml)
{
    const std::vector<nfe::Invoice> notas = nfe::read(xml);
    QStringList memo;
    const QString whole = QString::fromUtf8(xml);
    // Only database work inside: a run cancelled by a workstation on another node
    // starts over and then finds that one's invoices staged.
    dm_.retryingTransaction([&] {
        memo.clear();
        // Two workstations importing the same invoice at once would both find its key
        // free and stage it twice; the key check and the inserts take the company's turn.
        if (!dm_.takeTurn(QStringLiteral("nfe_import"), session_.COD_EMPRESA, esperaImportacao))
            throw nfe::NfeError(QStringLiteral("Outra estação está importando notas desta empresa. Tente novamente."));
        QSqlDatabase db = dm_.conexao();
        // Synchronising empties the staging; nfe_sincronizada is what remembers the invoice.
        Stmt visto(db, QStringLiteral("SELECT (SELECT sincronizada_em FROM nfe_sincronizada "
                                      "WHERE cod_empresa=:COD_EMPRESA AND chave_nfe=:CHAVE), "
                                      "EXISTS(SELECT id FROM entradaXml "
                                      "WHERE chave_nfe=:CHAVE AND cod_empresa=:COD_EMPRESA)"));
        Stmt cabecalho(db, kInsertHeader);
        BatchInsert item(db, kInsertItemHead, placeholders(kItemColumns));
        BatchInsert pag(db, kInsertPagHead, placeholders(kPagColumns));
        QStringList nestaLeitura;
        for (const nfe::Invoice& n : notas) {
            QSqlQuery& s = visto.run({{"COD_EMPRESA", session_.COD_EMPRESA}, {"CHAVE", n.chave}});
            s.next();
            if (!s.value(0).isNull()) {
                memo << QStringLiteral("NF-e %1 já foi importada em %2.")
                            .arg(n.chave, s.value(0).toDate().toString(QStringLiteral("dd/MM/yyyy")));
                continue;
            }
            if (s.value(1).toInt() != 0 || nestaLeitura.contains(n.chave)) {
                memo << QStringLiteral("Essa Chave: ") + n.chave
                            + QStringLiteral(" já foi importada, por isso foi ignorada!");
                continue;
            }
            nestaLeitura << n.chave;
            cabecalho.run({{"COD_EMPRESA", session_.COD_EMPRESA},
                           {"CHAVE", n.chave},
                           {"EMISSAO", n.emissao},
                           {"NUMERO", n.numero},
                           {"NATUREZA", text(n.naturezaOperacao)},
                           {"FORNECEDOR", text(n.fornecedor)},
                           {"LGR", text(n.lgr)},
                           {"NRO", text(n.nro)},
                           {"BAIRRO", text(n.bairro)},
                           {"MUN", text(n.mun)},
                           {"UF", text(n.uf)},
                           {"CEP", n.cep},
                           {"FONE", text(n.fone)},
                           {"CNPJ", text(n.cpfCnpj)},
                           {"IE", text(n.ie)},
                           {"IM", text(n.im)},
                           {"TOTAL", n.total},
                           {"FRETE", n.frete},
                           {"PIS", n.pis},
                           {"COFINS", n.cofins},
                           {"IPI", n.ipi},
                           {"BASE_ICMS", n.baseIcms},
                           {"ICMS", n.icms},
                           {"BASE_ICMS_ST", n.baseIcmsSt},
                           {"ICMS_ST", n.icmsSt},
                           {"DESCONTO", n.desconto},
                           {"SEGURO", n.seguro},
                           {"II", n.importacao},
                           {"OUTROS", n.outros},
                           {"XML", whole},
                           {"VBC_IBSCBS", valueIf(n.temIbsCbsTot, n.vBCIBSCBS)},
                           {"VIBS", valueIf(n.temIbsCbsTot, n.vIBS)},
                           {"VCBS", valueIf(n.temIbsCbsTot, n.vCBS)}});
            for (const nfe::Item& i : n.itens) {
                item.add({session_.COD_EMPRESA, n.chave, n.numero, text(n.cpfCnpj), text(i.codigo), text(i.descricao),
                          text(i.ean), text(i.ncm), text(i.cfop), text(i.uCom), i.qtd,
                          // the unit value is kept to four places before the column takes two
                          money::ArredondaValor(i.valorUn, 4), i.valorTotal, text(i.cest), i.frete, text(i.cst),
                          text(i.cst), i.bcIcms, i.pICMS, i.vICMS, i.vBCST, i.pICMSST, i.vICMSST, i.pMVAST,
                          cstOrNull(i.cstIpi), i.vBcIpi, i.pIPI, i.vIPI, text(i.cstPis), i.vBcPis, i.pPIS, i.vPIS,
                          text(i.cstCofins), i.vBcCofins, i.pCOFINS, i.vCOFINS, valueIf(i.temIbsCbs, text(i.cstIbsCbs)),
                          valueIf(i.temIbsCbs, text(i.cClassTrib)), valueIf(i.temIbsCbs, i.vBcIbsCbs),
                          valueIf(i.temIbsCbs, i.pIBSUF), valueIf(i.temIbsCbs, i.vIBSUF),
                          valueIf(i.temIbsCbs, i.pIBSMun), valueIf(i.temIbsCbs, i.vIBSMun),
                          valueIf(i.temIbsCbs, i.vIBS), valueIf(i.temIbsCbs, i.pCBS), valueIf(i.temIbsCbs, i.vCBS)});
            }
            for (const nfe::Duplicate& d : n.duplicatas) {
                pag.add({session_.COD_EMPRESA, n.chave, text(n.fornecedor), n.numero, text(n.cpfCnpj), text(d.numero),
                         d.vencimento, purchases::valorConta(n), d.valor, text(n.naturezaOperacao), n.emissao});
            }
        }
        item.flush();
        pag.flush();
    });
    return memo;
}

QStringList Tdm_ImportaXML::importaArquivos(const QStringList& files, const Progress& progress)
{
    QStringList memo;
    cancelado_ = false;
    const int total = int(files.size());
    for (int i = 0; i < total; ++i) {
        if (progress)
            progress(i, total);
        if (cancelado_) {
            memo << QStringLiteral("Importação cancelada: %1 de %2 arquivos lidos.").arg(i).arg(total);
            break;
        }
        const QString& path = files[i];
        const QString nome = QFileInfo(path).fileName();
        try {
            QFile f(path);
            if (f.size() > nfe::kMaxFileBytes)
                throw nfe::NfeError(QStringLiteral("O arquivo tem mais de %1 MB e não foi lido.")
                                        .arg(nfe::kMaxFileBytes / (1024 * 1024)));
            if (!f.open(QIODevice::ReadOnly))
                throw nfe::NfeError(QStringLiteral("Não foi possível abrir o arquivo: ") + f.errorString());
            memo << importaXml(f.read(nfe::kMaxFileBytes + 1));
        } catch (const nfe::NfeError& e) {
            memo << QStringLiteral("Erro de importação:") + nome + QStringLiteral(" - ") + e.text();
        } catch (const DbError& e) {
            memo << QStringLiteral("Erro de importação:") + nome + QStringLiteral(" - ") + e.text();
        }
    }
    if (progress)
        progress(total, total);
    try {
        SalvaItensNuvens();
    } catch (const DbError& e) {
        memo << e.text();
    }
    return memo;
}

QSqlQuery Tdm_ImportaXML::listaNotas(const QStringList& colunas)
{
    return dm_.exec(QStringLiteral("SELECT %1 FROM entradaXml WHERE cod_empresa=:COD_EMPRESA ORDER BY id")
                        .arg(colunas.join(QStringLiteral(", "))),
                    {{"COD_EMPRESA", session_.COD_EMPRESA}});
}

QSqlQuery Tdm_ImportaXML::listaItensNota(const QStringList& colunas, const QString& chave)
{
    return dm_.exec(QStringLiteral("SELECT %1 FROM entradaXmlItens WHERE cod_empresa=:COD_EMPRESA "
                                   "AND chave_nfe=:CHAVE ORDER BY id")
                        .arg(colunas.join(QStringLiteral(", "))),
                    {{"COD_EMPRESA", session_.COD_EMPRESA}, {"CHAVE", chave}});
}

QSqlQuery Tdm_ImportaXML::listaConferencia()
{
    return dm_.exec(sqlListaItens(), {{"COD_EMPRESA", session_.COD_EMPRESA}});
}

void Tdm_ImportaXML::excluiItem(int id)
{
    dm_.exec(QStringLiteral("DELETE FROM entradaXmlItens WHERE id=:ID AND cod_empresa=:COD_EMPRESA"),
             {{"ID", id}, {"COD_EMPRESA", session_.COD_EMPRESA}});
}

std::optional<std::pair<QByteArray, QString>> Tdm_ImportaXML::arquivoNota(int id)
{
    QSqlQuery q = dm_.exec(
        QStringLiteral("SELECT arquivo_xml, chave_nfe FROM entradaXml WHERE id=:ID AND cod_empresa=:COD_EMPRESA"),
        {{"ID", id}, {"COD_EMPRESA", session_.COD_EMPRESA}});
    if (!q.next())
        return std::nullopt;
    return std::make_pair(q.value(0).toString().toUtf8(), q.value(1).toString());
}

QString Tdm_ImportaXML::sqlListaItens() const
{
    QString where;
    if (filtro == ConferenceFilter::MissingBarcode)
        where = QStringLiteral(" AND ean IN ('SEM GTIN', '') ");
    else if (filtro == ConferenceFilter::ZeroMarkup)
        where = QStringLiteral(" AND porcentagem <= 0 ");
    return QStringLiteral("SELECT id, descricao, valor_un, porcentagem, valor_venda, qtd, "
                          "valor_un * qtd AS valor_total_custo, valor_venda * qtd AS valor_total_venda, "
                          "valor_venda * qtd - valor_un * qtd AS valor_total_lucro, cst, "
                          "CASE WHEN cst IN ('060', '500') THEN 500 ELSE 102 END AS csosn, cfop, ncm, ean, uCom "
                          "FROM entradaXmlItens WHERE cod_empresa=:COD_EMPRESA")
           + where + QStringLiteral(" ORDER BY ean DESC, id");
}

void Tdm_ImportaXML::LimpaTabelas()
{
    try {
        // One transaction, so a failure never leaves items without their invoice.
        dm_.transaction([&] {
            for (const char* t : {"entradaXml", "entradaXmlItens", "entradaXmlPag"})
                dm_.exec(QStringLiteral("DELETE FROM %1 WHERE cod_empresa=:COD_EMPRESA").arg(QLatin1String(t)),
                         {{"COD_EMPRESA", session_.COD_EMPRESA}});
        });
    } catch (const DbError& e) {
        MENSSAGEM = QStringLiteral("Erro ao limpar tabelas. ") + e.text();
    }
}

void Tdm_ImportaXML::PorcentagemGeral(double p)
{
    try {
        dm_.exec(QStringLiteral("UPDATE entradaXmlItens SET porcentagem=:P, "
                                "valor_venda = valor_un * (:P / 100) + valor_un "
                                "WHERE cod_empresa=:COD_EMPRESA"),
                 {{"P", p}, {"COD_EMPRESA", session_.COD_EMPRESA}});
        MENSSAGEM = QStringLiteral("Porcentagem aplicada com sucesso.");
    } catch (const DbError& e) {
        throw e.withPrefix(QStringLiteral("Erro ao aplicar porcentagem nos itens. "));
    }
}

void Tdm_ImportaXML::SalvaItensNuvens()
{
    try {
        // Items the server counts as one barcode share a group: the group's row is
        // created with its first barcode and ends with the values of its last item.
        QSqlQuery itens = dm_.exec(QStringLiteral("SELECT descricao, ean, uCom, cst, cfop, ncm, "
                                                  "DENSE_RANK() OVER (ORDER BY ean DESC) "
                                                  "FROM entradaXmlItens WHERE cod_empresa=:COD_EMPRESA "
                                                  "AND ean NOT IN ('SEM GTIN', '') ORDER BY ean DESC, id"),
                                   {{"COD_EMPRESA", session_.COD_EMPRESA}});
        std::vector<QVariantList> grupos; // barcode, description, unit, CSOSN, CFOP, NCM
        qint64 grupo = -1;
        while (itens.next()) {
            QVariantList v{itens.value(1).toString(), itens.value(0).toString(),
                           itens.value(2).toString(), QString::number(purchases::csosnDe(itens.value(3).toString())),
                           itens.value(4).toString(), itens.value(5).toString()};
            const qint64 g = itens.value(6).toLongLong();
            if (g != grupo || grupos.empty()) {
                grupos.push_back(std::move(v));
                grupo = g;
            } else {
                v[0] = grupos.back()[0];
                grupos.back() = std::move(v);
            }
        }
        QSqlDatabase cloud = dm_.conexaoCloud();
        constexpr int kPorVez = 200;
        const QString linha =
            QStringLiteral("SELECT ? AS ean, ? AS descricao, ? AS uni, ? AS csosn, ? AS cfop, ? AS ncm");
        for (size_t i = 0; i < grupos.size(); i += kPorVez) {
            const size_t fim = std::min(grupos.size(), i + kPorVez);
            QStringList linhas;
            for (size_t k = i; k < fim; ++k)
                linhas << linha;
            const QString valores = u'(' + linhas.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(") v");
            // The shared table's columns are narrower than an invoice's texts. Rows already
            // there are updated first, so the insert only adds the barcodes still missing.
            for (const QString& sql :
                 {QStringLiteral("UPDATE dados_fiscais d JOIN %1 ON d.fisc_codbarras=v.ean SET "
                                 "d.fisc_descricao=LEFT(v.descricao, 50), d.fisc_uni_medida=LEFT(v.uni, 5), "
                                 "d.fisc_csosn=v.csosn, d.fisc_cfop=v.cfop, d.fisc_ncm=v.ncm"),
                  QStringLiteral("INSERT INTO dados_fiscais "
                                 "(fisc_descricao, fisc_codbarras, fisc_uni_medida, fisc_csosn, fisc_cfop, fisc_ncm) "
                                 "SELECT LEFT(v.descricao, 50), v.ean, LEFT(v.uni, 5), v.csosn, v.cfop, v.ncm FROM %1 "
                                 "WHERE NOT EXISTS (SELECT 1 FROM dados_fiscais d WHERE d.fisc_codbarras=v.ean)")}) {
                QSqlQuery q(cloud);
                if (!q.prepare(sql.arg(valores)))
                    throw DbError(errorText(q.lastError()), q.lastError().nativeErrorCode().toInt());
                int pos = 0;
                for (size_t k = i; k < fim; ++k)
                    for (const QVariant& x : grupos[k])
                        q.bindValue(pos++, x);
                if (!q.exec())
                    throw DbError(errorText(q.lastError()), q.lastError().nativeErrorCode().toInt());
            }
        }
    } catch (const DbError& e) {
        throw e.withPrefix(QStringLiteral("Erro ao salvar Itens Cloud. "));
    }
}

void Tdm_ImportaXML::VerificaGtin(const Progress& progress)
{
    try {
        filtro = ConferenceFilter::All;
        MENSSAGEM.clear();
        const QVariantMap emp{{"COD_EMPRESA", session_.COD_EMPRESA}};
        if (!dm_.exec(QStringLiteral("SELECT id FROM entradaXmlItens WHERE cod_empresa=:COD_EMPRESA LIMIT 1"), emp)
                 .next()) {
            MENSSAGEM = QStringLiteral("Não existem itens a serem sincornizados.");
            return;
        }
        if (dm_.exec(QStringLiteral("SELECT id FROM entradaXmlItens WHERE cod_empresa=:COD_EMPRESA "
                                    "AND (ean IN ('SEM GTIN', '') OR ean IS NULL) LIMIT 1"),
                     emp)
                .next()) {
            MENSSAGEM = QStringLiteral("Existem produtos sem código de barras.");
            filtro = ConferenceFilter::MissingBarcode;
            return;
        }
        if (dm_.exec(QStringLiteral("SELECT id FROM entradaXmlItens WHERE cod_empresa=:COD_EMPRESA "
                                    "AND porcentagem <= 0 LIMIT 1"),
                     emp)
                .next()) {
            MENSSAGEM = QStringLiteral("Existem produtos com aporcentagem de lucro 0,00.");
            filtro = ConferenceFilter::ZeroMarkup;
            return;
        }
        Sincroniza(progress);
    } catch (const DbError& e) {
        throw e.withPrefix(QStringLiteral("Erro ao verificar GTIN. "));
    }
}

namespace {
struct SyncCancelled {};
} // namespace

void Tdm_ImportaXML::paraSeCancelado() const
{
    if (cancelado_)
        throw SyncCancelled{};
}

void Tdm_ImportaXML::Sincroniza(const Progress& progress)
{
    cancelado_ = false;
    try {
        const QVariantMap emp{{"COD_EMPRESA", session_.COD_EMPRESA}};
        // The shared fiscal rows are idempotent upserts of reference data, on
        // another connection: written first, so a failure there leaves the shop's data untouched.
        SalvaItensNuvens();
        bool vazio = false;
        bool ocupado = false;
        // Database work, progress and the cancel check only: a run cancelled for a
        // conflict with another node (a sale's stock, another workstation) starts over.
        dm_.retryingTransaction([&] {
            vazio = false;
            // Another workstation synchronising this company is not waited for.
            if (tomaVezSincronizacao && !dm_.takeTurn(QStringLiteral("nfe_sync"), session_.COD_EMPRESA, 0)) {
                ocupado = true;
                return;
            }
            QSqlDatabase db = dm_.conexao();
            // The claim comes first: each staged invoice's row is locked until the
            // commit and its key is recorded as carried over (a unique key), so a second
            // workstation (or a second press) arriving meanwhile waits here and then
            // finds nothing to apply. Only the claimed keys are carried over and leave
            // the staging at the end, so an invoice staged by another workstation
            // meanwhile stays for the next run. Rows are locked by id, which leaves the
            // table open to imports meanwhile.
            QSet<QString> chaves;
            QSet<QString> jaSincronizadas; // staged again before they were recorded: dropped
            {
                std::vector<int> ids;
                {
                    QSqlQuery notas = dm_.exec(
                        QStringLiteral("SELECT id FROM entradaXml WHERE cod_empresa=:COD_EMPRESA ORDER BY id"), emp);
                    while (notas.next())
                        ids.push_back(notas.value(0).toInt());
                }
                struct Nota {
                    QString chave, numero, fornecedor;
                };
                std::vector<Nota> claimed;
                constexpr int kPorVez = 500;
                for (size_t i = 0; i < ids.size(); i += kPorVez) {
                    const size_t fim = std::min(ids.size(), i + kPorVez);
                    QSqlQuery trava(db);
                    if (!trava.prepare(
                            QStringLiteral("SELECT chave_nfe, numero, fornecedor FROM entradaXml FORCE INDEX (PRIMARY) "
                                           "WHERE cod_empresa=? AND id IN (%1) ORDER BY id FOR UPDATE")
                                .arg(QStringList(qsizetype(fim - i), QStringLiteral("?")).join(u','))))
                        throw DbError(errorText(trava.lastError()), trava.lastError().nativeErrorCode().toInt());
                    trava.bindValue(0, session_.COD_EMPRESA);
                    for (size_t k = i; k < fim; ++k)
                        trava.bindValue(int(k - i + 1), ids[k]);
                    if (!trava.exec())
                        throw DbError(errorText(trava.lastError()), trava.lastError().nativeErrorCode().toInt());
                    // Rows carried over by another workstation meanwhile are gone.
                    while (trava.next())
                        claimed.push_back(
                            {trava.value(0).toString(), trava.value(1).toString(), trava.value(2).toString()});
                }
                QSet<QString> registradas;
                {
                    QSqlQuery r = dm_.exec(
                        QStringLiteral("SELECT s.chave_nfe FROM nfe_sincronizada s "
                                       "JOIN entradaXml x ON x.cod_empresa=s.cod_empresa AND x.chave_nfe=s.chave_nfe "
                                       "WHERE s.cod_empresa=:COD_EMPRESA"),
                        emp);
                    while (r.next())
                        registradas.insert(r.value(0).toString());
                }
                BatchInsert registra(
                    db,
                    QStringLiteral("INSERT INTO nfe_sincronizada "
                                   "(cod_empresa, chave_nfe, numero, fornecedor, usuario, sincronizada_em) VALUES"),
                    placeholders(6));
                const QDateTime agora = dm_.clock().now();
                for (const Nota& n : claimed) {
                    if (chaves.contains(n.chave) || jaSincronizadas.contains(n.chave))
                        continue;
                    if (registradas.contains(n.chave)) {
                        jaSincronizadas.insert(n.chave);
                        continue;
                    }
                    registra.add({session_.COD_EMPRESA, n.chave, n.numero, n.fornecedor, session_.COD_USUARIO, agora});
                    chaves.insert(n.chave);
                }
                registra.flush();
            }
            // What was carried over leaves the staging, so it cannot be added twice.
            const auto esvazia = [&](const QSet<QString>& quais) {
                const QStringList lista(quais.begin(), quais.end());
                constexpr int kPorVez = 500;
                for (const char* t : {"entradaXml", "entradaXmlItens", "entradaXmlPag"}) {
                    for (qsizetype i = 0; i < lista.size(); i += kPorVez) {
                        const QStringList parte = lista.mid(i, kPorVez);
                        QStringList marcas(parte.size(), QStringLiteral("?"));
                        QSqlQuery apaga(db);
                        if (!apaga.prepare(QStringLiteral("DELETE FROM %1 WHERE cod_empresa=? AND chave_nfe IN (%2)")
                                               .arg(QLatin1String(t), marcas.join(u','))))
                            throw DbError(errorText(apaga.lastError()), apaga.lastError().nativeErrorCode().toInt());
                        apaga.bindValue(0, session_.COD_EMPRESA);
                        for (qsizetype k = 0; k < parte.size(); ++k)
                            apaga.bindValue(int(k + 1), parte[k]);
                        if (!apaga.exec())
                            throw DbError(errorText(apaga.lastError()), apaga.lastError().nativeErrorCode().toInt());
                    }
                }
            };
            esvazia(jaSincronizadas);
            if (chaves.isEmpty()) { // another workstation finished it meanwhile
                vazio = true;
                return;
            }
            QSqlQuery cnt =
                dm_.exec(QStringLiteral("SELECT COUNT(*) FROM entradaXmlItens WHERE cod_empresa=:COD_EMPRESA"), emp);
            const int total = cnt.next() ? cnt.value(0).toInt() : 0;

            // 1. Suppliers.
            try {
                // The supplier screen keeps the CNPJ with its mask, the invoice without: both are
                // compared in their normal form (digits and capital letters). The first
                // supplier of the company with that number is the invoice's.
                QHash<QString, QVariant> existentes;
                {
                    QSqlQuery f = dm_.exec(QStringLiteral("SELECT forn_id, forn_cnpj FROM fornecedores "
                                                          "WHERE forn_cod_empresa=:COD_EMPRESA ORDER BY forn_id"),
                                           emp);
                    while (f.next()) {
                        const QString doc = normalizaDocumento(f.value(1).toString());
                        if (!existentes.contains(doc))
                            existentes.insert(doc, f.value(0));
                    }
                }
                Stmt altera(db, QStringLiteral("UPDATE fornecedores SET "
                                               "forn_nome=LEFT(:FORNECEDOR, 100), forn_ie=LEFT(:IE, 20), "
                                               "forn_im=LEFT(:IM, 20), forn_endereco=LEFT(:ENDERECO, 120), "
                                               "forn_numero=LEFT(:NUMERO, 11), forn_bairro=LEFT(:BAIRRO, 70), "
                                               "forn_cidade=LEFT(:CIDADE, 30), forn_uf=LEFT(:UF, 2), "
                                               "forn_cep=LEFT(:CEP, 11), forn_fone=LEFT(:FONE, 17) "
                                               "WHERE forn_id=:ID"));
                BatchInsert insere(
                    db,
                    QStringLiteral("INSERT INTO fornecedores "
                                   "(forn_nome, forn_cnpj, forn_ie, forn_im, forn_endereco, forn_numero, "
                                   "forn_bairro, forn_cidade, forn_uf, forn_cep, forn_fone, forn_cod_empresa) VALUES"),
                    QStringLiteral("(LEFT(?, 100), LEFT(?, 20), LEFT(?, 20), LEFT(?, 20), LEFT(?, 120), "
                                   "LEFT(?, 11), LEFT(?, 70), LEFT(?, 30), LEFT(?, 2), LEFT(?, 11), "
                                   "LEFT(?, 17), ?)"));
                // Each invoice rewrites its supplier, so a supplier ends with its last
                // invoice's data: only that one is written, new suppliers in the order
                // their first invoice came.
                QStringList ordem;
                QHash<QString, QVariantList> ultimo;
                // Not the stored XML: it is the bulk of the row and is not needed here.
                QSqlQuery notas =
                    dm_.exec(QStringLiteral("SELECT chave_nfe, fornecedor, for_cpf_cnpj, for_IE, for_IM, "
                                            "for_Lgr, for_nro, for_Bairro, for_Mun, for_UF, for_CEP, for_fone "
                                            "FROM entradaXml WHERE cod_empresa=:COD_EMPRESA ORDER BY id"),
                             emp);
                while (notas.next()) {
                    if (!chaves.contains(notas.value(0).toString()))
                        continue;
                    const QString doc = normalizaDocumento(notas.value(2).toString());
                    QVariantList v{notas.value(1).toString(), doc};
                    for (int c = 3; c <= 11; ++c)
                        v << notas.value(c).toString();
                    v << session_.COD_EMPRESA;
                    if (!ultimo.contains(doc))
                        ordem << doc;
                    ultimo.insert(doc, v);
                }
                for (const QString& doc : ordem) {
                    const QVariantList& v = ultimo[doc];
                    if (const auto id = existentes.constFind(doc); id != existentes.constEnd()) {
                        altera.run({{"FORNECEDOR", v[0]},
                                    {"IE", v[2]},
                                    {"IM", v[3]},
                                    {"ENDERECO", v[4]},
                                    {"NUMERO", v[5]},
                                    {"BAIRRO", v[6]},
                                    {"CIDADE", v[7]},
                                    {"UF", v[8]},
                                    {"CEP", v[9]},
                                    {"FONE", v[10]},
                                    {"ID", *id}});
                    } else {
                        insere.add(v);
                    }
                }
                insere.flush();
            } catch (const DbError& e) {
                throw e.withPrefix(QStringLiteral("Erro ao salvar fornecedor. "));
            }
            if (passHook)
                passHook(QStringLiteral("fornecedores"));
            paraSeCancelado();

            // Suppliers by tax number, read once after they are saved.
            struct Fornecedor {
                int id = 0;
                QString nome;
            };
            QHash<QString, Fornecedor> fornecedores;
            {
                QSqlQuery f = dm_.exec(QStringLiteral("SELECT forn_cnpj, forn_id, forn_nome FROM fornecedores "
                                                      "WHERE forn_cod_empresa=:COD_EMPRESA ORDER BY forn_id DESC"),
                                       emp);
                while (f.next())
                    fornecedores.insert(normalizaDocumento(f.value(0).toString()),
                                        Fornecedor{f.value(1).toInt(), f.value(2).toString()});
            }

            // 2 and 4. Products with their stock, and one history row per item.
            QHash<QString, std::pair<double, double>> aliquotas;
            {
                // Stock grows by one increment, so a sale at the counter meanwhile is not lost.
                Stmt altera(
                    db, QStringLiteral("UPDATE produtos SET "
                                       "pro_nome=:DESCRICAO, pro_ref=:U_COM, "
                                       "pro_custo=:VALOR_UN, pro_preco=:VALOR_VENDA, "
                                       "pro_estoque=COALESCE(pro_estoque, 0) + :QTD, "
                                       "pro_porcentagem=:PORCENTAGEM, pro_csosn=:CSOSN, pro_cfop=:CFOP, "
                                       "pro_ncm=:NCM, cod_fornecedor=:COD_FORNECEDOR, "
                                       "nf=:NUM_NFE, pro_preco_prazo=:VALOR_VENDA, pro_porcentagem_prazo=:PORCENTAGEM, "
                                       "imp_federal=:IMP_FEDERAL, imp_estadual=:IMP_ESTADUAL "
                                       "WHERE pro_cod_empresa=:COD_EMPRESA AND pro_barra=:EAN"));
                BatchInsert insere(db,
                                   QStringLiteral("INSERT INTO produtos "
                                                  "(pro_nome, pro_barra, pro_ref, "
                                                  "pro_custo, pro_preco, pro_estoque, "
                                                  "pro_porcentagem, pro_csosn, pro_cfop, "
                                                  "pro_ncm, pro_cod_empresa, cod_fornecedor, nf, "
                                                  "pro_preco_prazo, pro_porcentagem_prazo, pro_estoque_critico, "
                                                  "imp_federal, imp_estadual) VALUES"),
                                   placeholders(18));
                BatchInsert historico(db,
                                      QStringLiteral("INSERT INTO prod_historico "
                                                     "(cod_produto, cod_fornecedor, cod_usuario, "
                                                     "data_historico, nf, preco_custo, "
                                                     "preco_venda, fornecedor, obs, qtd) VALUES"),
                                      placeholders(10));
                // Each item with the product its barcode already has, and its barcode's
                // group: items the server counts as one barcode share a group.
                QSqlQuery itens = dm_.exec(
                    QStringLiteral("SELECT i.*, "
                                   "(SELECT MIN(p.pro_id) FROM produtos p "
                                   "WHERE p.pro_cod_empresa=:COD_EMPRESA AND p.pro_barra=i.ean) AS produto_existente, "
                                   "DENSE_RANK() OVER (ORDER BY i.ean DESC) AS grupo_barra "
                                   "FROM entradaXmlItens i WHERE i.cod_empresa=:COD_EMPRESA "
                                   "ORDER BY i.ean DESC, i.id"),
                    emp);
                const QDateTime agora = dm_.clock().now();
                struct Historico {
                    int item;
                    QVariantList linha; // the product's id goes first once it is known
                };
                std::vector<Historico> historicos;
                QSet<qint64> criados; // barcode groups whose product this pass creates
                int feito = 0;
                const auto salvaItens = [](const std::function<void()>& f) {
                    try {
                        f();
                    } catch (const DbError& e) {
                        throw e.withPrefix(QStringLiteral("Erro ao salvar Itens. "));
                    }
                };
                while (itens.next()) {
                    const QSqlRecord r = itens.record();
                    if (!chaves.contains(r.value("chave_nfe").toString()))
                        continue;
                    const QString ncm = r.value("ncm").toString();
                    if (!aliquotas.contains(ncm)) {
                        ipbt_.AliquotaIPBT(ncm);
                        aliquotas.insert(ncm, {ipbt_.IMP_FEDERAL, ipbt_.IMP_ESTADUAL});
                    }
                    const Fornecedor forn = fornecedores.value(normalizaDocumento(r.value("for_cpf_cnpj").toString()));
                    const QString ean = r.value("ean").toString();
                    const double qtd = r.value("qtd").toDouble();
                    const qint64 grupo = r.value("grupo_barra").toLongLong();
                    const QVariantMap v{{"DESCRICAO", r.value("descricao").toString()},
                                        {"EAN", ean},
                                        {"U_COM", r.value("uCom").toString()},
                                        {"VALOR_UN", r.value("valor_un").toDouble()},
                                        {"VALOR_VENDA", r.value("valor_venda").toDouble()},
                                        {"QTD", qtd},
                                        {"PORCENTAGEM", r.value("porcentagem").toDouble()},
                                        {"CSOSN", purchases::csosnDe(r.value("cst").toString())},
                                        {"CFOP", r.value("cfop").toString().toInt()},
                                        {"NCM", ncm},
                                        {"COD_EMPRESA", session_.COD_EMPRESA},
                                        {"COD_FORNECEDOR", forn.id},
                                        {"NUM_NFE", r.value("num_nfe").toString()},
                                        {"IMP_FEDERAL", aliquotas.value(ncm).first},
                                        {"IMP_ESTADUAL", aliquotas.value(ncm).second}};
                    if (!r.value("produto_existente").isNull() || criados.contains(grupo)) {
                        salvaItens([&] {
                            // A product created earlier in this pass must be written before it is updated.
                            insere.flush();
                            // A new cash price queues a shelf label on this workstation.
                            etiquetaSeMudouPrecoPorBarra(dm_, session_.COD_EMPRESA, estacaoEtiquetas, ean,
                                                         r.value("valor_venda").toDouble());
                            altera.run(v);
                        });
                    } else {
                        criados.insert(grupo);
                        salvaItens([&] {
                            insere.add({v.value("DESCRICAO"), ean, v.value("U_COM"), v.value("VALOR_UN"),
                                        v.value("VALOR_VENDA"), qtd, v.value("PORCENTAGEM"), v.value("CSOSN"),
                                        v.value("CFOP"), ncm, session_.COD_EMPRESA, forn.id, v.value("NUM_NFE"),
                                        v.value("VALOR_VENDA"), v.value("PORCENTAGEM"), 1, v.value("IMP_FEDERAL"),
                                        v.value("IMP_ESTADUAL")});
                        });
                    }
                    historicos.push_back(
                        {r.value("id").toInt(),
                         {0, forn.id, session_.COD_USUARIO, agora, v.value("NUM_NFE"), v.value("VALOR_UN"),
                          v.value("VALOR_VENDA"), forn.nome, QStringLiteral("Importado via XML"), qtd}});
                    ++feito;
                    if (progress && feito % 25 == 0) {
                        progress(feito, total);
                        paraSeCancelado();
                    }
                }
                salvaItens([&] { insere.flush(); });
                try {
                    // The product of each item: the first of the company with its barcode,
                    // the one the item updated or created.
                    QHash<int, int> produtoDoItem;
                    QSqlQuery p = dm_.exec(QStringLiteral("SELECT i.id, (SELECT MIN(p.pro_id) FROM produtos p "
                                                          "WHERE p.pro_cod_empresa=:COD_EMPRESA AND p.pro_barra=i.ean) "
                                                          "FROM entradaXmlItens i WHERE i.cod_empresa=:COD_EMPRESA"),
                                           emp);
                    while (p.next())
                        produtoDoItem.insert(p.value(0).toInt(), p.value(1).toInt());
                    for (Historico& h : historicos) {
                        h.linha[0] = produtoDoItem.value(h.item);
                        historico.add(std::move(h.linha));
                    }
                    historico.flush();
                } catch (const DbError& e) {
                    throw e.withPrefix(QStringLiteral("Erro ao salvar historico do produto. "));
                }
            }
            if (passHook)
                passHook(QStringLiteral("produtos"));
            paraSeCancelado();

            // 5 and 6. One payable per invoice key, one instalment per duplicate.
            try {
                Stmt conta(db, QStringLiteral("INSERT INTO contas_pagar "
                                              "(conta_cod_empresa, conta_fornecedor, conta_desc, "
                                              "conta_valor_total, conta_data_emissao, chave_nfe, "
                                              "nfe, cnpj, conta_p_venc, conta_qtd_parcelas, "
                                              "cod_unidade, cod_centro_custo)"
                                              "VALUES(:COD_EMPRESA, :COD_FORNECEDOR, LEFT(:DESCRICAO, 150), "
                                              ":VALOR, :DATA_NF, :CHAVE, "
                                              ":NFE, :CNPJ, :DATA_VENC, :QTD_PARCELAS, "
                                              ":COD_UNIDADE, :COD_CENTRO_CUSTO)"));
                BatchInsert parcela(db,
                                    QStringLiteral("INSERT INTO contas_pagar_detalhe "
                                                   "(detalhe_conta_id, detalhe_n_parcela, detalhe_n_doc, "
                                                   "detalhe_valor_parc, detalhe_valor_falta, detalhe_data_vence, "
                                                   "detalhe_status, forma_pag, chave_nfe) VALUES"),
                                    placeholders(9));
                // Each staged duplicate with what its payable needs: the payable's total is the
                // sum of its instalments, one per duplicate, numbered by position (duplicates of
                // one invoice may repeat or leave out nDup); the company's payable of the key and
                // whether the company already has that instalment.
                QSqlQuery dups = dm_.exec(
                    QStringLiteral(
                        "SELECT s.*, "
                        "(SELECT MIN(c.conta_id) FROM contas_pagar c "
                        "WHERE c.conta_cod_empresa=:COD_EMPRESA AND c.chave_nfe=s.chave_nfe) AS conta_existente, "
                        "EXISTS(SELECT 1 FROM contas_pagar_detalhe d "
                        "JOIN contas_pagar c ON c.conta_id=d.detalhe_conta_id "
                        "WHERE d.chave_nfe=s.chave_nfe AND d.detalhe_n_doc=s.num_nfe "
                        "AND d.detalhe_n_parcela=s.n_parcela AND c.conta_cod_empresa=:COD_EMPRESA) AS parcela_existe "
                        "FROM (SELECT p.*, "
                        "ROW_NUMBER() OVER (PARTITION BY p.chave_nfe ORDER BY p.id) AS n_parcela, "
                        "COUNT(*) OVER (PARTITION BY p.chave_nfe) AS parcelas, "
                        "SUM(p.valor_parcela) OVER (PARTITION BY p.chave_nfe) AS soma "
                        "FROM entradaXmlPag p WHERE p.cod_empresa=:COD_EMPRESA) s ORDER BY s.id"),
                    emp);
                QHash<QString, int> contas;
                while (dups.next()) {
                    const QSqlRecord r = dups.record();
                    const QString chave = r.value("chave_nfe").toString();
                    if (!chaves.contains(chave))
                        continue;
                    if (!contas.contains(chave)) {
                        if (!r.value("conta_existente").isNull()) {
                            contas.insert(chave, r.value("conta_existente").toInt());
                        } else {
                            const Fornecedor forn =
                                fornecedores.value(normalizaDocumento(r.value("for_cpf_cnpj").toString()));
                            const int id = conta
                                               .run({{"COD_EMPRESA", session_.COD_EMPRESA},
                                                     {"COD_FORNECEDOR", forn.id},
                                                     {"DESCRICAO", r.value("descricao").toString()},
                                                     {"VALOR", r.value("soma").toDouble()},
                                                     {"DATA_NF", r.value("data_nf")},
                                                     {"CHAVE", chave},
                                                     {"NFE", r.value("num_nfe").toString()},
                                                     {"CNPJ", r.value("for_cpf_cnpj").toString()},
                                                     {"DATA_VENC", r.value("vencimento")},
                                                     {"QTD_PARCELAS", r.value("parcelas").toInt()},
                                                     {"COD_UNIDADE", 1},
                                                     {"COD_CENTRO_CUSTO", 1}})
                                               .lastInsertId()
                                               .toInt();
                            contas.insert(chave, id);
                        }
                    }
                    if (r.value("parcela_existe").toInt() != 0)
                        continue;
                    parcela.add({contas.value(chave), r.value("n_parcela").toInt(), r.value("num_nfe").toString(),
                                 r.value("valor_parcela").toDouble(), r.value("valor_parcela").toDouble(),
                                 r.value("vencimento"), QStringLiteral("AGUARDANDO"), QStringLiteral("Boleto"), chave});
                }
                parcela.flush();
            } catch (const DbError& e) {
                throw e.withPrefix(QStringLiteral("Erro ao salvar conta pagar. "));
            }
            if (passHook)
                passHook(QStringLiteral("contas"));
            paraSeCancelado();

            esvazia(chaves);
            if (progress)
                progress(total, total);
            paraSeCancelado();
        });
        if (ocupado) {
            MENSSAGEM = busyMessage();
            return;
        }
        MENSSAGEM = vazio ? QStringLiteral("Não existem itens a serem sincornizados.")
                          : QStringLiteral("Sincronização realizada com sucesso!");
    } catch (const SyncCancelled&) {
        MENSSAGEM = QStringLiteral("Sincronização cancelada. Nada foi alterado.");
    } catch (const DbError& e) {
        throw e.withPrefix(QStringLiteral("Erro ao sincronizar dados. "));
    }
}

} // namespace mercalo
