#pragma once
// The fiscal sale sequence on a SAT: build the sale data, send it, record the
// issued CF-e with the sale's mark, keep copies of the XML files and print the
// extract. A sale that has its CF-e is never sent again; before it is issued,
// any failure marks the sale "NÃO" and the operator sees why.
#include "fiscal/sat_answer.h"
#include "fiscal/sat_config.h"
#include "fiscal/sat_library.h"
#include "pdv/fiscal_sequence.h"
#include "pdv/receipt.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace mercalo {
class Dm;
}

namespace mercalo {
struct Session;
}

namespace mercalo::pdv {

class SatFiscalSequence : public FiscalSequence {
public:
    /// `settingsPath` empty: the SAT settings file named after the executable;
    /// `reportsDir` empty: the usual template lookup; `xmlDir` empty:
    /// the "CFe" folder of the user's data. The settings are read on each run.
    SatFiscalSequence(Dm& dm, const Session& session, ReportOutput& output, QString settingsPath = {},
                      QString reportsDir = {}, QString xmlDir = {});
    /// The same, keeping `output` for as long as the sequence lives.
    SatFiscalSequence(Dm& dm, const Session& session, std::unique_ptr<ReportOutput> output, QString settingsPath = {},
                      QString reportsDir = {}, QString xmlDir = {});

    bool run(const FiscalSaleRequest& request) override;

    /// Cancels the device's last sale, given the XML file of its CF-e, and
    /// prints the cancellation extract on 7000. Messages go through the dialogs;
    /// returns true when the device cancelled it.
    bool cancelarUltimaVenda(const QString& cfeXmlPath);

    /// The command log of this run ("Log de Comandos").
    const QStringList& log() const { return log_; }
    /// Files written by the last sale or cancellation.
    const QStringList& arquivos() const { return arquivos_; }

private:
    void ensureLinked(const fiscal::SatSettings& s);
    void addLog(const QString& line);
    void writeComponentLog(const fiscal::SatSettings& s, const QString& line);
    QString saveXml(const fiscal::SatSettings& s, const QString& tipo, const QString& name, const QByteArray& xml);
    void printExtrato(const QString& xml, bool cancelamento, bool preview);

    Dm& dm_;
    const Session& session_;
    std::unique_ptr<ReportOutput> owned_;
    ReportOutput& output_;
    QString settingsPath_;
    QString reportsDir_;
    QString xmlDir_;
    fiscal::SatLibrary sat_;
    QStringList log_;
    QStringList arquivos_;
};

} // namespace mercalo::pdv
