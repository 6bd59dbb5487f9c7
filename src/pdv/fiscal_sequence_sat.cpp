#include "pdv/fiscal_sequence_sat.h"

#include "data/db_error.h"
#include "data/dm.h"
#include "data/session.h"
#include "fiscal/cfe_extrato.h"
#include "fiscal/cfe_registro.h"
#include "fiscal/cfe_venda.h"
#include "fiscal/emulator/cfe_schema.h"
#include "platform/clock.h"
#include "platform/cpf_cnpj.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace mercalo::pdv {

using namespace mercalo::fiscal;

namespace {

const QString kDica = QStringLiteral(" \r Verifique os Dados Fiscais deste(s) produto(s).");
const QString kTracos = QString(48, QLatin1Char('-'));

} // namespace

SatFiscalSequence::SatFiscalSequence(Dm& dm, const Session& session, ReportOutput& output, QString settingsPath,
                                     QString reportsDir, QString xmlDir)
    : dm_(dm), session_(session), output_(output), settingsPath_(std::move(settingsPath)),
      reportsDir_(std::move(reportsDir)), xmlDir_(std::move(xmlDir))
{
    sat_.onLog = [this](const QString& l) { addLog(l); };
}

SatFiscalSequence::SatFiscalSequence(Dm& dm, const Session& session, std::unique_ptr<ReportOutput> output,
                                     QString settingsPath, QString reportsDir, QString xmlDir)
    : dm_(dm), session_(session), owned_(std::move(output)), output_(*owned_), settingsPath_(std::move(settingsPath)),
      reportsDir_(std::move(reportsDir)), xmlDir_(std::move(xmlDir))
{
    sat_.onLog = [this](const QString& l) { addLog(l); };
}

void SatFiscalSequence::addLog(const QString& line)
{
    log_ << line;
}

void SatFiscalSequence::writeComponentLog(const SatSettings& s, const QString& line)
{
    if (s.arqLog.trimmed().isEmpty())
        return;
    QFile f(QDir(settingsDir()).filePath(QFileInfo(s.arqLog).fileName()));
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((dm_.clock().now().toString(QStringLiteral("dd/MM/yy HH:mm:ss")) + QStringLiteral(" - ") + line
                 + QLatin1Char('\n'))
                    .toUtf8());
}

void SatFiscalSequence::ensureLinked(const SatSettings& s)
{
    if (s.modelo == 0)
        throw SatError(QStringLiteral("ACBrSAT não foi inicializado corretamente"));
    if (s.modelo == 3) {
        sat_.useIntegrador({s.mfeInput, s.mfeOutput, s.mfeTimeout});
        return;
    }
    if (sat_.loaded() && sat_.path() == s.nomeDLL)
        return;
    if (s.modelo == 2)
        addLog(QStringLiteral("Modelo satDinamico_stdcall: no Linux a biblioteca usa a convenção C."));
    sat_.load(s.nomeDLL);
}

QString SatFiscalSequence::saveXml(const SatSettings& s, const QString& tipo, const QString& name,
                                   const QByteArray& xml)
{
    const QString base = xmlDir_.isEmpty() ? cfeBaseDir() : xmlDir_;
    const QString dir = cfePasta(s, base, tipo, normalizaDocumento(s.emitente.cnpj), dm_.clock().today());
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size() || !f.commit())
        throw SatError(QStringLiteral("Não foi possível gravar o arquivo %1").arg(path));
    arquivos_ << path;
    return path;
}

void SatFiscalSequence::printExtrato(const QString& xml, bool cancelamento, bool preview)
{
    const ExtratoCFe cfe = lerCFe(xml);
    print::Report report;
    report.loadFromFile(reportTemplate(cancelamento ? kExtratoCancelamentoTemplate : kExtratoTemplate, reportsDir_));
    bindExtrato(report, cfe, print::ReportData::fromRecord(session_.SQL_empresa));
    const QDateTime inicio = dm_.clock().now();
    const print::PreparedReport prepared = report.prepare();
    if (preview)
        output_.preview(prepared);
    else
        output_.print(prepared, false);
    const QDateTime fim = dm_.clock().now();
    addLog(QStringLiteral("Inciado em: ") + inicio.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    addLog(QStringLiteral("Finalizado em: ") + fim.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    addLog(QStringLiteral("Diferença: ") + QString::number(inicio.msecsTo(fim) / 1000.0, 'f', 2)
           + QStringLiteral(" segundos"));
}

bool SatFiscalSequence::run(const FiscalSaleRequest& r)
{
    log_.clear();
    arquivos_.clear();
    const QString settingsPath = settingsPath_.isEmpty() ? satSettingsPath() : settingsPath_;
    const SatSettings s = readSatSettings(settingsPath);
    QString failure;
    QString failureClass;
    QString cfeXml;
    QString chave;
    QStringList avisos;
    // Keeping a copy of a document is not issuing it: a file that cannot be written is a warning.
    auto guardar = [&](const QString& tipo, const QString& nome, const QByteArray& xml) {
        try {
            saveXml(s, tipo, nome, xml);
        } catch (const SatError& e) {
            avisos << e.text();
        }
    };
    try {
        // Refused before the device is even reached.
        recusaCnpjComLetras(s.emitente, r.cpf);
        // A sale that has its CF-e is never sent again; an unanswered send is settled with the device first.
        EnvioCfe envio = cfeDaVenda(dm_, r.codigoVenda);
        if (envio.situacao == SituacaoCfe::Emitido) {
            fiscal::marcarNotaDaVenda(dm_, r.codigoVenda, true);
        } else {
            ensureLinked(s);
            envio = situacaoCfe(dm_, sat_, s.codigoAtivacao, r.codigoVenda);
        }
        if (envio.situacao == SituacaoCfe::Incerto)
            throw SatError(envio.mensagem);
        if (envio.situacao == SituacaoCfe::Emitido) {
            addLog(QStringLiteral("CF-e já emitido para esta venda: CFe") + envio.chave);
        } else {
            // Gerar Venda
            CfeVendaInput in;
            in.operador = session_.COD_USUARIO;
            in.documento = r.cpf;
            in.itens = itensDaVenda(dm_, r.codigoVenda);
            in.forma = r.forma.name;
            in.payments = r.payments;
            in.troco = r.troco;
            in.fonteIbpt = dm_.first(QStringLiteral("SELECT fonteIPBT FROM empresa WHERE emp_id = :id"),
                                     {{QStringLiteral("id"), session_.COD_EMPRESA}})
                               .value(0)
                               .toString();
            const CfeVenda venda = gerarVenda(s.emitente, in);
            addLog(QStringLiteral("Venda Gerada"));
            const QString invalido =
                validateCfeXml(venda.xml.toUtf8(), CfeSchemaKind::Venda, s.emitente.versaoDadosEnt);
            if (!invalido.isEmpty())
                throw CfeError(QStringLiteral("Erro na Validação do XML Gerado pela aplicação.\n") + invalido);

            // Enviar Venda
            const QDateTime inicio = dm_.clock().now();
            envio = enviarCfe(dm_, sat_, s.codigoAtivacao, r.codigoVenda, venda.xml);
            const QDateTime fim = dm_.clock().now();
            addLog(kTracos);
            addLog(QStringLiteral("Iniciado em: ") + inicio.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
            addLog(QStringLiteral("Finalizado em: ") + fim.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
            addLog(QString());
            addLog(QStringLiteral("Tempo de Envio e Recebimento: ")
                   + QString::number(inicio.msecsTo(fim) / 1000.0, 'f', 2) + QStringLiteral(" segundos"));
            addLog(kTracos);
            if (s.salvarEnvio)
                guardar(QStringLiteral("Envio"),
                        QStringLiteral("ENV%1.xml").arg(sat_.lastSession(), 6, 10, QLatin1Char('0')),
                        venda.xml.toUtf8());
            if (envio.situacao == SituacaoCfe::Incerto)
                throw SatError(envio.mensagem);
            if (envio.situacao == SituacaoCfe::Recusado) {
                // A refused sale is not a fiscal document: the sale stays without one.
                const SatAnswer& a = envio.resposta;
                throw SatError(a.cccc.isEmpty() || a.cccc == QLatin1String("0000")
                                   ? a.resumo()
                                   : QStringLiteral("%1 - %2 (%3)")
                                         .arg(a.codigo, 5, 10, QLatin1Char('0'))
                                         .arg(a.mensagem, a.cccc));
            }
        }
        // The device has issued it and the sale has it on record.
        cfeXml = envio.xml;
        chave = envio.chave;
        if (s.salvarCFe)
            guardar(QStringLiteral("Vendas"), QStringLiteral("AD%1.xml").arg(chave), cfeXml.toUtf8());
    } catch (const SatError& e) {
        failure = e.text();
        failureClass = QStringLiteral("SatError");
    } catch (const CfeError& e) {
        failure = e.text();
        failureClass = QStringLiteral("CfeError");
    } catch (const DbError& e) {
        failure = e.text();
        failureClass = QStringLiteral("DbError");
    }
    if (!failure.isEmpty()) {
        writeComponentLog(s, failureClass + QStringLiteral(" - ") + failure.trimmed());
        addLog(failure.trimmed());
        try {
            fiscal::marcarNotaDaVenda(dm_, r.codigoVenda, false);
        } catch (const DbError& e) {
            failure += QStringLiteral("\n") + e.text();
        }
        dm_.dialogs().message(failure.trimmed() + kDica, MessageKind::Error);
        return false;
    }
    for (const QString& aviso : avisos) {
        writeComponentLog(s, QStringLiteral("Aviso - ") + aviso);
        addLog(aviso);
        dm_.dialogs().message(
            QStringLiteral("CF-e emitido (chave %1), mas a cópia do XML não foi gravada: %2").arg(chave, aviso),
            MessageKind::Warning);
    }

    // Imprimir Extrato Venda. The document exists: a printing problem is shown,
    // but the sale keeps its fiscal mark.
    try {
        printExtrato(cfeXml, false, r.preview);
    } catch (const Error& e) {
        showError(dm_.dialogs(), e);
    }
    return true;
}

bool SatFiscalSequence::cancelarUltimaVenda(const QString& cfeXmlPath)
{
    log_.clear();
    arquivos_.clear();
    const SatSettings s = readSatSettings(settingsPath_.isEmpty() ? satSettingsPath() : settingsPath_);
    try {
        QFile f(cfeXmlPath);
        if (f.size() > 2 * 1024 * 1024)
            throw CfeError(QStringLiteral("Arquivo grande demais para um CF-e: %1").arg(cfeXmlPath));
        if (!f.open(QIODevice::ReadOnly))
            throw CfeError(QStringLiteral("Não foi possível ler o arquivo %1").arg(cfeXmlPath));
        const ExtratoCFe venda = lerCFe(QString::fromUtf8(f.readAll()));
        if (venda.cancelamento)
            throw CfeError(QStringLiteral("O arquivo %1 já é um cancelamento.").arg(cfeXmlPath));
        ensureLinked(s);
        const QString xml = gerarCancelamento(s.emitente, venda.chave, venda.numeroCaixa);
        const SatAnswer a = sat_.cancelarUltimaVenda(s.codigoAtivacao, QStringLiteral("CFe") + venda.chave, xml);
        addLog(a.resumo());
        if (a.codigo != 7000) {
            dm_.dialogs().message(a.resumo(), MessageKind::Error);
            return false;
        }
        const QString canc = a.arquivoTexto();
        if (s.salvarCFeCanc)
            saveXml(s, QStringLiteral("Cancelamentos"), QStringLiteral("ADC%1.xml").arg(a.chaveConsulta.mid(3)),
                    canc.toUtf8());
        printExtrato(canc, true, s.preview);
        return true;
    } catch (const SatError& e) {
        writeComponentLog(s, QStringLiteral("SatError - ") + e.text().trimmed());
        showError(dm_.dialogs(), e);
    } catch (const Error& e) {
        showError(dm_.dialogs(), e);
    }
    return false;
}

} // namespace mercalo::pdv
