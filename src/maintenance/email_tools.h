#pragma once
// The e-mails of the maintenance tools: the backup file to any recipient and
// the fiscal XML folder to the company's accountant, plus what they remember
// (Email_Backup.ini, the accountant's address and the last sending date).
#include "platform/mailer.h"

#include <QDateTime>
#include <QString>

namespace mercalo {

class Dm;

/// Last recipient typed in the backup e-mail window (empty when unknown).
QString LeEmailBackup(const QString& settingsDir);
/// Remembers it for the next run. Returns false when the file cannot be written.
bool GravaEmailBackup(const QString& settingsDir, const QString& email);

struct EmpresaEmail {
    QString nome;
    QString cnpj;
    QString emailContador;
    QDateTime emailData; // invalid when never sent
    bool satAtivo = false;
    bool emiteNfce = false; // the company's consumer document is the NFC-e
};

/// The company's name, CNPJ, accountant address, last XML sending and fiscal document. Throws DbError.
EmpresaEmail LeEmpresaEmail(Dm& dm, int empresa);
/// Stores the accountant's address. Throws DbError.
void SalvaEmailContador(Dm& dm, int empresa, const QString& email);
/// Stores when the XML files were last sent. Throws DbError.
void GravaDataEmailXml(Dm& dm, int empresa, const QDateTime& quando);

MailMessage mensagemBackup(const EmpresaEmail& empresa, const QString& para, const QString& arquivo);
MailMessage mensagemXml(const EmpresaEmail& empresa, const QString& arquivoZip);

/// Name of the archive of the XML e-mail, in the working directory.
inline QString arquivoXmlZip()
{
    return QStringLiteral("ArquivosXML.zip");
}

} // namespace mercalo
