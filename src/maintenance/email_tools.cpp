/*
 * Keeps the data behind the maintenance e-mails and composes their messages. The last backup
 * recipient lives in an ini file, while the accountant's address and last sending date are columns
 * of the company's row. LeEmpresaEmail reads that row into the struct from which both messages
 * take name and CNPJ; sending is left to the caller.
 */
#include "maintenance/email_tools.h"

#include "data/dm.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QVariant>

namespace mercalo {

QString LeEmailBackup(const QString& settingsDir)
{
    const IniFile ini(QDir(settingsDir).filePath(QStringLiteral("Email_Backup.ini")));
    return ini.readString(QStringLiteral("Dados"), QStringLiteral("Email_Backup"));
}

bool GravaEmailBackup(const QString& settingsDir, const QString& email)
{
    IniFile ini(QDir(settingsDir).filePath(QStringLiteral("Email_Backup.ini")));
    // Changes the value in the object; save() below writes the file and its result goes to the
    // caller.
    ini.writeString(QStringLiteral("Dados"), QStringLiteral("Email_Backup"), email.trimmed());
    return ini.save();
}

EmpresaEmail LeEmpresaEmail(Dm& dm, int empresa)
{
    EmpresaEmail e;
    const QSqlRecord r = dm.first(QStringLiteral("SELECT emp_nome, emp_cnpj, emp_email_contador, emp_email_data,"
                                                 " sat_ativo, emp_doc_fiscal FROM empresa WHERE emp_id = :emp"),
                                  {{"emp", empresa}});
    // An unknown company gives the default struct: empty texts, an invalid date and both flags
    // false.
    if (r.isEmpty())
        return e;
    e.nome = r.value("emp_nome").toString();
    e.cnpj = r.value("emp_cnpj").toString();
    e.emailContador = r.value("emp_email_contador").toString().trimmed();
    e.emailData = r.value("emp_email_data").toDateTime();
    e.satAtivo = r.value("sat_ativo").toBool();
    // Case is ignored, so "nfce" counts too; a null or other value leaves the flag false.
    e.emiteNfce = r.value("emp_doc_fiscal").toString().compare(QLatin1String("NFCE"), Qt::CaseInsensitive) == 0;
    return e;
}

void SalvaEmailContador(Dm& dm, int empresa, const QString& email)
{
    dm.exec(QStringLiteral("UPDATE empresa SET emp_email_contador = :email WHERE emp_id = :emp"),
            {{"email", email.trimmed()}, {"emp", empresa}});
}

void GravaDataEmailXml(Dm& dm, int empresa, const QDateTime& quando)
{
    dm.exec(QStringLiteral("UPDATE empresa SET emp_email_data = :quando WHERE emp_id = :emp"),
            {{"quando", quando}, {"emp", empresa}});
}

MailMessage mensagemBackup(const EmpresaEmail& empresa, const QString& para, const QString& arquivo)
{
    return {para.trimmed(), QStringLiteral("Bakup Mercalo"),
            QStringLiteral("Segue Arquivo de Bakup - Empresa: ") + empresa.nome + QStringLiteral(", CNPJ: ")
                + empresa.cnpj,
            arquivo};
}

// The recipient needs no trimming here when the struct comes from LeEmpresaEmail, which has
// already done it.
MailMessage mensagemXml(const EmpresaEmail& empresa, const QString& arquivoZip)
{
    return {empresa.emailContador, QStringLiteral("Arquivos XML Mercalo"),
            QStringLiteral("Seguem arquivos xml - Empresa: ") + empresa.nome + QStringLiteral(", CNPJ: ")
                + empresa.cnpj,
            arquivoZip};
}

} // namespace mercalo
