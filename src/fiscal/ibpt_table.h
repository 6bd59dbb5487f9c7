#pragma once
// Reading the published IBPT table (semicolon-separated text, UTF-8 or the
// Windows Latin-1 code page) and turning its rows into typed values.
#include "platform/error.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace mercalo {

/// A file or a row that cannot be read; text() is shown to the operator.
class IbptFormatError : public Error {
public:
    using Error::Error;
};

/// One sheet: rows of text cells, as the file holds them (heading included).
using IbptSheet = QList<QStringList>;

/// Splits semicolon-separated text into rows and cells. Quoted cells may hold
/// ';', '"' (doubled) and line breaks. Lines are split on the raw bytes before
/// decoding, so a 0x85 byte of the Windows code page never breaks a line.
/// Decodes as UTF-8 when the bytes are valid UTF-8, else as Windows-1252.
IbptSheet parseIbptText(const QByteArray& bytes);
/// Reads a file with parseIbptText. Throws IbptFormatError naming the file.
IbptSheet readIbptFile(const QString& path);

/// Windows-1252 to text (the Latin-1 superset the published files use).
QString decodeWindows1252(const QByteArray& bytes);

/// True when the sheet's first row is the heading (its code cell is not a number).
bool ibptHasHeading(const IbptSheet& sheet);

struct IbptRow {
    QString ncm;
    QString descricao;
    double nacionalFederal = 0;
    double importadosFederal = 0;
    double estadual = 0;
    double municipal = 0;
    QString vigenciaInicio; // yyyy-mm-dd
    QString vigenciaFim;    // yyyy-mm-dd
    QString chave;
    QString versao;
    QString fonte;
    int sheetRow = 0; // row index in the sheet, for messages and progress
};

/// Converts a rate: "4.20" or "4,20"; throws IbptFormatError on anything else.
double parseIbptRate(const QString& text, int sheetRow, int column);
/// "dd/mm/yyyy" -> "yyyy-mm-dd" by position (characters 7-10, 4-5, 1-2).
QString ibptDate(const QString& text);
/// Typed rows of the sheet: skips the heading and rows with an empty code.
/// Throws IbptFormatError at the first row that cannot be converted.
std::vector<IbptRow> ibptRows(const IbptSheet& sheet);

} // namespace mercalo
