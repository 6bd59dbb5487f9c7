// SAT emulator: the published C functions of a SAT library, behaving as a
// device in the test environment (tpAmb 2). It validates the sale against the
// input schema, issues a CF-e signed with its own test key, and keeps its state
// (activation, numbering, last sale, sessions, log) in a folder:
// $MERCALO_SAT_EMULATOR_HOME, else ~/.local/share/mercalo/sat-emulator.
// $MERCALO_SAT_EMULATOR_PERDE_RESPOSTA=1 loses the answers of EnviarDadosVenda.
#include "fiscal/emulator/cfe_schema.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Exports the functions under plain C names, without C++ mangling, and keeps them visible to a
// program that loads the library even when the rest is built with hidden symbols.
#define SAT_API extern "C" __attribute__((visibility("default")))

namespace {

using mercalo::fiscal::CfeSchemaKind;

// Nine digits that go into each access key and document. accessKey counts on this length to reach
// 43 digits before the check digit.
constexpr const char* kSerie = "900000001";
constexpr const char* kVersaoSB = "010000";
// Written as the layout of issued documents, assumed for a cancellation input without a version,
// and compared with the sale's version to choose between codes 0000 and 1005.
constexpr const char* kLayoutAtual = "0.08";
// 1500 * 1024 is 1,536,000 bytes. A sale of exactly this size still passes; one byte more is
// refused before it is parsed.
constexpr qsizetype kMaxVenda = 1500 * 1024;

// ---------- state ----------

QString homeDir()
{
    QString d = qEnvironmentVariable("MERCALO_SAT_EMULATOR_HOME");
    if (d.isEmpty())
        d = QDir::homePath() + QStringLiteral("/.local/share/mercalo/sat-emulator");
    // Creating the folder on each call lets load, save and testKey open their files without first
    // checking that it exists.
    QDir().mkpath(d);
    return d;
}

// What the device remembers between calls. run() starts from a fresh State, loads it, lets one
// call change it and saves it, so a field survives only if both load() and save() carry it under
// the same JSON name.
struct State {
    bool ativado = false;
    // Set by AtivarSAT and compared by gate() with the code passed to later calls;
    // TrocarCodigoDeAtivacao replaces it.
    QString codigo;
    QString emergencia;
    // The shop's 14 digits, set on activation. A sale must carry the same emitter CNPJ, and a
    // cancellation builds its access key from this value.
    QString cnpj;
    int cUF = 35;
    int bloqueio = 0; // 0 free, 2 blocked by the shop
    QString vinculo;  // 28 digits: software house + shop
    // Moves forward for a sale or a cancellation, but not for an end-to-end test or a refused
    // document.
    int ultimoNCFe = 0;
    QString ultimaChave;    // 44 digits of the last sale
    QString ultimaVendaXml; // its signed XML
    // Set by a cancellation and cleared by the next sale, so one sale is cancelled once at most.
    bool ultimaCancelada = false;
    QString ultimaFiscal; // answer of the last sale/cancel session
    // The network configuration XML exactly as the caller sent it.
    QString rede;
    // Keyed by the unpadded number: session 42 is stored under "42", although its answer starts
    // with "000042". gate() takes a number found here as already used.
    QJsonObject sessoes; // session -> answer
    QJsonArray log;

    void load()
    {
        // Without a readable file the defaults stand, which describe a device not yet activated,
        // with numbering at zero.
        QFile f(homeDir() + QStringLiteral("/estado.json"));
        if (!f.open(QIODevice::ReadOnly))
            return;
        // Text that is not a JSON object yields an empty one. Absent fields then read as false,
        // zero or empty, except cUF, which falls back to 35.
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        ativado = o.value(QStringLiteral("ativado")).toBool();
        codigo = o.value(QStringLiteral("codigo")).toString();
        emergencia = o.value(QStringLiteral("emergencia")).toString();
        cnpj = o.value(QStringLiteral("cnpj")).toString();
        cUF = o.value(QStringLiteral("cUF")).toInt(35);
        bloqueio = o.value(QStringLiteral("bloqueio")).toInt();
        vinculo = o.value(QStringLiteral("vinculo")).toString();
        ultimoNCFe = o.value(QStringLiteral("ultimoNCFe")).toInt();
        ultimaChave = o.value(QStringLiteral("ultimaChave")).toString();
        ultimaVendaXml = o.value(QStringLiteral("ultimaVendaXml")).toString();
        ultimaCancelada = o.value(QStringLiteral("ultimaCancelada")).toBool();
        ultimaFiscal = o.value(QStringLiteral("ultimaFiscal")).toString();
        rede = o.value(QStringLiteral("rede")).toString();
        sessoes = o.value(QStringLiteral("sessoes")).toObject();
        log = o.value(QStringLiteral("log")).toArray();
    }
    void save() const
    {
        QJsonObject o;
        o[QStringLiteral("ativado")] = ativado;
        o[QStringLiteral("codigo")] = codigo;
        o[QStringLiteral("emergencia")] = emergencia;
        o[QStringLiteral("cnpj")] = cnpj;
        o[QStringLiteral("cUF")] = cUF;
        o[QStringLiteral("bloqueio")] = bloqueio;
        o[QStringLiteral("vinculo")] = vinculo;
        o[QStringLiteral("ultimoNCFe")] = ultimoNCFe;
        o[QStringLiteral("ultimaChave")] = ultimaChave;
        o[QStringLiteral("ultimaVendaXml")] = ultimaVendaXml;
        o[QStringLiteral("ultimaCancelada")] = ultimaCancelada;
        o[QStringLiteral("ultimaFiscal")] = ultimaFiscal;
        o[QStringLiteral("rede")] = rede;
        o[QStringLiteral("sessoes")] = sessoes;
        o[QStringLiteral("log")] = log;
        // QSaveFile writes to a temporary file and replaces the old one on commit, so an
        // interrupted write leaves the previous state whole.
        QSaveFile f(homeDir() + QStringLiteral("/estado.json"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
            f.commit();
        }
    }
    void addLog(const QString& nivel, const QString& texto)
    {
        // Gives lines such as "20240531142530|SAT|info|SAT ativado". The bars inside them are one
        // reason ExtrairLogs sends the log as Base64.
        log.append(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral("|SAT|")
                   + nivel + QLatin1Char('|') + texto);
        // Entries are appended at the end, so removing from the front drops the oldest and keeps
        // the last 500.
        while (log.size() > 500)
            log.removeFirst();
    }
};

// ---------- test key ----------

EVP_PKEY* testKey()
{
    // Loaded or generated once and then kept for the life of the process. Callers borrow the
    // pointer and must not free it.
    static EVP_PKEY* key = nullptr;
    if (key)
        return key;
    // Keeping the key in a file lets documents from different runs be signed with the same key, as
    // long as the folder stays.
    const QString path = homeDir() + QStringLiteral("/chave-teste.pem");
    if (FILE* f = fopen(QFile::encodeName(path).constData(), "rb")) {
        key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        fclose(f);
    }
    // Reached when the file is absent or holds no readable private key. The key pointer is still
    // null here, which EVP_PKEY_keygen needs in order to allocate a new one.
    if (!key) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
        // An old file that could not be read as a key is removed first, so that the new key goes
        // into a newly created file.
        QFile::remove(path);
        if (FILE* f = fopen(QFile::encodeName(path).constData(), "wb")) {
            PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
            fclose(f);
            // Only the owner may read or write the key file afterwards.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    return key;
}

// Returns the RSA signature over the SHA-256 digest of the data, as Base64 text. With the 2048-bit
// key generated above that is 256 bytes, or 344 characters. A missing key or a failed step gives
// an empty result instead of an error.
QByteArray sign(const QByteArray& data)
{
    EVP_PKEY* key = testKey();
    if (!key)
        return {};
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t len = 0;
    QByteArray out;
    // Each step returns 1 on success and the chain stops at the first failure. The last call
    // passes no buffer, so it only reports the largest size the signature may need.
    if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestSignUpdate(md, data.constData(), static_cast<size_t>(data.size())) == 1
        && EVP_DigestSignFinal(md, nullptr, &len) == 1) {
        out.resize(static_cast<qsizetype>(len));
        // The second call writes the signature and sets len to the bytes really used, which is why
        // the buffer is resized once more after it.
        EVP_DigestSignFinal(md, reinterpret_cast<unsigned char*>(out.data()), &len);
        out.resize(static_cast<qsizetype>(len));
    }
    EVP_MD_CTX_free(md);
    return out.toBase64();
}

// ---------- numbers ----------

// Decimal text to an integer count of 10^-scale units; nullopt when not a plain non-negative number.
std::optional<qint64> parseScaled(const QString& text, int scale)
{
    // Works on the text itself, so no binary rounding enters the amounts. At scale 4, "2.5" splits
    // into "2" and "5", the fraction is padded to "5000", and "25000" is read as 25000.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    QString ip = dot < 0 ? t : t.left(dot);
    QString fp = dot < 0 ? QString() : t.mid(dot + 1);
    // Surplus decimals are refused, not rounded: "1.234" at scale 2 gives nullopt. So does ".5",
    // which has no integer part, while "5." passes as 500.
    if (ip.isEmpty() || fp.size() > scale)
        return std::nullopt;
    // A sign, an exponent, a comma or a second dot is not a digit, so negative amounts end here
    // too.
    for (QChar c : ip + fp)
        if (!c.isDigit())
            return std::nullopt;
    while (fp.size() < scale)
        fp += QLatin1Char('0');
    // Digits that do not fit in 64 bits make the conversion fail, and the caller gets nullopt
    // instead of a wrapped number.
    bool ok = false;
    qint64 v = (ip + fp).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// Turns a count of cents into text with exactly two decimals: 1234 gives "12.34" and 5 gives
// "0.05".
QString cents(qint64 c)
{
    // The sign is taken off first because integer division would lose it for small amounts: -5 /
    // 100 is 0, yet the result must be "-0.05".
    const QString sign = c < 0 ? QStringLiteral("-") : QString();
    c = c < 0 ? -c : c;
    return sign + QStringLiteral("%1.%2").arg(c / 100).arg(c % 100, 2, 10, QLatin1Char('0'));
}

// Half-up division of a non-negative value.
qint64 divRound(__int128 v, qint64 d)
{
    // Adding half the divisor before the truncating division rounds halves up: 225000 over 10000
    // is 22.5, and (225000 + 5000) / 10000 gives 23. divAbnt would give 22 for the same values.
    return static_cast<qint64>((v + d / 2) / d);
}

// ABNT NBR 5891 on an exact non-negative value: above half rounds up, below
// half down, and an exact half keeps the last kept digit even.
qint64 divAbnt(__int128 v, qint64 d)
{
    // Comparing twice the remainder with the divisor finds the exact half without fractions. For
    // 10150000 over 100000, q is 101 and r is 50000; 101 is odd, so the result is 102. For
    // 10250000, q is 102, already even, and stays.
    const __int128 q = v / d;
    const __int128 r = v % d;
    if (2 * r > d || (2 * r == d && q % 2 != 0))
        return static_cast<qint64>(q + 1);
    return static_cast<qint64>(q);
}

// Modulo 11 check digit. Weights run 2 to 9 from the rightmost digit and then start again at 2. As
// a short example, "12" gives 2*2 + 1*3 = 7, and 11 - 7 = 4.
int checkDigit(const QString& digits43)
{
    int sum = 0, w = 2;
    for (qsizetype i = digits43.size() - 1; i >= 0; --i) {
        sum += digits43[i].digitValue() * w;
        w = w == 9 ? 2 : w + 1;
    }
    const int r = sum % 11;
    // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit, so both become 0.
    return (r == 0 || r == 1) ? 0 : 11 - r;
}

// cUF, AAMM, emitter CNPJ, model 59, serial, number, random code, check digit.
QString accessKey(int cUF, const QDateTime& when, const QString& cnpj, int nCFe, const QString& cNF)
{
    // The parts are 2 + 4 + 14 + 2 + 9 + 6 + 6 = 43 digits, and the check digit makes 44. Fixed
    // widths matter because the parts carry no separators: state 35 in May 2024 starts the key
    // with "352405". The CNPJ must already have its 14 digits.
    QString key = QStringLiteral("%1").arg(cUF, 2, 10, QLatin1Char('0')) + when.toString(QStringLiteral("yyMM")) + cnpj
                  + QStringLiteral("59") + QString::fromLatin1(kSerie)
                  + QStringLiteral("%1").arg(nCFe, 6, 10, QLatin1Char('0')) + cNF;
    return key + QString::number(checkDigit(key));
}

// ---------- a tiny DOM over QXmlStreamReader (no DTD, no entities) ----------

struct Node {
    // The local name, without a namespace prefix, so lookups and copies ignore namespaces.
    QString name;
    QXmlStreamAttributes attrs;
    // Character data found directly in this element, joined together. In an element with children
    // this includes the white space between them, so readers usually trim it.
    QString text;
    std::vector<Node> kids;
    // Finds the first direct child with that name, or null. The pointer leads into kids and stays
    // valid only while the tree lives and its vectors are unchanged.
    const Node* child(const QString& n) const
    {
        for (const Node& k : kids)
            if (k.name == n)
                return &k;
        return nullptr;
    }
    // Follows a path such as "ide/CNPJ" one child at a time and returns the trimmed text. A
    // missing step and an empty element both give an empty string, so callers that care about the
    // difference must use child().
    QString value(const QString& path) const
    {
        const Node* cur = this;
        for (const QString& part : path.split(QLatin1Char('/'))) {
            cur = cur->child(part);
            if (!cur)
                return {};
        }
        return cur->text.trimmed();
    }
};

// Builds the tree with an explicit stack: a start element pushes a node, text goes to the node on
// top, and an end element moves the finished node into its parent. The node that empties the stack
// becomes the root.
std::optional<Node> readTree(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    std::vector<Node> stack;
    std::optional<Node> root;
    while (!r.atEnd()) {
        r.readNext();
        // A DTD or an entity reference that the reader did not resolve ends the parse with no
        // tree.
        if (r.isDTD() || r.isEntityReference())
            return std::nullopt;
        if (r.isStartElement()) {
            Node n;
            n.name = r.name().toString();
            n.attrs = r.attributes();
            stack.push_back(std::move(n));
        } else if (r.isCharacters()) {
            // White space outside the root element has no node to belong to.
            if (!stack.empty())
                stack.back().text += r.text();
        } else if (r.isEndElement()) {
            Node n = std::move(stack.back());
            stack.pop_back();
            if (stack.empty())
                root = std::move(n);
            else
                stack.back().kids.push_back(std::move(n));
        }
    }
    // The reader also reaches its end on an error, so a tree built before a syntax error must not
    // be returned as complete.
    if (r.hasError() || !root)
        return std::nullopt;
    return root;
}

// Writes a node and its descendants in their original order, with local names only. Text is
// trimmed, and in an element that has children it is dropped, which removes the input's
// indentation from the issued document.
void copyTree(QXmlStreamWriter& w, const Node& n)
{
    w.writeStartElement(n.name);
    for (const auto& a : n.attrs)
        w.writeAttribute(a.name().toString(), a.value().toString());
    if (n.kids.empty() && !n.text.trimmed().isEmpty())
        w.writeCharacters(n.text.trimmed());
    for (const Node& k : n.kids)
        copyTree(w, k);
    w.writeEndElement();
}

// ---------- the device ----------

struct Emulator {
    // Held by run() for the whole call, so the state and output buffer below have one user at a
    // time.
    std::mutex busy;
    State st;
    // Owns the bytes that run() hands to the C caller; the next call that gets the lock overwrites
    // them.
    std::string out;

    // Puts the session number, padded to six digits, in front of the answer and records the result
    // under that session. Recording is what marks the number as used and lets
    // ConsultarNumeroSessao give the same text again.
    QString answer(int sessao, const QString& rest)
    {
        const QString a = QStringLiteral("%1|%2").arg(sessao, 6, 10, QLatin1Char('0')).arg(rest);
        st.sessoes[QString::number(sessao)] = a;
        while (st.sessoes.size() > 200)
            st.sessoes.remove(st.sessoes.begin().key());
        return a;
    }
    // Joins function family and result into five digits: family 6 with 10 gives "06010", and
    // family 16 with 2 gives "16002".
    static QString code(int family, int n)
    {
        return QStringLiteral("%1").arg(family * 1000 + n, 5, 10, QLatin1Char('0'));
    }
    // An answer with no data, its last two fields left empty. Session 42 asking for the status
    // gets "000042|08000|SAT em operação||".
    QString simple(int sessao, int family, int n, const QString& msg)
    {
        return answer(sessao, code(family, n) + QLatin1Char('|') + msg + QStringLiteral("||"));
    }

    // Checks common to most functions: unused session, activation code, activation.
    std::optional<QString> gate(int sessao, int family, const char* codigo, bool needsActive)
    {
        // This refusal is formatted by hand instead of through answer(), because answer() would
        // overwrite the reply already stored under a reused number. The later refusals do go
        // through it and therefore use up the session.
        if (sessao < 1 || sessao > 999999 || st.sessoes.contains(QString::number(sessao)))
            return QStringLiteral("%1|%2|Número de sessão inválido||")
                .arg(sessao, 6, 10, QLatin1Char('0'))
                .arg(code(family, 97));
        if (needsActive && !st.ativado)
            return simple(sessao, family, 2, QStringLiteral("SAT ainda não ativado"));
        // A null codigo means that the calling function does not compare the code here, and a
        // device without activation has no code to compare with.
        if (codigo && st.ativado && QString::fromUtf8(codigo) != st.codigo)
            return simple(sessao, family, 1, QStringLiteral("Código de ativação inválido"));
        return std::nullopt;
    }

    // What one issued document hands back to the callers, so that they can compose their answers
    // without parsing the XML again.
    struct Issued {
        QByteArray xml;
        QString chave;
        QString timeStamp;
        QString vCFe;
        QString dest;
        QString qrSig;
        int nCFe = 0;
    };

    // Builds the signed CF-e from valid input; returns CCCC rejection on error.
    std::variant<Issued, QString> issue(const Node& in, bool consume)
    {
        // Works only on a tree accepted by checkInput: infCFe, dest, imposto, prod and pgto are
        // used below without a null test. Checks and totals come first and the document is written
        // after them, so a rejection leaves the state untouched.
        const Node* inf = in.child(QStringLiteral("infCFe"));
        const QString versao = inf->attrs.value(QStringLiteral("versaoDadosEnt")).toString();
        const QString emitCnpj = inf->value(QStringLiteral("emit/CNPJ"));
        if (emitCnpj != st.cnpj)
            return QStringLiteral("1207|Rejeição: CNPJ do emitente inválido");
        // The link is enforced only once AssociarAssinatura has stored its 28 digits. The first 14
        // are the software house, which the sale names in ide/CNPJ.
        if (st.vinculo.size() == 28 && inf->value(QStringLiteral("ide/CNPJ")) != st.vinculo.left(14))
            return QStringLiteral("1221|Rejeição: Aplicativo Comercial não vinculado ao SAT");

        // The time is read once, so that the access key, the emission date and hour, and the
        // signed QR text agree even when a call runs across a second or a month.
        const QDateTime now = QDateTime::currentDateTime();
        // Runs from 1 to 999999 and starts again: 0 gives 1, 999998 gives 999999, and 999999 gives
        // 1. The number must fit the six digits it has in the key.
        const int nCFe = st.ultimoNCFe % 999999 + 1;
        // The upper bound is exclusive, so the code runs from 000000 to 999999.
        const QString cNF =
            QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(0, 1000000), 6, 10, QLatin1Char('0'));
        const QString key = accessKey(st.cUF, now, emitCnpj, nCFe, cNF);

        qint64 tProd = 0, tDesc = 0, tOutro = 0, tICMS = 0, tPIS = 0, tCOFINS = 0, tPISST = 0, tCOFINSST = 0,
               t12741 = 0;
        struct Item {
            // Points into the input tree, which must stay alive and unchanged until the document
            // has been written.
            const Node* det;
            qint64 vProd, vItem, vICMS, vBCICMS, vPIS, vCOFINS;
        };
        std::vector<Item> items;
        int expected = 1;
        for (const Node& det : inf->kids) {
            if (det.name != QLatin1String("det"))
                continue;
            // Items must be numbered 1, 2, 3 without gaps. The increment happens inside the
            // comparison, so the messages further down use expected - 1 for the number of the
            // current item.
            if (det.attrs.value(QStringLiteral("nItem")).toInt() != expected++)
                return QStringLiteral("1019|Rejeição: numeração dos itens não é sequencial crescente");
            const auto q = parseScaled(det.value(QStringLiteral("prod/qCom")), 4);
            const auto v = parseScaled(det.value(QStringLiteral("prod/vUnCom")), 3);
            // An absent discount counts as zero. The empty text is replaced before parsing because
            // parseScaled gives nullopt for it.
            const auto d =
                parseScaled(det.value(QStringLiteral("prod/vDesc")).isEmpty() ? QStringLiteral("0")
                                                                              : det.value(QStringLiteral("prod/vDesc")),
                            2);
            const auto o = parseScaled(det.value(QStringLiteral("prod/vOutro")).isEmpty()
                                           ? QStringLiteral("0")
                                           : det.value(QStringLiteral("prod/vOutro")),
                                       2);
            if (!q || *q <= 0)
                return QStringLiteral("1464|Rejeição: Quantidade Comercial do item (%1) inválido.").arg(expected - 1);
            if (!v)
                return QStringLiteral("1465|Rejeição: Valor Unitário do item (%1) inválido.").arg(expected - 1);
            // Quantity has four decimals and unit price three, so the product counts units of
            // 10^-7 and dividing by 100000 gives cents. The 128-bit type keeps the product of two
            // 64-bit values exact.
            const __int128 raw = static_cast<__int128>(*q) * *v; // 10^-7
            // For 0.5000 at 2.030 the product is 5000 * 2030 = 10150000, or 101.5 cents: "T" gives
            // 1.01, while the other rule gives 1.02.
            const bool trunc = det.value(QStringLiteral("prod/indRegra")) == QLatin1String("T");
            // "T" truncates, "A" rounds by ABNT NBR 5891, as the device's rule says.
            const qint64 vProd = trunc ? static_cast<qint64>(raw / 100000) : divAbnt(raw, 100000);
            // All three amounts are in cents. A discount larger than the gross value plus the
            // other charges makes this negative and rejects the sale.
            const qint64 vItem = vProd - *d + *o;
            if (vItem < 0)
                return QStringLiteral("1468|Rejeição: Valor do Desconto do item (%1) inválido.").arg(expected - 1);
            Item it{&det, vProd, vItem, 0, 0, 0, 0};
            const Node* icms = det.child(QStringLiteral("imposto"))
                                   ? det.child(QStringLiteral("imposto"))->child(QStringLiteral("ICMS"))
                                   : nullptr;
            // Only the ICMS00 group gets a computed tax. The rate is a percentage with two
            // decimals, so 18.00 is read as 1800, and 10.00 of base gives 1000 * 1800 / 10000 =
            // 180 cents.
            if (icms && icms->child(QStringLiteral("ICMS00"))) {
                const auto p = parseScaled(icms->value(QStringLiteral("ICMS00/pICMS")), 2);
                it.vBCICMS = vItem;
                it.vICMS = divRound(static_cast<__int128>(vItem) * (p ? *p : 0), 10000);
            }
            const Node* imp = det.child(QStringLiteral("imposto"));
            if (const Node* pis = imp->child(QStringLiteral("PIS"))) {
                // Here the rate is a fraction with four decimals, not a percentage: 0.0165 is read
                // as 165, so a base of 100.00 gives 10000 * 165 / 10000 = 165 cents.
                if (const auto b = parseScaled(pis->value(QStringLiteral("PISAliq/vBC")), 2))
                    it.vPIS = divRound(static_cast<__int128>(*b)
                                           * parseScaled(pis->value(QStringLiteral("PISAliq/pPIS")), 4).value_or(0),
                                       10000);
                // Tax by quantity: both factors have four decimals, so the product counts units of
                // 10^-8 and 1000000 brings it to cents. Two units at 0.5000 give 20000 * 5000 /
                // 1000000 = 100 cents.
                if (const auto b = parseScaled(pis->value(QStringLiteral("PISQtde/qBCProd")), 4))
                    it.vPIS =
                        divRound(static_cast<__int128>(*b)
                                     * parseScaled(pis->value(QStringLiteral("PISQtde/vAliqProd")), 4).value_or(0),
                                 1000000);
            }
            if (const Node* cof = imp->child(QStringLiteral("COFINS"))) {
                if (const auto b = parseScaled(cof->value(QStringLiteral("COFINSAliq/vBC")), 2))
                    it.vCOFINS =
                        divRound(static_cast<__int128>(*b)
                                     * parseScaled(cof->value(QStringLiteral("COFINSAliq/pCOFINS")), 4).value_or(0),
                                 10000);
            }
            // The totals add up item values already rounded to cents, so they match the sum of the
            // amounts printed for the items.
            tProd += vProd;
            tDesc += *d;
            tOutro += *o;
            tICMS += it.vICMS;
            tPIS += it.vPIS;
            tCOFINS += it.vCOFINS;
            t12741 += parseScaled(imp->value(QStringLiteral("vItem12741")), 2).value_or(0);
            items.push_back(it);
        }
        const qint64 descSub = parseScaled(inf->value(QStringLiteral("total/DescAcrEntr/vDescSubtot")), 2).value_or(0);
        const qint64 acresSub =
            parseScaled(inf->value(QStringLiteral("total/DescAcrEntr/vAcresSubtot")), 2).value_or(0);
        // Item discounts and charges are in the first terms, the ones on the subtotal in the last
        // two. Products of 20.00 with 1.50 off the items and 0.50 off the subtotal give 2000 - 150
        // - 50 = 1800 cents.
        const qint64 vCFe = tProd - tDesc + tOutro - descSub + acresSub;
        if (vCFe < 0)
            return QStringLiteral("1998|Rejeição: Não é possível gerar o cupom com os dados de entrada informados, "
                                  "pois resultam valores negativos.");
        const QString lei = inf->value(QStringLiteral("total/vCFeLei12741"));
        // A total stated in the input replaces the sum of the items' vItem12741 values.
        if (!lei.isEmpty())
            t12741 = parseScaled(lei, 2).value_or(0);
        qint64 pagos = 0;
        const Node* pgto = inf->child(QStringLiteral("pgto"));
        for (const Node& mp : pgto->kids) {
            const QString c = mp.value(QStringLiteral("cMP"));
            static const QStringList known = {"01", "02", "03", "04", "05", "10", "11", "12",
                                              "13", "15", "16", "17", "18", "19", "90", "99"};
            if (!known.contains(c))
                return QStringLiteral("1527|Rejeição: Código do Meio de Pagamento inválido");
            pagos += parseScaled(mp.value(QStringLiteral("vMP")), 2).value_or(0);
        }
        // Paying more than the total is accepted and comes back as vTroco: 20.00 paid for 18.00
        // gives 2.00. This test also keeps vTroco from going negative.
        if (pagos < vCFe)
            return QStringLiteral("1408|Rejeição: Valor total do CF-e-SAT maior que o somatório dos valores de Meio de "
                                  "Pagamento empregados em seu pagamento.");

        const QString dEmi = now.toString(QStringLiteral("yyyyMMdd"));
        const QString hEmi = now.toString(QStringLiteral("HHmmss"));
        const QString dest = inf->value(QStringLiteral("dest/CNPJ")) + inf->value(QStringLiteral("dest/CPF"));
        // The signed text is key, date, hour, total and buyer document joined without separators.
        // cancelarUltimaVenda uses the same order with its own key and time.
        const QByteArray qrSig = sign((key + dEmi + hEmi + cents(vCFe) + dest).toUtf8());

        QByteArray body;
        {
            // The writer adds no XML declaration and no indentation. Both matter, since these
            // bytes are hashed as they are and then placed inside the root element. The inner
            // scope ends the writer before body is read.
            QXmlStreamWriter w(&body);
            w.writeStartElement(QStringLiteral("infCFe"));
            w.writeAttribute(QStringLiteral("Id"), QStringLiteral("CFe") + key);
            w.writeAttribute(QStringLiteral("versao"), QString::fromLatin1(kLayoutAtual));
            w.writeAttribute(QStringLiteral("versaoDadosEnt"), versao);
            w.writeAttribute(QStringLiteral("versaoSB"), QString::fromLatin1(kVersaoSB));
            w.writeStartElement(QStringLiteral("ide"));
            w.writeTextElement(QStringLiteral("cUF"), QString::number(st.cUF));
            w.writeTextElement(QStringLiteral("cNF"), cNF);
            w.writeTextElement(QStringLiteral("mod"), QStringLiteral("59"));
            w.writeTextElement(QStringLiteral("nserieSAT"), QString::fromLatin1(kSerie));
            w.writeTextElement(QStringLiteral("nCFe"), QStringLiteral("%1").arg(nCFe, 6, 10, QLatin1Char('0')));
            w.writeTextElement(QStringLiteral("dEmi"), dEmi);
            w.writeTextElement(QStringLiteral("hEmi"), hEmi);
            // The last digit of the key is its check digit.
            w.writeTextElement(QStringLiteral("cDV"), key.right(1));
            w.writeTextElement(QStringLiteral("tpAmb"), QStringLiteral("2"));
            w.writeTextElement(QStringLiteral("CNPJ"), inf->value(QStringLiteral("ide/CNPJ")));
            w.writeTextElement(QStringLiteral("signAC"), inf->value(QStringLiteral("ide/signAC")));
            w.writeTextElement(QStringLiteral("assinaturaQRCODE"), QString::fromLatin1(qrSig));
            w.writeTextElement(QStringLiteral("numeroCaixa"), inf->value(QStringLiteral("ide/numeroCaixa")));
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("emit"));
            w.writeTextElement(QStringLiteral("CNPJ"), emitCnpj);
            w.writeTextElement(QStringLiteral("xNome"), QStringLiteral("EMITENTE DE TESTE DO EMULADOR SAT"));
            w.writeStartElement(QStringLiteral("enderEmit"));
            w.writeTextElement(QStringLiteral("xLgr"), QStringLiteral("RUA DE TESTE"));
            w.writeTextElement(QStringLiteral("nro"), QStringLiteral("1"));
            w.writeTextElement(QStringLiteral("xBairro"), QStringLiteral("CENTRO"));
            w.writeTextElement(QStringLiteral("xMun"), QStringLiteral("SAO PAULO"));
            w.writeTextElement(QStringLiteral("CEP"), QStringLiteral("01001000"));
            w.writeEndElement();
            w.writeTextElement(QStringLiteral("IE"), inf->value(QStringLiteral("emit/IE")));
            if (!inf->value(QStringLiteral("emit/IM")).isEmpty())
                w.writeTextElement(QStringLiteral("IM"), inf->value(QStringLiteral("emit/IM")));
            w.writeTextElement(QStringLiteral("cRegTrib"), QStringLiteral("1"));
            if (!inf->value(QStringLiteral("emit/cRegTribISSQN")).isEmpty())
                w.writeTextElement(QStringLiteral("cRegTribISSQN"), inf->value(QStringLiteral("emit/cRegTribISSQN")));
            w.writeTextElement(QStringLiteral("indRatISSQN"), inf->value(QStringLiteral("emit/indRatISSQN")));
            w.writeEndElement();
            copyTree(w, *inf->child(QStringLiteral("dest")));
            for (const Item& it : items) {
                w.writeStartElement(QStringLiteral("det"));
                w.writeAttribute(QStringLiteral("nItem"), it.det->attrs.value(QStringLiteral("nItem")).toString());
                const Node* prod = it.det->child(QStringLiteral("prod"));
                w.writeStartElement(QStringLiteral("prod"));
                for (const Node& k : prod->kids) {
                    copyTree(w, k);
                    // vProd goes directly after indRegra, while vItem closes the group once the
                    // other children have been copied. The order of elements is part of the
                    // document's layout.
                    if (k.name == QLatin1String("indRegra")) {
                        w.writeTextElement(QStringLiteral("vProd"), cents(it.vProd));
                    }
                }
                w.writeTextElement(QStringLiteral("vItem"), cents(it.vItem));
                w.writeEndElement();
                w.writeStartElement(QStringLiteral("imposto"));
                for (const Node& k : it.det->child(QStringLiteral("imposto"))->kids) {
                    // ICMS00 is rebuilt so that the computed vICMS can follow its copied fields;
                    // other tax groups are copied as they came.
                    if (k.name == QLatin1String("ICMS") && k.child(QStringLiteral("ICMS00"))) {
                        w.writeStartElement(QStringLiteral("ICMS"));
                        w.writeStartElement(QStringLiteral("ICMS00"));
                        for (const Node& f : k.child(QStringLiteral("ICMS00"))->kids)
                            copyTree(w, f);
                        w.writeTextElement(QStringLiteral("vICMS"), cents(it.vICMS));
                        w.writeEndElement();
                        w.writeEndElement();
                    } else {
                        copyTree(w, k);
                    }
                }
                w.writeEndElement();
                if (const Node* ad = it.det->child(QStringLiteral("infAdProd")))
                    copyTree(w, *ad);
                w.writeEndElement();
            }
            w.writeStartElement(QStringLiteral("total"));
            w.writeStartElement(QStringLiteral("ICMSTot"));
            w.writeTextElement(QStringLiteral("vICMS"), cents(tICMS));
            w.writeTextElement(QStringLiteral("vProd"), cents(tProd));
            w.writeTextElement(QStringLiteral("vDesc"), cents(tDesc));
            w.writeTextElement(QStringLiteral("vPIS"), cents(tPIS));
            w.writeTextElement(QStringLiteral("vCOFINS"), cents(tCOFINS));
            w.writeTextElement(QStringLiteral("vPISST"), cents(tPISST));
            w.writeTextElement(QStringLiteral("vCOFINSST"), cents(tCOFINSST));
            w.writeTextElement(QStringLiteral("vOutro"), cents(tOutro));
            w.writeEndElement();
            w.writeTextElement(QStringLiteral("vCFe"), cents(vCFe));
            if (const Node* da = inf->child(QStringLiteral("total"))->child(QStringLiteral("DescAcrEntr")))
                copyTree(w, *da);
            w.writeTextElement(QStringLiteral("vCFeLei12741"), cents(t12741));
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("pgto"));
            for (const Node& mp : pgto->kids)
                copyTree(w, mp);
            w.writeTextElement(QStringLiteral("vTroco"), cents(pagos - vCFe));
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("infAdic"));
            // The test uses the trimmed value, so blank text writes no element, but the text
            // itself is written with its spacing kept.
            if (!inf->value(QStringLiteral("infAdic/infCpl")).isEmpty())
                w.writeTextElement(QStringLiteral("infCpl"),
                                   inf->child(QStringLiteral("infAdic"))->child(QStringLiteral("infCpl"))->text);
            w.writeStartElement(QStringLiteral("obsFisco"));
            w.writeAttribute(QStringLiteral("xCampo"), QStringLiteral("xCampo"));
            w.writeTextElement(QStringLiteral("xTexto"),
                               QStringLiteral("EMITIDO EM AMBIENTE DE TESTE - SEM VALOR FISCAL"));
            w.writeEndElement();
            w.writeEndElement();
            w.writeEndElement();
        }
        Issued r;
        // Body must be complete at this point, because the signature covers its digest.
        r.xml = signedDocument("CFe", body, key);
        r.chave = key;
        r.timeStamp = dEmi + hEmi;
        r.vCFe = cents(vCFe);
        r.dest = dest;
        r.qrSig = QString::fromLatin1(qrSig);
        r.nCFe = nCFe;
        // The number is taken only after the document exists. Without consume the state stays as
        // it was, so the next sale uses this same number.
        if (consume)
            st.ultimoNCFe = nCFe;
        return r;
    }

    // Wraps `body` (the infCFe element) in its root with an enveloped signature
    // made with the emulator's test key.
    static QByteArray signedDocument(const char* root, const QByteArray& body, const QString& key)
    {
        // The digest is taken over the exact bytes of body, which are inserted below unchanged;
        // reformatting them afterwards would break the match.
        const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64();
        // The reference is "#CFe" plus the key, the same value the callers write in the Id
        // attribute of infCFe. This block is signed and embedded as the same bytes.
        const QByteArray signedInfo =
            "<SignedInfo><CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
            "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
            "<Reference URI=\"#CFe"
            + key.toLatin1()
            + "\"><Transforms>"
              "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
              "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
              "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>"
            + digest + "</DigestValue></Reference></SignedInfo>";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + QByteArray(root) + ">" + body
               + "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">" + signedInfo + "<SignatureValue>"
               + sign(signedInfo) + "</SignatureValue><KeyInfo><X509Data><X509Certificate>" + "TESTE"
               + "</X509Certificate></X509Data></KeyInfo></Signature></" + QByteArray(root) + ">";
    }

    // Schema and layout checks of a sale input; the rejection as "CCCC|text" or the tree.
    std::variant<Node, QString> checkInput(const char* dados, CfeSchemaKind kind)
    {
        // A null pointer becomes an empty document, which readTree then refuses as malformed.
        const QByteArray xml(dados ? dados : "");
        // The bar separates the fields of an answer, so an input that contains one is refused
        // before any parsing.
        if (xml.contains('|'))
            return QStringLiteral("1999|Rejeição: Erro não identificado (barra vertical no XML)");
        // The tree is needed before the schema check, because the layout version that selects the
        // schema is an attribute inside the document.
        auto tree = readTree(xml);
        if (!tree)
            return QStringLiteral("1999|Rejeição: Erro não identificado (XML mal formado)");
        const Node* inf = tree->child(QStringLiteral("infCFe"));
        QString versao = inf ? inf->attrs.value(QStringLiteral("versaoDadosEnt")).toString() : QString();
        // The cancellation input carries no layout version; its schema has not changed.
        if (kind == CfeSchemaKind::Cancelamento && versao.isEmpty())
            versao = QString::fromLatin1(kLayoutAtual);
        // Also catches a sale without infCFe or without a version, as both leave versao empty.
        if (!mercalo::fiscal::knownCfeLayout(versao))
            return QStringLiteral("1004|Rejeição: Versão do leiaute do arquivo de entrada do SAT não é válida");
        const QString err = mercalo::fiscal::validateCfeXml(xml, kind, versao);
        // Only the first reason is passed on. The others stand on lines of their own, and an
        // answer is a single line of fields.
        if (!err.isEmpty())
            return QStringLiteral("1999|Rejeição: Erro não identificado (%1)")
                .arg(err.section(QLatin1Char('\n'), 0, 0));
        return std::move(*tree);
    }

    // Issues a sale: gate, block and size come first, then checkInput, then issue(). Only a sale
    // that passes them all changes the last-sale fields. Rejections of the content are logged and
    // answered with 06010 followed by their own four-digit code.
    QString enviarDadosVenda(int s, const char* codigo, const char* dados)
    {
        if (auto g = gate(s, 6, codigo, true))
            return *g;
        if (st.bloqueio == 2)
            return simple(s, 6, 6, QStringLiteral("SAT bloqueado pelo contribuinte"));
        if (dados && qstrlen(dados) > kMaxVenda)
            return simple(s, 6, 5, QStringLiteral("Tamanho do CF-e-SAT superior a 1.500KB"));
        auto in = checkInput(dados, CfeSchemaKind::Venda);
        if (auto* rej = std::get_if<QString>(&in)) {
            st.addLog(QStringLiteral("erro"), *rej);
            return answer(s, QStringLiteral("06010|%1||").arg(*rej));
        }
        auto res = issue(std::get<Node>(in), true);
        if (auto* rej = std::get_if<QString>(&res)) {
            st.addLog(QStringLiteral("erro"), *rej);
            return answer(s, QStringLiteral("06010|%1||").arg(*rej));
        }
        const Issued& r = std::get<Issued>(res);
        const QString versao = std::get<Node>(in)
                                   .child(QStringLiteral("infCFe"))
                                   ->attrs.value(QStringLiteral("versaoDadosEnt"))
                                   .toString();
        // An older layout that is still supported is issued all the same, but the caller sees 1005
        // instead of 0000.
        const QString cccc = versao == QLatin1String(kLayoutAtual) ? QStringLiteral("0000") : QStringLiteral("1005");
        // These three fields belong together: cancelarUltimaVenda compares the key, reads the XML
        // back and tests the flag. Clearing the flag makes the new sale open to cancellation.
        st.ultimaChave = r.chave;
        st.ultimaVendaXml = QString::fromUtf8(r.xml);
        st.ultimaCancelada = false;
        st.addLog(QStringLiteral("info"), QStringLiteral("CF-e emitido CFe%1").arg(r.chave));
        const QString a = answer(
            s, QStringLiteral("06000|%1|Emitido com sucesso + conteúdo notas.|||%2|%3|CFe%4|%5|%6|%7")
                   .arg(cccc, QString::fromLatin1(r.xml.toBase64()), r.timeStamp, r.chave, r.vCFe, r.dest, r.qrSig));
        // Kept apart from the session table, so ConsultarUltimaSessaoFiscal can return it without
        // knowing the session number.
        st.ultimaFiscal = a;
        return a;
    }

    // Cancels the last sale only. The result is a document of its own, with a new number and key,
    // whose total, emitter and buyer are read back from the stored XML of the sale.
    QString cancelarUltimaVenda(int s, const char* codigo, const char* chave, const char* dados)
    {
        if (auto g = gate(s, 7, codigo, true))
            return *g;
        if (st.bloqueio == 2)
            return simple(s, 7, 3, QStringLiteral("SAT bloqueado pelo contribuinte"));
        const QString ch = QString::fromUtf8(chave ? chave : "");
        // The caller passes the key with the "CFe" prefix, while the state keeps the bare 44
        // digits.
        if (st.ultimaChave.isEmpty() || ch != QStringLiteral("CFe") + st.ultimaChave)
            return simple(s, 7, 2, QStringLiteral("Cupom inválido"));
        if (st.ultimaCancelada)
            return answer(
                s, QStringLiteral("07007|1218|Rejeição: Chave de acesso do CF-e-SAT já consta como cancelado||"));
        auto in = checkInput(dados, CfeSchemaKind::Cancelamento);
        if (auto* rej = std::get_if<QString>(&in))
            return answer(s, QStringLiteral("07007|%1||").arg(*rej));
        const Node& tree = std::get<Node>(in);
        const Node* inf = tree.child(QStringLiteral("infCFe"));
        // The key inside the XML must name the same sale as the separate argument.
        if (inf->attrs.value(QStringLiteral("chCanc")).toString() != ch)
            return simple(s, 7, 2, QStringLiteral("Cupom inválido"));
        auto venda = readTree(st.ultimaVendaXml.toUtf8());
        if (!venda)
            return simple(s, 7, 99, QStringLiteral("Erro desconhecido"));
        const Node* vinf = venda->child(QStringLiteral("infCFe"));

        const QDateTime now = QDateTime::currentDateTime();
        const int nCFe = st.ultimoNCFe % 999999 + 1;
        const QString cNF =
            QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(0, 1000000), 6, 10, QLatin1Char('0'));
        const QString key = accessKey(st.cUF, now, st.cnpj, nCFe, cNF);
        const QString dEmi = now.toString(QStringLiteral("yyyyMMdd")), hEmi = now.toString(QStringLiteral("HHmmss"));
        // The total is taken as text from the stored sale, so it is repeated exactly, without
        // another calculation.
        const QString vCFe = vinf->value(QStringLiteral("total/vCFe"));
        const QString dest = vinf->value(QStringLiteral("dest/CNPJ")) + vinf->value(QStringLiteral("dest/CPF"));
        const QByteArray qrSig = sign((key + dEmi + hEmi + vCFe + dest).toUtf8());
        QByteArray body;
        {
            QXmlStreamWriter w(&body);
            w.writeStartElement(QStringLiteral("infCFe"));
            w.writeAttribute(QStringLiteral("Id"), QStringLiteral("CFe") + key);
            w.writeAttribute(QStringLiteral("chCanc"), ch);
            w.writeAttribute(QStringLiteral("versao"), QString::fromLatin1(kLayoutAtual));
            // The date and hour placed directly under infCFe are those of the sale; the pair
            // inside ide further down is that of the cancellation.
            w.writeStartElement(QStringLiteral("dEmi"));
            w.writeCharacters(vinf->value(QStringLiteral("ide/dEmi")));
            w.writeEndElement();
            w.writeTextElement(QStringLiteral("hEmi"), vinf->value(QStringLiteral("ide/hEmi")));
            w.writeStartElement(QStringLiteral("ide"));
            w.writeTextElement(QStringLiteral("cUF"), QString::number(st.cUF));
            w.writeTextElement(QStringLiteral("cNF"), cNF);
            w.writeTextElement(QStringLiteral("mod"), QStringLiteral("59"));
            w.writeTextElement(QStringLiteral("nserieSAT"), QString::fromLatin1(kSerie));
            w.writeTextElement(QStringLiteral("nCFe"), QStringLiteral("%1").arg(nCFe, 6, 10, QLatin1Char('0')));
            w.writeTextElement(QStringLiteral("dEmi"), dEmi);
            w.writeTextElement(QStringLiteral("hEmi"), hEmi);
            w.writeTextElement(QStringLiteral("cDV"), key.right(1));
            w.writeTextElement(QStringLiteral("CNPJ"), inf->value(QStringLiteral("ide/CNPJ")));
            w.writeTextElement(QStringLiteral("signAC"), inf->value(QStringLiteral("ide/signAC")));
            w.writeTextElement(QStringLiteral("assinaturaQRCODE"), QString::fromLatin1(qrSig));
            w.writeTextElement(QStringLiteral("numeroCaixa"), inf->value(QStringLiteral("ide/numeroCaixa")));
            w.writeEndElement();
            copyTree(w, *vinf->child(QStringLiteral("emit")));
            copyTree(w, *vinf->child(QStringLiteral("dest")));
            w.writeStartElement(QStringLiteral("total"));
            w.writeTextElement(QStringLiteral("vCFe"), vCFe);
            w.writeEndElement();
            w.writeEndElement();
        }
        const QByteArray xml = signedDocument("CFeCanc", body, key);
        // State changes only after the document has been built. ultimaChave keeps the key of the
        // sale, so a repeated request still matches it and gets the 1218 rejection.
        st.ultimoNCFe = nCFe;
        st.ultimaCancelada = true;
        st.addLog(QStringLiteral("info"), QStringLiteral("CF-e cancelado %1").arg(ch));
        const QString a = answer(
            s, QStringLiteral(
                   "07000|0000|Cupom cancelado com sucesso + conteúdo CF-e-SAT cancelado.|||%1|%2|CFe%3|%4|%5|%6")
                   .arg(QString::fromLatin1(xml.toBase64()), dEmi + hEmi, key, vCFe, dest, QString::fromLatin1(qrSig)));
        st.ultimaFiscal = a;
        return a;
    }
};

// One device per process, created on first use; C++ makes that creation safe across threads.
Emulator& emu()
{
    static Emulator e;
    return e;
}

// Runs one device call: one at a time (busy answer otherwise), fresh state from
// disk, state saved after, and no exception ever crosses the C boundary.
template <typename F> const char* run(int sessao, int family, F&& body)
{
    Emulator& e = emu();
    std::unique_lock lock(e.busy, std::try_to_lock);
    // The busy text needs storage of its own because e.out belongs to the call that holds the
    // lock. One buffer per thread keeps simultaneous busy answers apart.
    static thread_local std::string busyText;
    if (!lock.owns_lock()) {
        busyText = QStringLiteral("%1|%2|SAT em processamento. Tente novamente.||")
                       .arg(sessao, 6, 10, QLatin1Char('0'))
                       .arg(family * 1000 + 98, 5, 10, QLatin1Char('0'))
                       .toStdString();
        return busyText.c_str();
    }
    QString a;
    try {
        // Starting from a default State matters because load() returns early when there is no file
        // and would otherwise leave values from the previous call in place.
        e.st = State();
        e.st.load();
        a = body(e);
        // An exception in body skips this save, so the changes of a failed call are forgotten when
        // the next call reloads the state.
        e.st.save();
    } catch (...) {
        a = QStringLiteral("%1|%2|Erro desconhecido||")
                .arg(sessao, 6, 10, QLatin1Char('0'))
                .arg(family * 1000 + 99, 5, 10, QLatin1Char('0'));
    }
    // The caller gets a pointer into e.out and must copy the text before making another call; it
    // must not free it.
    e.out = a.toStdString();
    return e.out.c_str();
}

// Turns a null C string into an empty one, so the checks below need no null test of their own.
QString str(const char* p)
{
    return QString::fromUtf8(p ? p : "");
}

} // namespace

// Activates the device once and stores the code, CNPJ and state that later calls depend on. gate()
// gets no code to compare, since none has been set yet; a second activation is answered with
// 04003.
SAT_API const char* AtivarSAT(int s, int subComando, const char* codigo, const char* cnpj, int cUF)
{
    return run(s, 4, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 4, nullptr, false))
            return *g;
        if (e.st.ativado)
            return e.simple(s, 4, 3, QStringLiteral("SAT já ativado"));
        const QString c = str(cnpj);
        static const QRegularExpression digits14(QStringLiteral("^\\d{14}$"));
        // accessKey relies on this check: 14 digits of CNPJ and a two-digit state keep the key at
        // its fixed length.
        if (!digits14.match(c).hasMatch() || cUF < 11 || cUF > 53)
            return e.simple(s, 4, 2, QStringLiteral("SEFAZ não reconhece este SAT (CNPJ inválido)"));
        if (str(codigo).isEmpty() || subComando < 1 || subComando > 3)
            return e.simple(s, 4, 99, QStringLiteral("Erro desconhecido na ativacao"));
        e.st.ativado = true;
        e.st.codigo = str(codigo);
        e.st.cnpj = c;
        e.st.cUF = cUF;
        e.st.addLog(QStringLiteral("info"), QStringLiteral("SAT ativado"));
        return e.simple(s, 4, 0, QStringLiteral("Ativado corretamente"));
    });
}

// Looks for the word CERTIFICATE, which PEM text has in its header line. Nothing from the
// certificate is stored; only the session's answer is recorded.
SAT_API const char* ComunicarCertificadoICPBRASIL(int s, const char* codigo, const char* certificado)
{
    return run(s, 5, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 5, codigo, true))
            return *g;
        if (!str(certificado).contains(QStringLiteral("CERTIFICATE")))
            return e.simple(s, 5, 3, QStringLiteral("Certificado inválido"));
        return e.simple(s, 5, 0, QStringLiteral("Certificado transmitido com sucesso"));
    });
}

SAT_API const char* EnviarDadosVenda(int s, const char* codigo, const char* dados)
{
    // The state is already saved when the switch is tested. A caller that got null can still find
    // the sale through ConsultarNumeroSessao or ConsultarUltimaSessaoFiscal.
    const char* a = run(s, 6, [&](Emulator& e) { return e.enviarDadosVenda(s, codigo, dados); });
    // MERCALO_SAT_EMULATOR_PERDE_RESPOSTA=1: the sale is processed but its answer never
    // reaches the caller, as with a cut cable or a timeout.
    if (qEnvironmentVariable("MERCALO_SAT_EMULATOR_PERDE_RESPOSTA") == QLatin1String("1"))
        return nullptr;
    return a;
}

SAT_API const char* CancelarUltimaVenda(int s, const char* codigo, const char* chave, const char* dados)
{
    return run(s, 7, [&](Emulator& e) { return e.cancelarUltimaVenda(s, codigo, chave, dados); });
}

// Needs neither code nor activation, but the session number must be new, and it is used up by the
// call.
SAT_API const char* ConsultarSAT(int s)
{
    return run(s, 8, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 8, nullptr, false))
            return *g;
        return e.simple(s, 8, 0, QStringLiteral("SAT em operação"));
    });
}

// Runs a sale through the same checks and issue() as EnviarDadosVenda, but consumes no number and
// leaves the last sale and last fiscal answer alone. Only the session's answer is recorded.
SAT_API const char* TesteFimAFim(int s, const char* codigo, const char* dados)
{
    return run(s, 9, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 9, codigo, true))
            return *g;
        auto in = e.checkInput(dados, mercalo::fiscal::CfeSchemaKind::Venda);
        if (std::get_if<QString>(&in))
            return e.simple(s, 9, 99, QStringLiteral("Erro desconhecido"));
        auto res = e.issue(std::get<Node>(in), false);
        // The rejection comes as "1207|text"; section() drops the code and keeps the text, because
        // this answer has no field for it.
        if (auto* rej = std::get_if<QString>(&res))
            return e.simple(s, 9, 99, rej->section(QLatin1Char('|'), 1));
        const auto& r = std::get<Emulator::Issued>(res);
        return e.answer(s, QStringLiteral("09000|Emitido com sucesso|||%1|%2|%3|CFe%4")
                               .arg(QString::fromLatin1(r.xml.toBase64()), r.timeStamp)
                               .arg(r.nCFe, 6, 10, QLatin1Char('0'))
                               .arg(r.chave));
    });
}

SAT_API const char* ConsultarStatusOperacional(int s, const char* codigo)
{
    return run(s, 10, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 10, codigo, false))
            return *g;
        const QString agora = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        // The fields are read by position, so their order and number must not change. Before the
        // first sale the three key fields are empty, yet their bars remain.
        const QStringList f = {QString::fromLatin1(kSerie),
                               QStringLiteral("DHCP"),
                               QStringLiteral("127.000.000.001"),
                               QStringLiteral("00:00:00:00:00:00"),
                               QStringLiteral("255.255.255.000"),
                               QStringLiteral("127.000.000.001"),
                               QStringLiteral("127.000.000.001"),
                               QStringLiteral("127.000.000.001"),
                               QStringLiteral("CONECTADO"),
                               QStringLiteral("ALTO"),
                               QStringLiteral("4 GB"),
                               QStringLiteral("1 MB"),
                               agora,
                               QStringLiteral("01.00.00"),
                               QString::fromLatin1(kLayoutAtual),
                               e.st.ultimaChave,
                               e.st.ultimaChave,
                               e.st.ultimaChave,
                               agora,
                               agora,
                               QStringLiteral("20240101"),
                               QStringLiteral("20340101"),
                               QString::number(e.st.bloqueio)};
        // The head ends in three bars, two of them enclosing empty fields, and the status fields
        // follow.
        return e.answer(s, QStringLiteral("10000|Resposta com Sucesso|||") + f.join(QLatin1Char('|')));
    });
}

// Returns the stored answer of another session word for word, so a reply to session 43 that asks
// for 42 starts with "000042". Asking for its own new number finds nothing and gives 11003.
SAT_API const char* ConsultarNumeroSessao(int s, const char* codigo, int procurada)
{
    return run(s, 11, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 11, codigo, true))
            return *g;
        const QString key = QString::number(procurada);
        if (!e.st.sessoes.contains(key))
            return e.simple(s, 11, 3, QStringLiteral("Sessão não existe"));
        const QString a = e.st.sessoes.value(key).toString();
        // Session s is recorded with a short note instead of the text it returns. This marks the
        // number as used without storing the long answer twice.
        e.st.sessoes[QString::number(s)] = QStringLiteral("%1|11000|Consulta feita||").arg(s, 6, 10, QLatin1Char('0'));
        return a;
    });
}

SAT_API const char* ConfigurarInterfaceDeRede(int s, const char* codigo, const char* dados)
{
    return run(s, 12, [&](Emulator& e) -> QString {
        // The network can be set before activation; once the device is active the code is
        // required.
        if (auto g = e.gate(s, 12, e.st.ativado ? codigo : nullptr, false))
            return *g;
        // The text must be well-formed XML with a config root. Its fields are not interpreted; the
        // whole text is stored as it came.
        auto tree = readTree(QByteArray(dados ? dados : ""));
        if (!tree || tree->name != QLatin1String("config"))
            return e.simple(s, 12, 2, QStringLiteral("Dados fora do padrão a ser informado"));
        e.st.rede = str(dados);
        return e.simple(s, 12, 0, QStringLiteral("Rede configurada com sucesso"));
    });
}

// Links the sales software to this shop. From then on issue() refuses sales whose ide/CNPJ differs
// from the first 14 digits stored here.
SAT_API const char* AssociarAssinatura(int s, const char* codigo, const char* cnpjValue, const char* assinatura)
{
    return run(s, 13, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 13, codigo, true))
            return *g;
        static const QRegularExpression digits28(QStringLiteral("^\\d{28}$"));
        const QString v = str(cnpjValue);
        if (!digits28.match(v).hasMatch())
            return e.simple(s, 13, 4, QStringLiteral("Erro de validação do conteúdo"));
        // The second half must be the CNPJ given on activation, so a link made for another shop is
        // refused with 13007.
        if (v.mid(14) != e.st.cnpj)
            return e.simple(s, 13, 7,
                            QStringLiteral("CNPJ do contribuinte difere daquele constante da parametrização de uso"));
        // Base64 turns 256 bytes, the size of a 2048-bit RSA signature, into 86 groups of 4, which
        // is 344 characters.
        if (str(assinatura).size() != 344)
            return e.simple(s, 13, 3, QStringLiteral("Assinatura fora do padrão especificado"));
        e.st.vinculo = v;
        return e.simple(s, 13, 0, QStringLiteral("Assinatura do AC registrada"));
    });
}

// Changes nothing on the device apart from recording the session.
SAT_API const char* AtualizarSoftwareSAT(int s, const char* codigo)
{
    return run(s, 14, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 14, codigo, true))
            return *g;
        return e.simple(s, 14, 0, QStringLiteral("Software atualizado com sucesso"));
    });
}

SAT_API const char* ExtrairLogs(int s, const char* codigo)
{
    return run(s, 15, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 15, codigo, true))
            return *g;
        QStringList lines;
        for (const auto& l : e.st.log)
            lines << l.toString();
        // Base64 keeps the bars and line breaks of the log from being taken for answer fields. The
        // order is oldest first.
        return e.answer(s, QStringLiteral("15000|Transferência completa|||")
                               + QString::fromLatin1(lines.join(QLatin1Char('\n')).toUtf8().toBase64()));
    });
}

// While the block lasts, sales and cancellations are refused, but queries and the end-to-end test
// still run.
SAT_API const char* BloquearSAT(int s, const char* codigo)
{
    return run(s, 16, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 16, codigo, true))
            return *g;
        if (e.st.bloqueio == 2)
            return e.simple(s, 16, 2, QStringLiteral("Equipamento SAT já está bloqueado"));
        e.st.bloqueio = 2;
        return e.simple(s, 16, 0, QStringLiteral("Equipamento SAT bloqueado com sucesso"));
    });
}

SAT_API const char* DesbloquearSAT(int s, const char* codigo)
{
    return run(s, 17, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 17, codigo, true))
            return *g;
        if (e.st.bloqueio == 0)
            return e.simple(s, 17, 5, QStringLiteral("SAT ja desbloqueado"));
        // Zero is the free state that the sale and cancellation checks let through.
        e.st.bloqueio = 0;
        return e.simple(s, 17, 0, QStringLiteral("Equipamento SAT desbloqueado com sucesso"));
    });
}

// Replaces the activation code. With opcao 1 gate() checks the current code; with opcao 2 codigo
// holds the emergency code, so gate() gets null and the comparison is made here.
SAT_API const char* TrocarCodigoDeAtivacao(int s, const char* codigo, int opcao, const char* novo, const char* conf)
{
    return run(s, 18, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 18, opcao == 2 ? nullptr : codigo, true))
            return *g;
        // The test for an empty stored code comes first, so an empty argument cannot match an
        // emergency code that was never set.
        if (opcao == 2 && (e.st.emergencia.isEmpty() || str(codigo) != e.st.emergencia))
            return e.simple(s, 18, 2, QStringLiteral("Código de ativação de emergência incorreto"));
        if (opcao != 1 && opcao != 2)
            return e.simple(s, 18, 99, QStringLiteral("Erro desconhecido"));
        // The new code must not be empty and must be given twice alike; otherwise the old one
        // stays in force.
        if (str(novo).isEmpty() || str(novo) != str(conf))
            return e.simple(s, 18, 99, QStringLiteral("Erro desconhecido"));
        e.st.codigo = str(novo);
        return e.simple(s, 18, 0, QStringLiteral("Código de ativação alterado com sucesso"));
    });
}

SAT_API const char* ConsultarUltimaSessaoFiscal(int s, const char* codigo)
{
    return run(s, 19, [&](Emulator& e) -> QString {
        if (auto g = e.gate(s, 19, codigo, true))
            return *g;
        // Empty until the first successful sale. Rejected sales and cancellations do not touch
        // this field, so it holds the last success.
        if (e.st.ultimaFiscal.isEmpty())
            return e.simple(s, 19, 3, QStringLiteral("Não existe sessão fiscal"));
        // As in ConsultarNumeroSessao, the query uses up its own number, while the text returned
        // keeps the session number of the sale or cancellation.
        e.st.sessoes[QString::number(s)] = QStringLiteral("%1|19000|Consulta feita||").arg(s, 6, 10, QLatin1Char('0'));
        return e.st.ultimaFiscal;
    });
}
