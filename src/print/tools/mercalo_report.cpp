// mercalo-report: renders a report template to PDF from JSON data, for
// installers checking a template and for tests.
//
//   mercalo-report TEMPLATE [--data FILE.json] [--var name=expr] [--text name=text]
//                  [--split] [--out FILE.pdf] [--print [PRINTER]]
//
// TEMPLATE: a path, or a bare file name looked up where the program looks.
// FILE.json: {"datasets": {"name": {"columns": [...], "rows": [[...], ...]}
//                          | "name": [{"col": value, ...}, ...]},
//             "variables": {"name": "expression"}}
#include "platform/paths.h"
#include "print/report.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>

using namespace mercalo::print;

namespace {

// Maps one JSON value to the QVariant a report cell holds. Null and absent values become an
// invalid QVariant, so a missing key and an explicit null look the same to the report.
QVariant fromJson(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QVariant();
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        double d = v.toDouble();
        // Whole numbers become integers: 3.0 gives 3, while 2.5 stays a double. The limit sits
        // just below 2^53 (9007199254740992), up to which a double holds every integer exactly; a
        // larger value such as 1e16 stays a double.
        if (std::floor(d) == d && std::fabs(d) < 9.0e15)
            return qlonglong(d);
        return d;
    }
    case QJsonValue::String: {
        QString s = v.toString();
        static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        static const QRegularExpression dateTime(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}(:\\d{2})?$"));
        // The pattern checks only the shape, so "2024-02-30" matches but fails isValid() and falls
        // through to be returned as plain text.
        if (date.match(s).hasMatch()) {
            QDate dt = QDate::fromString(s, Qt::ISODate);
            if (dt.isValid())
                return dt;
        } else if (dateTime.match(s).hasMatch()) {
            // The space is replaced in a copy, because s must reach the final return unchanged
            // when the date-time turns out to be invalid.
            QDateTime dt = QDateTime::fromString(QString(s).replace(u' ', u'T'), Qt::ISODate);
            if (dt.isValid())
                return dt;
        }
        return s;
    }
    default:
        return v.toVariant();
    }
}

// Accepts both layouts of a data set. A list of objects has its columns collected from the keys;
// an object names them in "columns" and may give each row as a list or as an object. Any other
// JSON type throws ReportError with the set's name.
ReportData dataSetFromJson(const QString& name, const QJsonValue& v)
{
    if (v.isArray()) { // array of objects
        QJsonArray rows = v.toArray();
        QStringList cols;
        // Columns are the union of the keys of all rows, in order of first appearance, so a key
        // found only in a later row still gets a column. For example [{"b":1},{"a":2,"b":3}] gives
        // b, a.
        for (const auto& r : rows)
            for (const QString& k : r.toObject().keys())
                if (!cols.contains(k))
                    cols << k;
        QList<QVariantMap> list;
        for (const auto& r : rows) {
            QVariantMap m;
            // An entry that is not an object converts to an empty one, so it still adds a row,
            // with no values in it.
            QJsonObject o = r.toObject();
            for (auto it = o.begin(); it != o.end(); ++it)
                m.insert(it.key(), fromJson(it.value()));
            list << m;
        }
        return ReportData::fromRows(cols, list);
    }
    if (!v.isObject())
        throw ReportError(QStringLiteral("conjunto de dados \"%1\": esperado objeto ou lista").arg(name));
    QJsonObject o = v.toObject();
    QStringList cols;
    for (const auto& c : o.value(QStringLiteral("columns")).toArray())
        cols << c.toString();
    ReportData data = ReportData::fromRows(cols, {});
    for (const auto& r : o.value(QStringLiteral("rows")).toArray()) {
        QVector<QVariant> values;
        // A list row is taken by position and must follow the order of "columns". An object row is
        // looked up by column name: a column it lacks becomes null, and keys that are not columns
        // are ignored.
        if (r.isArray()) {
            for (const auto& x : r.toArray())
                values << fromJson(x);
        } else {
            QJsonObject ro = r.toObject();
            for (const QString& c : cols)
                values << fromJson(ro.value(c));
        }
        data.appendRow(values);
    }
    return data;
}

int usage()
{
    std::fprintf(stderr, "uso: mercalo-report MODELO [--data ARQ.json] [--var nome=expressão] [--text nome=texto]\n"
                         "                      [--split] [--out ARQ.pdf] [--print [IMPRESSORA]]\n");
    return 2;
}

} // namespace

// Reads the options, then loads the template, fills it, prepares the pages and writes the
// requested outputs. Returns 0 on success, 1 on a ReportError and 2 on wrong usage, which includes
// --help and an empty command line.
int main(int argc, char** argv)
{
    // Must come before QGuiApplication is constructed, because the platform plugin is chosen
    // there. Offscreen lets the tool run without a display; a value already set in the environment
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.contains(QStringLiteral("--help")))
        return usage();

    QString templ, dataFile, out, printer;
    bool doPrint = false, split = false;
    QList<QPair<QString, QString>> vars;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Consumes the value of the current option by advancing the loop's own index. A missing
        // value ends the process with code 2, since a lambda cannot return from main.
        auto next = [&]() -> QString {
            if (i + 1 >= args.size()) {
                usage();
                std::exit(2);
            }
            return args[++i];
        };
        if (a == QStringLiteral("--data")) {
            dataFile = next();
        } else if (a == QStringLiteral("--out")) {
            out = next();
        } else if (a == QStringLiteral("--var") || a == QStringLiteral("--text")) {
            QString v = next();
            int eq = int(v.indexOf(u'='));
            // Rejects a missing "=" and an empty name. Only the first "=" splits, so "x=a=b" gives
            // name x and value a=b; an empty value is accepted.
            if (eq <= 0)
                return usage();
            QString value = v.mid(eq + 1);
            vars << qMakePair(v.left(eq), a == QStringLiteral("--text") ? quoted(value) : value);
        } else if (a == QStringLiteral("--split")) {
            split = true;
        } else if (a == QStringLiteral("--print")) {
            doPrint = true;
            // The printer name is optional: the next argument is taken unless it starts with "--".
            // A template therefore has to come before a bare --print, or it would be read as the
            // printer.
            if (i + 1 < args.size() && !args[i + 1].startsWith(QStringLiteral("--")))
                printer = args[++i];
        } else if (a.startsWith(QStringLiteral("--"))) {
            return usage();
        } else if (templ.isEmpty()) {
            templ = a;
        } else {
            return usage();
        }
    }
    if (templ.isEmpty())
        return usage();
    // A bare name is looked up where the program looks for its templates.
    if (!templ.contains(u'/') && !QFileInfo::exists(templ))
        templ = mercalo::reportTemplate(templ);

    try {
        Report report;
        report.loadFromFile(templ);
        if (!dataFile.isEmpty()) {
            QFile f(dataFile);
            if (!f.open(QIODevice::ReadOnly))
                throw ReportError(QStringLiteral("Não foi possível abrir %1: %2").arg(dataFile, f.errorString()));
            QJsonParseError err;
            QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
            if (doc.isNull())
                throw ReportError(QStringLiteral("%1: JSON inválido: %2").arg(dataFile, err.errorString()));
            // A root that is not an object, or one without "datasets" or "variables", yields empty
            // objects, so the loops below simply set nothing.
            QJsonObject root = doc.object();
            QJsonObject sets = root.value(QStringLiteral("datasets")).toObject();
            for (auto it = sets.begin(); it != sets.end(); ++it)
                report.setDataSet(it.key(), dataSetFromJson(it.key(), it.value()));
            QJsonObject jv = root.value(QStringLiteral("variables")).toObject();
            for (auto it = jv.begin(); it != jv.end(); ++it)
                report.setVariable(it.key(), it.value().toString());
        }
        // Command-line variables are set after those of the data file, in the order they were
        // given.
        for (const auto& v : vars)
            report.setVariable(v.first, v.second);
        // Data, variables and print mode all have to be in place before prepare(), whose result
        // serves both the PDF and the printer.
        if (split)
            report.setPrintMode(PrintMode::Split);
        PreparedReport prepared = report.prepare();
        if (!out.isEmpty())
            prepared.exportPdf(out);
        if (doPrint)
            prepared.print(printer);
        std::printf("%s: %d página(s)\n", qPrintable(templ), prepared.pageCount());
    } catch (const ReportError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
