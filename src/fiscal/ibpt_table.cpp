#include "fiscal/ibpt_table.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace mercalo {
namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes (kept as Latin-1).
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr int kColumns = 13;

} // namespace

QString decodeWindows1252(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0)
            out.append(QChar(kCp1252High[b - 0x80]));
        else
            out.append(QChar(static_cast<char16_t>(b)));
    }
    return out;
}

IbptSheet parseIbptText(const QByteArray& raw)
{
    QByteArray bytes = raw;
    bool utf8 = false;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
        utf8 = true;
    } else {
        QStringDecoder probe(QStringDecoder::Utf8);
        (void)probe.decode(bytes).operator QString();
        utf8 = !probe.hasError();
    }
    auto decode = [utf8](const QByteArray& cell) { return utf8 ? QString::fromUtf8(cell) : decodeWindows1252(cell); };

    // Byte-level state machine: cells split on ';', rows on CR/LF outside quotes.
    IbptSheet sheet;
    QStringList row;
    QByteArray cell;
    bool quoted = false;
    bool cellStarted = false;
    auto endCell = [&] {
        row.append(decode(cell));
        cell.clear();
        cellStarted = false;
    };
    auto endRow = [&] {
        endCell();
        // A line with nothing on it still counts as a row (an empty line is skipped on import).
        sheet.append(row);
        row.clear();
    };
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < n && bytes[i + 1] == '"') {
                    cell.append('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell.append(c);
            }
            continue;
        }
        if (c == '"' && !cellStarted) {
            quoted = true;
            cellStarted = true;
        } else if (c == ';') {
            endCell();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
                ++i;
            endRow();
        } else {
            cell.append(c);
            cellStarted = true;
        }
    }
    if (!cell.isEmpty() || !row.isEmpty() || cellStarted)
        endRow();
    return sheet;
}

IbptSheet readIbptFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IbptFormatError(
            QStringLiteral("Não foi possível abrir o arquivo %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
    return parseIbptText(f.readAll());
}

bool ibptHasHeading(const IbptSheet& sheet)
{
    if (sheet.isEmpty() || sheet.first().isEmpty())
        return false;
    const QString code = sheet.first().first().trimmed();
    if (code.isEmpty())
        return true;
    for (const QChar ch : code)
        if (!ch.isDigit() && ch != QLatin1Char('.'))
            return true;
    return false;
}

double parseIbptRate(const QString& text, int sheetRow, int column)
{
    QString s = text.trimmed();
    if (s.contains(QLatin1Char(',')) && s.contains(QLatin1Char('.')))
        s.remove(QLatin1Char('.'));
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok || s.isEmpty())
        throw IbptFormatError(QStringLiteral("'%1' não é um número válido (linha %2, coluna %3)")
                                  .arg(text)
                                  .arg(sheetRow + 1)
                                  .arg(column));
    return v;
}

QString ibptDate(const QString& text)
{
    return text.mid(6, 4) + QLatin1Char('-') + text.mid(3, 2) + QLatin1Char('-') + text.mid(0, 2);
}

std::vector<IbptRow> ibptRows(const IbptSheet& sheet)
{
    std::vector<IbptRow> rows;
    rows.reserve(sheet.size());
    for (int r = ibptHasHeading(sheet) ? 1 : 0; r < sheet.size(); ++r) {
        const QStringList& cells = sheet[r];
        if (cells.isEmpty() || cells.first().trimmed().isEmpty())
            continue;
        if (cells.size() < kColumns)
            throw IbptFormatError(QStringLiteral("a linha %1 tem %2 colunas, são esperadas %3")
                                      .arg(r + 1)
                                      .arg(cells.size())
                                      .arg(kColumns));
        IbptRow row;
        row.sheetRow = r;
        row.ncm = cells[0].trimmed();
        row.descricao = cells[3];
        row.nacionalFederal = parseIbptRate(cells[4], r, 4);
        row.importadosFederal = parseIbptRate(cells[5], r, 5);
        row.estadual = parseIbptRate(cells[6], r, 6);
        row.municipal = parseIbptRate(cells[7], r, 7);
        row.vigenciaInicio = ibptDate(cells[8]);
        row.vigenciaFim = ibptDate(cells[9]);
        row.chave = cells[10];
        row.versao = cells[11];
        row.fonte = cells[12];
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace mercalo
