#pragma once
// Outgoing e-mail: the account of ConfEmail.ini and an SMTP sender over
// libcurl (implicit TLS, STARTTLS or, only when both are off, plain text).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mercalo {

/// ConfEmail.ini, section "SMTP". The password is written protected; a plain
/// one typed by hand is still read. CAFile (optional) names the certificate
/// authorities to trust instead of the system's.
struct MailAccount {
    QString host;
    int port = 465;
    QString username;
    QString password;
    QString from;
    QString fromName = QStringLiteral("Mercalo - Orvant");
    bool setSsl = true;
    bool setTls = true;
    QString caFile;
    int timeoutSeconds = 30;

    static QString fileName() { return QStringLiteral("ConfEmail.ini"); }
    static MailAccount load(const QString& dir);
    bool save(const QString& dir, QString* error = nullptr) const;

    enum class Security { ImplicitTls, StartTls, Plain };
    /// SetSSL means TLS from the first byte, except on the submission port 587
    /// where a server expects STARTTLS; SetTLS alone means STARTTLS.
    Security security() const;
};

struct MailMessage {
    QString to;
    QString subject;
    QString body;           // plain text
    QString attachmentPath; // empty: no attachment
};

/// The whole RFC 5322 text of a message (headers, UTF-8 subject and names
/// in encoded words, base64 body and attachment). `boundary` and `date` are
/// fixed by tests; empty means chosen here.
QByteArray composeMessage(const MailAccount& account, const MailMessage& message, const QByteArray& attachment,
                          const QString& attachmentName, QByteArray boundary = {}, QString date = {});

class Mailer {
public:
    virtual ~Mailer() = default;
    /// Sends the message; on failure returns false and sets `error` to a
    /// message for the operator.
    virtual bool send(const MailMessage& message, QString* error) = 0;
};

/// The real sender over libcurl's SMTP, up to 3 attempts for failures that
/// may pass (connection, timeouts); a refused password or recipient is final.
class SmtpMailer final : public Mailer {
public:
    explicit SmtpMailer(MailAccount account) : account_(std::move(account)) {}
    bool send(const MailMessage& message, QString* error) override;
    /// Pause between attempts.
    int retryDelayMs = 1000;
    int maxAttempts = 3;

private:
    MailAccount account_;
};

} // namespace mercalo
