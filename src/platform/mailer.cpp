#include "platform/mailer.h"

#include "platform/ini_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>
#include <mutex>

namespace mercalo {
namespace {

const QString kSection = QStringLiteral("SMTP");

bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 126 || c.unicode() < 32)
            return false;
    return true;
}

/// RFC 2047 encoded words of at most 75 characters, never splitting a character.
QByteArray encodedWords(const QString& text, bool always = false)
{
    if (!always && isAscii(text))
        return text.toUtf8();
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    int i = 0;
    while (i < utf8.size()) {
        int n = qMin(45, int(utf8.size()) - i);
        // Step back over continuation bytes so a character stays whole.
        while (i + n < utf8.size() && (uchar(utf8[i + n]) & 0xC0) == 0x80)
            --n;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + utf8.mid(i, n).toBase64() + "?=";
        i += n;
    }
    return out;
}

QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (int i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

/// Addresses go into commands and headers: no line breaks, spaces or brackets.
bool plausibleAddress(const QString& a)
{
    if (a.isEmpty() || !a.contains(QLatin1Char('@')))
        return false;
    for (QChar c : a)
        if (c.isSpace() || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char(',')
            || c == QLatin1Char(';') || c.unicode() < 32)
            return false;
    return true;
}

QByteArray contentTypeFor(const QString& name)
{
    const QString s = QFileInfo(name).suffix().toLower();
    if (s == QLatin1String("zip"))
        return "application/zip";
    if (s == QLatin1String("gz"))
        return "application/gzip";
    if (s == QLatin1String("xml"))
        return "application/xml";
    if (s == QLatin1String("pdf"))
        return "application/pdf";
    return "application/octet-stream";
}

struct Upload {
    const QByteArray* data;
    qsizetype pos = 0;
};

size_t readChunk(char* buffer, size_t size, size_t nitems, void* user)
{
    auto* u = static_cast<Upload*>(user);
    const qsizetype room = qsizetype(size * nitems);
    const qsizetype n = qMin(room, u->data->size() - u->pos);
    memcpy(buffer, u->data->constData() + u->pos, size_t(n));
    u->pos += n;
    return size_t(n);
}

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

enum class Outcome { Sent, Retry, Final };

} // namespace

MailAccount MailAccount::load(const QString& dir)
{
    const IniFile ini(QDir(dir).filePath(fileName()));
    MailAccount a;
    a.host = ini.readString(kSection, QStringLiteral("Host")).trimmed();
    a.port = ini.readInt(kSection, QStringLiteral("Port"), 465);
    a.username = ini.readString(kSection, QStringLiteral("Username")).trimmed();
    a.password = ini.readSecret(kSection, QStringLiteral("Password"));
    a.from = ini.readString(kSection, QStringLiteral("From")).trimmed();
    a.fromName = ini.readString(kSection, QStringLiteral("FromName"), QStringLiteral("Mercalo - Orvant"));
    a.setSsl = ini.readBool(kSection, QStringLiteral("SetSSL"), true);
    a.setTls = ini.readBool(kSection, QStringLiteral("SetTLS"), true);
    a.caFile = ini.readString(kSection, QStringLiteral("CAFile")).trimmed();
    a.timeoutSeconds = ini.readInt(kSection, QStringLiteral("Timeout"), 30);
    if (a.port <= 0 || a.port > 65535)
        a.port = 465;
    if (a.timeoutSeconds <= 0)
        a.timeoutSeconds = 30;
    return a;
}

bool MailAccount::save(const QString& dir, QString* error) const
{
    IniFile ini(QDir(dir).filePath(fileName()));
    ini.writeString(kSection, QStringLiteral("Host"), host);
    ini.writeInt(kSection, QStringLiteral("Port"), port);
    ini.writeString(kSection, QStringLiteral("Username"), username);
    ini.writeSecret(kSection, QStringLiteral("Password"), password);
    ini.writeString(kSection, QStringLiteral("From"), from);
    ini.writeString(kSection, QStringLiteral("FromName"), fromName);
    ini.writeBool(kSection, QStringLiteral("SetSSL"), setSsl);
    ini.writeBool(kSection, QStringLiteral("SetTLS"), setTls);
    if (!caFile.isEmpty())
        ini.writeString(kSection, QStringLiteral("CAFile"), caFile);
    const bool ok = ini.save();
    if (!ok && error)
        *error = ini.error();
    return ok;
}

MailAccount::Security MailAccount::security() const
{
    if (setSsl && !(setTls && port == 587))
        return Security::ImplicitTls;
    if (setTls || setSsl)
        return Security::StartTls;
    return Security::Plain;
}

QByteArray composeMessage(const MailAccount& account, const MailMessage& message, const QByteArray& attachment,
                          const QString& attachmentName, QByteArray boundary, QString date)
{
    if (boundary.isEmpty())
        boundary = "=_mercalo_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    if (date.isEmpty())
        date = QDateTime::currentDateTime().toString(Qt::RFC2822Date);
    const QString from = account.from.isEmpty() ? account.username : account.from;
    const QString domain =
        from.section(QLatin1Char('@'), 1).isEmpty() ? QStringLiteral("localhost") : from.section(QLatin1Char('@'), 1);

    QByteArray m;
    m += "Date: " + date.toUtf8() + "\r\n";
    if (account.fromName.isEmpty())
        m += "From: <" + from.toUtf8() + ">\r\n";
    else if (isAscii(account.fromName) && !account.fromName.contains(QLatin1Char('"')))
        m += "From: \"" + account.fromName.toUtf8() + "\" <" + from.toUtf8() + ">\r\n";
    else
        m += "From: " + encodedWords(account.fromName, true) + " <" + from.toUtf8() + ">\r\n";
    m += "To: <" + message.to.toUtf8() + ">\r\n";
    m += "Subject: " + encodedWords(message.subject) + "\r\n";
    m += "Message-ID: <" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "."
         + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "@" + domain.toUtf8() + ">\r\n";
    m += "MIME-Version: 1.0\r\n";

    const QByteArray textPart = "Content-Type: text/plain; charset=UTF-8\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n"
                                + base64Lines(message.body.toUtf8());
    if (attachmentName.isEmpty()) {
        m += textPart;
        return m;
    }
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\n" + textPart;
    QByteArray quotedName;
    if (isAscii(attachmentName) && !attachmentName.contains(QLatin1Char('"')))
        quotedName = "\"" + attachmentName.toUtf8() + "\"";
    else
        quotedName = "\"" + encodedWords(attachmentName, true).replace("\r\n ", " ") + "\"";
    m += "--" + boundary + "\r\n";
    m += "Content-Type: " + contentTypeFor(attachmentName) + "; name=" + quotedName + "\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "Content-Disposition: attachment; filename=" + quotedName;
    if (!isAscii(attachmentName))
        m += ";\r\n filename*=UTF-8''" + QUrl::toPercentEncoding(attachmentName);
    m += "\r\n\r\n";
    m += base64Lines(attachment);
    m += "--" + boundary + "--\r\n";
    return m;
}

bool SmtpMailer::send(const MailMessage& message, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (account_.host.isEmpty())
        return fail(QStringLiteral("Conta de e-mail não configurada: informe o servidor (Host) em ConfEmail.ini."));
    const QString to = message.to.trimmed();
    if (to.isEmpty())
        return fail(QStringLiteral("Informe o e-mail do destinatário."));
    if (!plausibleAddress(to))
        return fail(QStringLiteral("E-mail do destinatário inválido: ") + to);
    const QString from = account_.from.isEmpty() ? account_.username : account_.from;
    if (!plausibleAddress(from))
        return fail(QStringLiteral("Remetente inválido em ConfEmail.ini (From): ") + from);

    QByteArray attachment;
    QString attachmentName;
    if (!message.attachmentPath.isEmpty()) {
        QFile f(message.attachmentPath);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Não foi possível ler o anexo ") + message.attachmentPath + QStringLiteral(": ")
                        + f.errorString());
        attachment = f.readAll();
        attachmentName = QFileInfo(message.attachmentPath).fileName();
    }
    MailMessage m = message;
    m.to = to;
    const QByteArray text = composeMessage(account_, m, attachment, attachmentName);

    globalInit();
    const MailAccount::Security sec = account_.security();
    QString host = account_.host;
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const QByteArray url = (sec == MailAccount::Security::ImplicitTls ? "smtps://" : "smtp://") + host.toUtf8() + ":"
                           + QByteArray::number(account_.port);
    const QByteArray user = account_.username.toUtf8(), pass = account_.password.toUtf8(),
                     mailFrom = "<" + from.toUtf8() + ">", rcpt = "<" + to.toUtf8() + ">",
                     ca = QFile::encodeName(account_.caFile);
    const QString where = account_.host + QLatin1Char(':') + QString::number(account_.port);

    QString last;
    for (int attempt = 1; attempt <= qMax(1, maxAttempts); ++attempt) {
        CURL* curl = curl_easy_init();
        if (!curl)
            return fail(QStringLiteral("Falha ao enviar e-mail: não foi possível iniciar o envio."));
        char errbuf[CURL_ERROR_SIZE] = {};
        Upload up{&text};
        curl_slist* rcpts = curl_slist_append(nullptr, rcpt.constData());
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(account_.timeoutSeconds));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(account_.timeoutSeconds));
        if (sec == MailAccount::Security::StartTls)
            curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        if (!account_.caFile.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
        if (!user.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, pass.constData());
        }
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.constData());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpts);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
        curl_easy_setopt(curl, CURLOPT_READDATA, &up);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(text.size()));
        const CURLcode rc = curl_easy_perform(curl);
        long response = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
        curl_slist_free_all(rcpts);
        curl_easy_cleanup(curl);
        if (rc == CURLE_OK)
            return true;

        const QString detail = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
        Outcome outcome = Outcome::Retry;
        switch (rc) {
        case CURLE_LOGIN_DENIED:
            last = QStringLiteral("Falha ao enviar e-mail: usuário ou senha recusados pelo servidor ") + where
                   + QStringLiteral(". Confira a conta em ConfEmail.ini.");
            outcome = Outcome::Final;
            break;
        case CURLE_COULDNT_CONNECT:
            last = QStringLiteral("Falha ao enviar e-mail: não foi possível conectar a ") + where
                   + QStringLiteral(" (porta fechada ou servidor fora do ar).");
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            last = QStringLiteral("Falha ao enviar e-mail: servidor ") + account_.host
                   + QStringLiteral(" não encontrado. Verifique a conexão com a internet.");
            break;
        case CURLE_OPERATION_TIMEDOUT:
            last = QStringLiteral("Falha ao enviar e-mail: o servidor ") + where
                   + QStringLiteral(" não respondeu a tempo.");
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_USE_SSL_FAILED:
            last = QStringLiteral("Falha ao enviar e-mail: falha na conexão segura (TLS) com ") + where
                   + QStringLiteral(": ") + detail;
            outcome = Outcome::Final;
            break;
        default:
            if (detail.contains(QLatin1String("RCPT"), Qt::CaseInsensitive) || (response >= 550 && response <= 553)) {
                last = QStringLiteral("Falha ao enviar e-mail: o servidor recusou o destinatário ") + to
                       + QStringLiteral(".");
                outcome = Outcome::Final;
            } else {
                last = QStringLiteral("Falha ao enviar e-mail: ") + detail
                       + (response ? QStringLiteral(" (resposta %1 do servidor)").arg(response) : QString());
            }
        }
        if (outcome == Outcome::Final)
            break;
        if (attempt < maxAttempts && retryDelayMs > 0)
            QThread::msleep(ulong(retryDelayMs));
    }
    return fail(last);
}

} // namespace mercalo
