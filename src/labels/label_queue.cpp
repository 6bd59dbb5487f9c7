#include "labels/label_queue.h"

#include "data/dm.h"
#include "data/sql_like.h"
#include "platform/ean.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QSysInfo>

namespace mercalo {

namespace {

const QString kIni = QStringLiteral("ConfTamEtiqueta.ini");
const QString kSecao = QStringLiteral("Dados");
const QString kChave = QStringLiteral("ConfTamEtiqueta");
const QString kSim = QStringLiteral("SIM");
const QString kNao = QStringLiteral("NÃO");

} // namespace

QString estacaoLocal()
{
    const QString nome = QSysInfo::machineHostName().trimmed();
    return nome.isEmpty() ? QStringLiteral("local") : nome.left(100);
}

QString modeloEtiqueta(int tamanho)
{
    switch (tamanho) {
    case 0:
        return QStringLiteral("RelEtiqueta8x3.fr3");
    case 1:
        return QStringLiteral("RelEtiqueta4x4.fr3");
    case 2:
        return QStringLiteral("RelEtiqueta6x4.fr3");
    default:
        return QString();
    }
}

int lerTamanhoEtiqueta(const QString& settingsDir)
{
    const IniFile ini(QDir(settingsDir).filePath(kIni));
    const int t = ini.readInt(kSecao, kChave, -1);
    return t >= 0 && t < kTamanhosEtiqueta ? t : -1;
}

bool gravarTamanhoEtiqueta(const QString& settingsDir, int tamanho)
{
    IniFile ini(QDir(settingsDir).filePath(kIni));
    ini.writeInt(kSecao, kChave, tamanho >= 0 && tamanho < kTamanhosEtiqueta ? tamanho : -1);
    return ini.save();
}

std::optional<int> quantidadeEtiquetas(const QString& texto)
{
    // A whole number, with the thousands dot allowed ("1.000").
    static const QRegularExpression inteiro(QStringLiteral("^\\d{1,3}(\\.\\d{3})*$|^\\d+$"));
    const QString t = texto.trimmed();
    if (!inteiro.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong n = QString(t).remove(QLatin1Char('.')).toLongLong(&ok);
    if (!ok || n < 1 || n > kMaxEtiquetasPorLancamento)
        return std::nullopt;
    return int(n);
}

bool eanValido(const QString& barra)
{
    static const QRegularExpression digitos(QStringLiteral("^\\d{13}$"));
    if (!digitos.match(barra).hasMatch())
        return false;
    return eanCheckDigit(barra.left(12)) == barra.at(12).digitValue();
}

LabelQueue::LabelQueue(Dm& dm, int empresa, QString estacao) : dm_(dm), empresa_(empresa), estacao_(std::move(estacao))
{
}

QSqlQuery LabelQueue::buscarProdutos(int tipo, const QString& texto)
{
    QString sql = QStringLiteral("select * from produtos\nWHERE pro_cod_empresa = :emp\n");
    QVariantMap p{{"emp", empresa_},
                  {"diversos", QStringLiteral("DIVERSOS")},
                  {"desconto", QStringLiteral("DESCONTO")},
                  {"ativo", kSim}};
    if (tipo == 0 || tipo == 1) {
        sql += tipo == 0 ? QStringLiteral("AND pro_nome like :nome\n") : QStringLiteral("AND pro_barra like :nome\n");
        p.insert("nome", likeContains(texto));
    }
    sql += QStringLiteral("and pro_nome <> :diversos\nand pro_nome <> :desconto\nand pro_ativo = :ativo\n"
                          "ORDER BY pro_nome, pro_id");
    return dm_.exec(sql, p);
}

void LabelQueue::lancar(int produto, int quantidade)
{
    dm_.retryingTransaction([&] {
        for (int i = 0; i < quantidade; ++i) {
            // Only a product of the company reaches the queue.
            QSqlQuery q = dm_.exec(QStringLiteral("INSERT INTO etiquetas (eti_produto, eti_cod_empresa, eti_estacao) "
                                                  "SELECT pro_id, :emp, :estacao FROM produtos "
                                                  "WHERE pro_id = :produto AND pro_cod_empresa = :emp"),
                                   {{"produto", produto}, {"emp", empresa_}, {"estacao", estacao_}});
            if (q.numRowsAffected() != 1)
                throw LabelRefused(QStringLiteral("produto de outra empresa"));
        }
    });
}

QSqlQuery LabelQueue::fila()
{
    return dm_.exec(
        QStringLiteral("SELECT P.pro_barra, MIN(P.pro_nome) AS pro_nome, MIN(E.eti_produto) AS eti_produto, "
                       "COUNT(*) AS quant "
                       "FROM etiquetas E JOIN produtos P ON (P.pro_id = E.eti_produto) "
                       "WHERE E.eti_cod_empresa = :emp AND E.eti_estacao = :estacao "
                       "AND P.pro_cod_empresa = :emp "
                       "GROUP BY P.pro_barra ORDER BY MIN(E.eti_produto)"),
        {{"emp", empresa_}, {"estacao", estacao_}});
}

void LabelQueue::remover(const QString& barra)
{
    dm_.exec(QStringLiteral("DELETE E FROM etiquetas E JOIN produtos P ON (P.pro_id = E.eti_produto) "
                            "WHERE E.eti_cod_empresa = :emp AND E.eti_estacao = :estacao "
                            "AND P.pro_cod_empresa = :emp AND P.pro_barra = :barra"),
             {{"emp", empresa_}, {"estacao", estacao_}, {"barra", barra}});
}

void LabelQueue::limpar()
{
    dm_.exec(QStringLiteral("DELETE FROM etiquetas WHERE eti_cod_empresa = :emp AND eti_estacao = :estacao"),
             {{"emp", empresa_}, {"estacao", estacao_}});
}

void LabelQueue::limparLancamentos()
{
    dm_.exec(QStringLiteral("DELETE FROM etiquetas WHERE eti_cod_empresa = :emp AND eti_estacao = :estacao "
                            "AND eti_preco_alterado <> :sim"),
             {{"emp", empresa_}, {"estacao", estacao_}, {"sim", kSim}});
}

int LabelQueue::total()
{
    QSqlQuery q =
        dm_.exec(QStringLiteral("SELECT COUNT(*) FROM etiquetas E JOIN produtos P ON (P.pro_id = E.eti_produto) "
                                "WHERE E.eti_cod_empresa = :emp AND E.eti_estacao = :estacao "
                                "AND P.pro_cod_empresa = :emp"),
                 {{"emp", empresa_}, {"estacao", estacao_}});
    return q.next() ? q.value(0).toInt() : 0;
}

print::ReportData LabelQueue::dadosImpressao()
{
    QSqlQuery q = impressao();
    return dadosEtiquetas(q);
}

QSqlQuery LabelQueue::impressao()
{
    return dm_.exec(QStringLiteral("SELECT Eti.eti_produto, P.pro_nome, P.pro_barra, P.pro_preco, Emp.emp_nome "
                                   "FROM etiquetas Eti "
                                   "JOIN produtos P ON (P.pro_id = Eti.eti_produto) "
                                   "JOIN empresa Emp ON (Emp.emp_id = P.pro_cod_empresa) "
                                   "WHERE Eti.eti_cod_empresa = :emp AND Eti.eti_estacao = :estacao "
                                   "AND P.pro_cod_empresa = :emp "
                                   "ORDER BY Eti.eti_produto, Eti.eti_id"),
                    {{"emp", empresa_}, {"estacao", estacao_}});
}

namespace {

// Prices are compared in cents, as they are shown and printed.
const QString kMudouPreco = QStringLiteral("NOT (ROUND(pro_preco, 2) <=> ROUND(:preco, 2))");

} // namespace

void etiquetaSeMudouPreco(Dm& dm, int empresa, const QString& estacao, int produto, double novoPreco)
{
    dm.exec(QStringLiteral("INSERT INTO etiquetas (eti_produto, eti_cod_empresa, eti_estacao, eti_preco_alterado) "
                           "SELECT pro_id, :emp, :estacao, :sim FROM produtos "
                           "WHERE pro_id = :produto AND pro_cod_empresa = :emp AND ")
                + kMudouPreco,
            {{"emp", empresa}, {"estacao", estacao}, {"sim", kSim}, {"produto", produto}, {"preco", novoPreco}});
}

void etiquetaSeMudouPrecoPorBarra(Dm& dm, int empresa, const QString& estacao, const QString& barra, double novoPreco)
{
    dm.exec(QStringLiteral("INSERT INTO etiquetas (eti_produto, eti_cod_empresa, eti_estacao, eti_preco_alterado) "
                           "SELECT pro_id, :emp, :estacao, :sim FROM produtos "
                           "WHERE pro_cod_empresa = :emp AND pro_barra = :barra AND pro_ativo = :sim AND ")
                + kMudouPreco,
            {{"emp", empresa}, {"estacao", estacao}, {"sim", kSim}, {"barra", barra}, {"preco", novoPreco}});
}

print::ReportData dadosEtiquetas(QSqlQuery& impressao)
{
    const QSqlRecord rec = impressao.record();
    QStringList colunas;
    for (int i = 0; i < rec.count(); ++i)
        colunas << rec.fieldName(i);
    colunas << QStringLiteral("eti_ean13");
    QList<QVariantMap> linhas;
    if (impressao.isActive() && !impressao.isForwardOnly())
        impressao.seek(-1);
    while (impressao.next()) {
        QVariantMap l;
        for (int i = 0; i < rec.count(); ++i)
            l.insert(rec.fieldName(i), impressao.value(i));
        l.insert(QStringLiteral("eti_ean13"),
                 eanValido(impressao.value(QStringLiteral("pro_barra")).toString()) ? kSim : kNao);
        linhas.append(l);
    }
    return print::ReportData::fromRows(colunas, linhas);
}

print::PreparedReport prepararEtiquetas(const QByteArray& modeloXml, const QString& origin,
                                        const print::ReportData& dados)
{
    print::Report rel;
    rel.loadFromXml(modeloXml, origin);
    rel.setDataSet(QStringLiteral("rel_etiqueta"), dados);
    rel.setPrintMode(print::PrintMode::Split);
    return rel.prepare();
}

} // namespace mercalo
