#include "pix/br_code.h"

#include <QRegularExpression>

namespace mercalo::pix {
namespace {

const QString kGui = QStringLiteral("br.gov.bcb.pix");

QString field(const char* id, const QString& value)
{
    return QLatin1String(id) + QStringLiteral("%1").arg(value.size(), 2, 10, QLatin1Char('0')) + value;
}

QString withCrc(QString body)
{
    body += QStringLiteral("6304");
    return body + QStringLiteral("%1").arg(crc16(body.toUtf8()), 4, 16, QLatin1Char('0')).toUpper();
}

QString amountText(double valor)
{
    return QString::number(valor, 'f', 2);
}

QString tail(const QString& nome, const QString& cidade, const QString& txid)
{
    const QString n = emvText(nome, 25);
    const QString c = emvText(cidade, 15);
    if (n.isEmpty())
        throw BrCodeError(QStringLiteral("Informe o nome do recebedor do PIX."));
    if (c.isEmpty())
        throw BrCodeError(QStringLiteral("Informe a cidade do recebedor do PIX."));
    return field("58", QStringLiteral("BR")) + field("59", n) + field("60", c)
           + field("62", field("05", txid.isEmpty() ? QStringLiteral("***") : txid));
}

QList<Tlv> walk(const QString& data, const QString& where)
{
    QList<Tlv> out;
    qsizetype i = 0;
    while (i < data.size()) {
        if (i + 4 > data.size())
            throw BrCodeError(QStringLiteral("Código PIX incompleto em %1.").arg(where));
        const QString id = data.mid(i, 2);
        bool ok = false;
        const int len = data.mid(i + 2, 2).toInt(&ok);
        if (!ok || id.size() != 2 || !id.at(0).isDigit() || !id.at(1).isDigit())
            throw BrCodeError(QStringLiteral("Código PIX com campo inválido em %1.").arg(where));
        if (i + 4 + len > data.size())
            throw BrCodeError(QStringLiteral("Código PIX: o campo %1 passa do fim.").arg(id));
        out.append({id, data.mid(i + 4, len)});
        i += 4 + len;
    }
    return out;
}

QString find(const QList<Tlv>& fields, const QString& id)
{
    for (const Tlv& t : fields)
        if (t.id == id)
            return t.value;
    return {};
}

} // namespace

quint16 crc16(const QByteArray& data)
{
    quint16 crc = 0xFFFF;
    for (char ch : data) {
        crc ^= quint16(quint8(ch)) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QString emvText(const QString& text, int maxLength)
{
    QString out;
    for (QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue; // the accent of a decomposed letter
        out += (c.unicode() < 128 && c.isLetterOrNumber()) ? c : QChar(u' ');
    }
    return out.simplified().left(maxLength).trimmed();
}

QString buildStatic(const StaticBrCode& code)
{
    const QString chave = code.chave.trimmed();
    if (chave.isEmpty())
        throw BrCodeError(QStringLiteral("Informe a chave PIX da loja."));
    const QString info = code.infoAdicional.trimmed();
    // GUI, key and message share the 99 characters of field 26.
    QString conta = field("00", kGui) + field("01", chave);
    if (!info.isEmpty())
        conta += field("02", info);
    if (chave.size() > 77 || conta.size() > 99)
        throw BrCodeError(QStringLiteral("A chave PIX é longa demais."));
    static const QRegularExpression txidRx(QStringLiteral("^[A-Za-z0-9]{0,25}$"));
    if (!txidRx.match(code.txid).hasMatch())
        throw BrCodeError(QStringLiteral("Identificador da cobrança inválido: até 25 letras e números."));
    if (code.valor < 0)
        throw BrCodeError(QStringLiteral("Valor do PIX inválido."));
    QString body = field("00", QStringLiteral("01")) + field("26", conta) + field("52", QStringLiteral("0000"))
                   + field("53", QStringLiteral("986"));
    if (code.valor > 0)
        body += field("54", amountText(code.valor));
    return withCrc(body + tail(code.nome, code.cidade, code.txid));
}

QString buildDynamic(const QString& location, const QString& nome, const QString& cidade)
{
    QString loc = location.trimmed();
    loc.remove(QRegularExpression(QStringLiteral("^https?://")));
    const QString conta = field("00", kGui) + field("25", loc);
    if (loc.isEmpty() || conta.size() > 99)
        throw BrCodeError(QStringLiteral("Endereço da cobrança PIX inválido."));
    return withCrc(field("00", QStringLiteral("01")) + field("01", QStringLiteral("12")) + field("26", conta)
                   + field("52", QStringLiteral("0000")) + field("53", QStringLiteral("986")) + tail(nome, cidade, {}));
}

QString ParsedBrCode::value(const QString& id) const
{
    return find(fields, id);
}

ParsedBrCode parse(const QString& payload)
{
    const QString p = payload.trimmed();
    if (p.size() < 8 || p.mid(p.size() - 8, 4) != QStringLiteral("6304"))
        throw BrCodeError(QStringLiteral("Código PIX sem o CRC no fim."));
    const QString crcText = p.right(4).toUpper();
    const QString expected =
        QStringLiteral("%1").arg(crc16(p.left(p.size() - 4).toUtf8()), 4, 16, QLatin1Char('0')).toUpper();
    if (crcText != expected)
        throw BrCodeError(QStringLiteral("CRC do código PIX não confere (%1, esperado %2).").arg(crcText, expected));

    ParsedBrCode r;
    r.fields = walk(p, QStringLiteral("raiz"));
    if (r.fields.isEmpty() || r.fields.first().id != QStringLiteral("00")
        || r.fields.first().value != QStringLiteral("01"))
        throw BrCodeError(QStringLiteral("Código PIX não começa pelo campo 00 = 01."));
    const QList<Tlv> conta = walk(r.value(QStringLiteral("26")), QStringLiteral("26"));
    r.gui = find(conta, QStringLiteral("00"));
    if (r.gui.compare(kGui, Qt::CaseInsensitive) != 0)
        throw BrCodeError(QStringLiteral("Código não é de PIX (campo 26 sem br.gov.bcb.pix)."));
    r.chave = find(conta, QStringLiteral("01"));
    r.location = find(conta, QStringLiteral("25"));
    if (r.chave.isEmpty() && r.location.isEmpty())
        throw BrCodeError(QStringLiteral("Código PIX sem chave nem endereço da cobrança."));
    r.dinamico = r.value(QStringLiteral("01")) == QStringLiteral("12");
    r.valor = r.value(QStringLiteral("54"));
    r.nome = r.value(QStringLiteral("59"));
    r.cidade = r.value(QStringLiteral("60"));
    r.txid = find(walk(r.value(QStringLiteral("62")), QStringLiteral("62")), QStringLiteral("05"));
    if (r.value(QStringLiteral("53")) != QStringLiteral("986") || r.value(QStringLiteral("58")) != QStringLiteral("BR"))
        throw BrCodeError(QStringLiteral("Código PIX sem moeda 986 ou país BR."));
    if (r.nome.isEmpty() || r.cidade.isEmpty())
        throw BrCodeError(QStringLiteral("Código PIX sem nome ou cidade do recebedor."));
    return r;
}

} // namespace mercalo::pix
