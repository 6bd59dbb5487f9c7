/*
 * Turns a report template and its bound data into pages of positioned drawing items. ReportData
 * copies rows from maps, records, queries or models into one table, and formatValue renders values
 * in Brazilian notation. Report holds the template, data sets, variables and print mode; prepare()
 * needs a loaded template and runs a fresh Layout over them. Layout sorts the bands into sections,
 * walks the master rows and lets emitBand evaluate, measure and place each band. While evaluating,
 * Layout is also the scope that resolves names and aggregates, and it reads the shared row range,
 * so setRange must come before the band that depends on it.
 */
#include "print/report.h"

#include "data/calculated_fields.h"
#include "data/money.h"
#include "print/expr.h"
#include "print/prepared_data.h"
#include "print/template.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace mercalo::print {

// ---------------------------------------------------------------- ReportData

struct ReportData::Impl {
    QStringList columns;
    QHash<QString, int> index; // lower-case name -> column
    QVector<QVector<QVariant>> rows;

    void setColumns(const QStringList& cols)
    {
        columns = cols;
        index.clear();
        // Names are stored in lower case, so lookups ignore case. When two columns share a name,
        // the later one replaces the earlier in the index; the earlier is then reachable only by
        // number.
        for (int i = 0; i < cols.size(); ++i)
            index.insert(cols[i].toLower(), i);
    }
};

ReportData::ReportData() : d(QSharedPointer<Impl>::create()) {}

// Values are placed in the order of the columns list. A key missing from a map leaves an invalid
// QVariant, and keys not listed as columns are dropped. Here the map keys must match the column
// names in case too.
ReportData ReportData::fromRows(const QStringList& columns, const QList<QVariantMap>& rows)
{
    ReportData r;
    r.d->setColumns(columns);
    r.d->rows.reserve(rows.size());
    for (const QVariantMap& m : rows) {
        QVector<QVariant> v(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            v[i] = m.value(columns[i]);
        r.d->rows.append(std::move(v));
    }
    return r;
}

static QStringList recordColumns(const QSqlRecord& rec)
{
    QStringList cols;
    for (int i = 0; i < rec.count(); ++i)
        cols << rec.fieldName(i);
    return cols;
}

static QVector<QVariant> recordValues(const QSqlRecord& rec)
{
    QVector<QVariant> v(rec.count());
    for (int i = 0; i < rec.count(); ++i)
        v[i] = rec.value(i);
    return v;
}

ReportData ReportData::fromRecord(const QSqlRecord& record)
{
    ReportData r;
    r.d->setColumns(recordColumns(record));
    if (!record.isEmpty())
        r.d->rows.append(recordValues(record));
    return r;
}

ReportData ReportData::fromQuery(QSqlQuery& query)
{
    ReportData r;
    r.d->setColumns(recordColumns(query.record()));
    // Rewinding lets a query that was already stepped through deliver its rows from the start. A
    // forward-only query can't go back, so it gives only the rows after its current position.
    if (!query.isForwardOnly())
        query.seek(QSql::BeforeFirstRow);
    while (query.next())
        r.d->rows.append(recordValues(query.record()));
    return r;
}

ReportData ReportData::fromModel(QueryModel& model)
{
    // Qt's SQL models load large results in portions, so rowCount() covers the whole result only
    // after fetching to the end.
    while (model.canFetchMore())
        model.fetchMore();
    ReportData r;
    auto* calc = dynamic_cast<CalcQueryModel*>(&model);
    QSqlRecord head = calc ? (model.rowCount() > 0 ? calc->fullRecord(0) : QSqlRecord()) : model.record();
    // Without rows there is no full record to take the column names from. The plain record gives
    // the first ones and the header texts supply the rest, so lookups by name still work on an
    // empty result.
    if (calc && model.rowCount() == 0) {
        head = model.record();
        QStringList cols = recordColumns(head);
        for (int c = head.count(); c < calc->columnCount(); ++c)
            cols << calc->headerData(c, Qt::Horizontal).toString();
        r.d->setColumns(cols);
        return r;
    }
    r.d->setColumns(recordColumns(head));
    r.d->rows.reserve(model.rowCount());
    for (int i = 0; i < model.rowCount(); ++i)
        r.d->rows.append(recordValues(calc ? calc->fullRecord(i) : model.record(i)));
    return r;
}

const QStringList& ReportData::columns() const
{
    return d->columns;
}
int ReportData::rowCount() const
{
    return int(d->rows.size());
}
int ReportData::columnIndex(const QString& name) const
{
    return d->index.value(name.toLower(), -1);
}
// Any index out of range gives an invalid QVariant. This also covers the -1 that columnIndex
// returns for an unknown name, so the overload by name needs no check of its own.
QVariant ReportData::value(int row, int column) const
{
    if (row < 0 || row >= d->rows.size() || column < 0 || column >= d->rows[row].size())
        return {};
    return d->rows[row][column];
}
QVariant ReportData::value(int row, const QString& name) const
{
    return value(row, columnIndex(name));
}
void ReportData::appendRow(const QVector<QVariant>& values)
{
    QVector<QVariant> v = values;
    // Fits the row to the columns: missing values become invalid QVariants and surplus ones are
    // cut, so the row is as wide as the column list.
    v.resize(d->columns.size());
    d->rows.append(std::move(v));
}

// ---------------------------------------------------------------- formats

QString quoted(const QString& text)
{
    QString s = text;
    s.replace(u'\'', QStringLiteral("''"));
    return u'\'' + s + u'\'';
}

// Works on runs of the same letter, ignoring case. "dd/mm/yyyy hh:mm" becomes "dd/MM/yyyy HH:mm":
// the first mm is a month, while the second follows an hour and means minutes. Separators such as
// the colon leave afterHour set, which is what carries it from hh to mm.
static QString delphiDateToQt(const QString& f)
{
    // Delphi: d m y h n(minutes) s; "mm" right after h means minutes too.
    QString out;
    bool afterHour = false;
    for (int i = 0; i < f.size();) {
        QChar c = f[i];
        int n = 1;
        while (i + n < f.size() && f[i + n].toLower() == c.toLower())
            ++n;
        QString run = f.mid(i, n);
        QChar l = c.toLower();
        if (l == u'd' || l == u'y') {
            out += run.toLower();
            afterHour = false;
        } else if (l == u'm') {
            out += afterHour ? run.toLower() : run.toUpper();
            afterHour = false;
        } else if (l == u'h') {
            out += run.toUpper();
            afterHour = true;
        } else if (l == u'n') {
            out += QString(n, u'm');
        } else if (l == u's') {
            out += run.toLower();
        } else if (c == u'\'' || c == u'"') {
            out += run;
        } else {
            out += run;
        }
        i += n;
    }
    return out;
}

// Formats with a pattern of a positive and an optional negative section, split by a semicolon.
// With "#,##0.00;(#,##0.00)", -1234.5 takes the second section and gives "(1.234,50)". Text around
// the digits part is kept.
static QString formatFloat(double v, const QString& pattern)
{
    QStringList sections = pattern.split(u';');
    QString pat = sections[0];
    bool neg = v < 0;
    static const QRegularExpression decs(QStringLiteral("\\.([0#]+)"));
    const auto dm = decs.match(sections[0]);
    // The test rounds to the decimals of the first section before a section is chosen, so -0.004
    // with "0.00;(0.00)" prints as "0,00" and not as "(0,00)".
    if (neg && money::roundHalfEven(std::fabs(v), dm.hasMatch() ? int(dm.captured(1).size()) : 0) == 0) {
        v = 0; // rounds to zero: no minus sign
        neg = false;
    }
    if (neg && sections.size() > 1 && !sections[1].isEmpty()) {
        // A negative section brings its own sign or brackets, so the value is made positive to
        // avoid a second minus.
        pat = sections[1];
        v = -v;
        neg = false;
    }
    static const QRegularExpression core(QStringLiteral("[#0,.]+"));
    auto m = core.match(pat);
    if (!m.hasMatch())
        return pat;
    QString num = m.captured(0);
    int dot = int(num.indexOf(u'.'));
    // Any comma in the integer part of the pattern turns on grouping by thousands; its position
    // doesn't matter.
    bool thousands = (dot < 0 ? num : num.left(dot)).contains(u',');
    int maxDec = 0, minDec = 0;
    if (dot >= 0)
        for (QChar c : num.mid(dot + 1)) {
            if (c == u'0') {
                ++minDec;
                ++maxDec;
            } else if (c == u'#') {
                ++maxDec;
            }
        }
    static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    double r = money::roundHalfEven(std::fabs(v), maxDec);
    QString s = br.toString(r, 'f', maxDec);
    if (!thousands)
        s.remove(u'.');
    // A zero in the pattern demands a digit and # allows one. With "0.0##" the limits are 1 and 3
    // decimals, so 2.5 is first written "2,500" and then cut to "2,5". If no decimals remain, the
    // comma goes as well.
    if (maxDec > minDec && s.contains(u',')) {
        while (s.endsWith(u'0') && s.size() - s.indexOf(u',') - 1 > minDec)
            s.chop(1);
        if (s.endsWith(u','))
            s.chop(1);
    }
    if (neg && r != 0)
        s.prepend(u'-');
    return pat.left(m.capturedStart()) + s + pat.mid(m.capturedEnd());
}

// Null gives an empty text. An empty format selects a default by type, and a format that doesn't
// suit the value falls back to that default through a second call with an empty format, which
// can't recurse further.
QString formatValue(const QVariant& value, const QString& format)
{
    if (!value.isValid() || value.isNull())
        return QString();
    const int type = value.typeId();
    const bool isDate = type == QMetaType::QDate || type == QMetaType::QDateTime || type == QMetaType::QTime;
    if (format.isEmpty()) {
        switch (type) {
        case QMetaType::Double:
        case QMetaType::Float: {
            double d = value.toDouble();
            // Fifteen significant digits hide binary noise: 0.1 + 0.2 shows as "0,3" and not as
            // 0,30000000000000004.
            QString s = QString::number(d, 'g', 15);
            s.replace(u'.', u',');
            return s;
        }
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        case QMetaType::QDate:
            return value.toDate().toString(QStringLiteral("dd/MM/yyyy"));
        case QMetaType::QDateTime: {
            QDateTime dt = value.toDateTime();
            // A date and time at exactly midnight is shown as a date alone.
            if (dt.time() == QTime(0, 0))
                return dt.date().toString(QStringLiteral("dd/MM/yyyy"));
            return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        }
        case QMetaType::QTime:
            return value.toTime().toString(QStringLiteral("HH:mm:ss"));
        default:
            return value.toString();
        }
    }
    if (isDate) {
        // A numeric pattern on a date value would be meaningless as a date format, so the default
        // date form is used.
        if (format.contains(QRegularExpression(QStringLiteral("[#0%]"))))
            return formatValue(value, QString());
        QString qf = delphiDateToQt(format);
        // The date is given a time of midnight, so a pattern that also asks for hours or minutes
        // prints zeros rather than its own letters.
        if (type == QMetaType::QDate)
            return QDateTime(value.toDate(), QTime(0, 0)).toString(qf);
        if (type == QMetaType::QTime)
            return value.toTime().toString(qf);
        return value.toDateTime().toString(qf);
    }
    double v = 0;
    if (isNumeric(value)) {
        v = value.toDouble();
    } else {
        // Text such as a screen's "1.234,50" (variables are quoted strings) is
        // formatted like the number it shows; any other text stays as it is.
        bool ok = false;
        QString s = value.toString().trimmed();
        v = s.toDouble(&ok);
        if (!ok)
            v = money::parseNumber(s, &ok);
        if (!ok)
            return value.toString();
    }
    if (format.startsWith(u'%')) {
        static const QRegularExpression re(QStringLiteral("^%-?(\\d*)(?:\\.(\\d+))?([mnfdgeMNFDGE])$"));
        auto m = re.match(format);
        if (!m.hasMatch())
            return formatValue(value, QString());
        // Without a precision two decimals are used, so "%n" and "%.2n" act alike.
        int prec = m.captured(2).isEmpty() ? 2 : m.captured(2).toInt();
        QChar kind = m.captured(3)[0].toLower();
        if (kind == u'm') {
            QString s = money::formatNumber(std::fabs(v), prec);
            // The sign is decided on the rounded value and stands before the currency: -5 gives
            // "-R$ 5,00", while -0.001 gives "R$ 0,00".
            return (v < 0 && money::roundHalfEven(std::fabs(v), prec) != 0 ? QStringLiteral("-R$ ")
                                                                           : QStringLiteral("R$ "))
                   + s;
        }
        if (kind == u'n')
            return money::formatNumber(v, prec);
        if (kind == u'd')
            return QString::number(qlonglong(std::llround(v)));
        QString s = money::formatNumber(v, prec);
        s.remove(u'.');
        return s;
    }
    if (format.contains(u'0') || format.contains(u'#'))
        return formatFloat(v, format);
    return formatValue(value, QString());
}

// ---------------------------------------------------------------- fonts

QFont layoutFont(const FontStyle& kind)
{
    QFont f(kind.family);
    // Converts points to pixels at 600 dpi: 10 points are 83.33 and round to 83. The lower bound
    // is needed because Qt rejects a pixel size of zero.
    f.setPixelSize(std::max(1, int(std::lround(kind.size * 600.0 / 72.0))));
    f.setBold(kind.bold);
    f.setItalic(kind.italic);
    f.setUnderline(kind.underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

// ---------------------------------------------------------------- Report

struct Report::Impl {
    std::unique_ptr<Template> tpl;
    QHash<QString, ReportData> dataSets;  // lower-case name
    QHash<QString, QString> dataSetNames; // lower-case -> as bound
    QHash<QString, QString> variables;    // lower-case name -> expression
    std::optional<PrintMode> mode;
};

Report::Report() : d(new Impl) {}
Report::~Report()
{
    delete d;
}

void Report::loadFromFile(const QString& path)
{
    // The template is read completely before the old one is replaced, so if reading throws, the
    // previous template stays loaded. Data sets, variables and print mode are kept across loads.
    d->tpl = std::make_unique<Template>(readTemplateFile(path));
}

void Report::loadFromXml(const QByteArray& xml, const QString& origin)
{
    d->tpl = std::make_unique<Template>(parseTemplate(xml, origin));
}

QString Report::fileName() const
{
    return d->tpl ? d->tpl->fileName : QString();
}
bool Report::isLoaded() const
{
    return bool(d->tpl);
}
const Template* Report::layout() const
{
    return d->tpl.get();
}

void Report::setDataSet(const QString& name, const ReportData& data)
{
    d->dataSets.insert(name.toLower(), data);
    d->dataSetNames.insert(name.toLower(), name);
}
void Report::clearDataSets()
{
    d->dataSets.clear();
    d->dataSetNames.clear();
}
void Report::setVariable(const QString& name, const QString& expression)
{
    d->variables.insert(name.toLower(), expression);
}
// Variables hold expressions, so plain text has to be quoted or it would be evaluated as a
// formula.
void Report::setVariableText(const QString& name, const QString& text)
{
    setVariable(name, quoted(text));
}
void Report::clearVariables()
{
    d->variables.clear();
}
void Report::setPrintMode(PrintMode mode)
{
    d->mode = mode;
}
// A mode set by the caller wins over the template's own split setting.
PrintMode Report::printMode() const
{
    if (d->mode)
        return *d->mode;
    return d->tpl && d->tpl->page.splitMode ? PrintMode::Split : PrintMode::Default;
}
bool Report::showPrintDialog() const
{
    return d->tpl && d->tpl->page.showPrintDialog;
}

void Report::exportPdf(const QString& path)
{
    prepare().exportPdf(path);
}
void Report::print(const QString& printerName)
{
    prepare().print(printerName);
}

// ---------------------------------------------------------------- layout

namespace {

// One master band with the group bands around it. Both vectors hold indexes into the template's
// bands, and footers has the same length as headers once the master band is set.
struct Section {
    QVector<int> headers; // group header band indexes, outer first
    int master = -1;
    QVector<int> footers; // footer band per header level (-1: none)
};

// Lays out one report. The members are not reset between runs, so each object is good for a single
// run(). The report and the template are held by reference and must outlive it.
class Layout : public ExprScope {
public:
    Layout(Report::Impl& rep, const Template& t, bool split) : rep_(rep), t_(t), split_(split) {}

    QSharedPointer<PreparedReport::Data> run()
    {
        out_ = QSharedPointer<PreparedReport::Data>::create();
        out_->title = t_.title;
        const PageSpec& p = t_.page;
        contentW_ = p.width - p.marginLeft - p.marginRight;
        // Without a fixed width the columns share the content width after the gaps: 190 mm with
        // two columns and a gap of 10 gives 90 mm each.
        colW_ = p.columnWidth > 0 ? p.columnWidth : (contentW_ - p.columnGap * (p.columns - 1)) / p.columns;
        // An unsplit roll is one page with no lower limit; its height is settled only when the
        // page is finished.
        growing_ = p.roll && !split_;

        // Template variables serve as defaults: one that the report sets itself is not taken over.
        for (const auto& v : t_.variables)
            if (!rep_.variables.contains(v.first.toLower()))
                templateVars_.insert(v.first.toLower(), v.second);

        // Sections: headers, master, footers in template order.
        QVector<Section> sections;
        Section cur;
        QVector<int> titles, summaries;
        for (int i = 0; i < t_.bands.size(); ++i) {
            const Band& b = t_.bands[i];
            switch (b.kind) {
            case BandKind::Title:
                titles << i;
                break;
            case BandKind::Summary:
                summaries << i;
                break;
            case BandKind::PageHeader:
                pageHeaders_ << i;
                break;
            case BandKind::ColumnHeader:
                columnHeaders_ << i;
                break;
            case BandKind::PageFooter:
                pageFooters_ << i;
                break;
            case BandKind::GroupHeader:
                if (cur.master >= 0) {
                    sections << cur;
                    cur = Section();
                }
                cur.headers << i;
                break;
            case BandKind::MasterData:
                if (cur.master >= 0) {
                    sections << cur;
                    cur = Section();
                }
                cur.master = i;
                // One open slot per group header read so far; -1 marks a level without a footer.
                cur.footers = QVector<int>(cur.headers.size(), -1);
                break;
            case BandKind::GroupFooter: {
                if (cur.master < 0)
                    fail(QStringLiteral("group-footer antes da banda master-data"));
                // A footer that names its group goes to the header band of that name. One without
                // a name closes the innermost level still open: after headers A and B, the first
                // such footer belongs to B and the second to A.
                int level = -1;
                if (!b.group.isEmpty()) {
                    for (int h = 0; h < cur.headers.size(); ++h)
                        if (t_.bands[cur.headers[h]].name == b.group)
                            level = h;
                } else {
                    for (int h = int(cur.headers.size()) - 1; h >= 0; --h)
                        if (cur.footers[h] < 0) {
                            level = h;
                            break;
                        }
                }
                if (level < 0)
                    fail(QStringLiteral("group-footer sem group-header correspondente"));
                cur.footers[level] = i;
                break;
            }
            }
        }
        if (cur.master >= 0)
            sections << cur;
        else if (!cur.headers.isEmpty())
            fail(QStringLiteral("group-header sem banda master-data"));
        for (const Section& s : sections)
            dataSetFor(t_.bands[s.master].dataSet); // unbound data set: clear error before any output
        if (!sections.isEmpty()) {
            // The master data is set before the first page opens, so page headers can already read
            // its fields.
            master_ = dataSetFor(t_.bands[sections[0].master].dataSet);
            masterName_ = t_.bands[sections[0].master].dataSet.toLower();
        }

        newPage();
        // Titles see the first row and aggregate over the entire data set.
        setRange(0, master_ ? master_->rowCount() : 0, 0);
        for (int i : titles)
            emitBand(i, false);
        for (const Section& s : sections)
            runSection(s);
        // Summaries aggregate over all rows of the last section's data and read fields from its
        // last row. With no rows the position is 0, where value() gives an invalid QVariant.
        if (master_)
            setRange(0, master_->rowCount(), std::max(0, master_->rowCount() - 1));
        for (int i : summaries)
            emitBand(i, false);
        finishPage(true);
        return out_;
    }

    // Resolves a name in a fixed order: page counters, report variables, template variables, the
    // current master row, other data sets, and last the current date and time. A field or variable
    // called "date" therefore hides the current date. Data sets other than the master are read at
    // their first row.
    QVariant name(const QString& dataSet, const QString& field) override
    {
        if (dataSet.isEmpty()) {
            QString key = field.toLower();
            if (key == QStringLiteral("page#"))
                return pageNo_;
            // The total isn't known yet, so a mark stands in for it until the page is painted.
            if (key == QStringLiteral("totalpages#"))
                return QString(kTotalPagesMark);
            if (key == QStringLiteral("line#"))
                return row_ + 1;
            auto v = rep_.variables.constFind(key);
            if (v != rep_.variables.constEnd())
                return variable(key, *v);
            auto tv = templateVars_.constFind(key);
            if (tv != templateVars_.constEnd())
                return variable(key, *tv);
            if (master_) {
                int c = master_->columnIndex(field);
                if (c >= 0)
                    return master_->value(row_, c);
            }
            for (auto it = rep_.dataSets.constBegin(); it != rep_.dataSets.constEnd(); ++it) {
                int c = it->columnIndex(field);
                if (c >= 0)
                    return it->value(it.key() == masterName_ ? row_ : 0, c);
            }
            if (key == QStringLiteral("date"))
                return QDate::currentDate();
            if (key == QStringLiteral("time"))
                return QTime::currentTime();
            fail(QStringLiteral("campo ou variável desconhecido \"%1\"").arg(field));
        }
        QString ds = dataSet.toLower();
        const ReportData* data = dataSetFor(dataSet);
        int c = data->columnIndex(field);
        if (c < 0)
            fail(QStringLiteral("o conjunto de dados \"%1\" não tem o campo \"%2\"").arg(dataSet, field));
        return data->value(ds == masterName_ ? row_ : 0, c);
    }

    // Evaluates the argument once per row of the current range by moving row_, then puts row_
    // back. Nulls are skipped, so the average of 10, null and 20 is 15. COUNT is the exception: it
    // counts rows and ignores its argument. With no values, the other functions give 0.
    QVariant aggregate(const QString& fn, const ExprNode* arg) override
    {
        if (fn == QStringLiteral("COUNT"))
            return qlonglong(std::max(0, to_ - from_));
        int saved = row_;
        double sum = 0, mn = 0, mx = 0;
        int n = 0;
        bool isInt = true;
        for (int r = from_; r < to_; ++r) {
            row_ = r;
            QVariant v = eval(*arg);
            if (v.isNull())
                continue;
            if (v.typeId() != QMetaType::Int && v.typeId() != QMetaType::LongLong)
                isInt = false;
            double x = v.toDouble();
            if (n == 0)
                mn = mx = x;
            sum += x;
            mn = std::min(mn, x);
            mx = std::max(mx, x);
            ++n;
        }
        row_ = saved;
        // A sum of nothing but integers is returned as an integer; a single value of another type
        // makes the result a double.
        if (fn == QStringLiteral("SUM"))
            return isInt && n > 0 ? QVariant(qlonglong(std::llround(sum))) : QVariant(sum);
        if (fn == QStringLiteral("AVG"))
            return n ? sum / n : 0.0;
        if (fn == QStringLiteral("MIN"))
            return mn;
        return mx;
    }

private:
    // Adds the template's file name to the message. Being noreturn, it can end a function that
    // must otherwise return a value.
    [[noreturn]] void fail(const QString& what) const
    {
        throw ReportError(QStringLiteral("Erro no relatório %1: %2").arg(t_.fileName, what));
    }

    // The returned pointer leads into the report's hash and stays valid because data sets are not
    // changed while a layout runs. constFind avoids a detach, which would move the entries.
    const ReportData* dataSetFor(const QString& name)
    {
        auto it = rep_.dataSets.constFind(name.toLower());
        if (it == rep_.dataSets.constEnd())
            fail(QStringLiteral("conjunto de dados \"%1\" não foi associado ao relatório").arg(name));
        return &*it;
    }

    QVariant variable(const QString& key, const QString& expr)
    {
        if (expr.trimmed().isEmpty())
            return QString();
        // Variables may refer to one another, so the nesting is counted. Sixteen levels pass and
        // the next one is reported as a variable that refers to itself, before a cycle can exhaust
        // the stack.
        if (++depth_ > 16) {
            depth_ = 0;
            fail(QStringLiteral("a variável \"%1\" refere a si mesma").arg(key));
        }
        QVariant v = eval(*expression(expr, QStringLiteral("variável ") + key));
        --depth_;
        return v;
    }

    // Parsed expressions are cached by their text, as the same one is evaluated for row after row.
    // The where argument serves error messages only and is not part of the key. Parser errors are
    // rethrown with the file name added.
    ExprPtr expression(const QString& text, const QString& where)
    {
        auto it = exprCache_.constFind(text);
        if (it != exprCache_.constEnd())
            return *it;
        try {
            ExprPtr e = parseExpr(text, where);
            exprCache_.insert(text, e);
            return e;
        } catch (const ReportError& e) {
            fail(e.text());
        }
    }

    // Returns a reference into textCache_. It stays valid while evalText loops over it, because
    // resolving names and aggregates fills only exprCache_, never this cache.
    const std::vector<TextSegment>& segments(const QString& text)
    {
        auto it = textCache_.find(text);
        if (it != textCache_.end())
            return *it;
        try {
            return *textCache_.insert(text, parseText(text, QStringLiteral("texto")));
        } catch (const ReportError& e) {
            fail(e.text());
        }
    }

    bool visible(const QString& expr)
    {
        if (expr.isEmpty())
            return true;
        return truthy(eval(*expression(expr.trimmed(), QStringLiteral("visible"))));
    }

    // Joins literals and evaluated expressions; the item's format applies to the expressions
    // alone. hasTotal is only ever set to true here, so the caller must start it at false.
    QString evalText(const Item& it, bool& hasTotal)
    {
        QString s;
        for (const TextSegment& seg : segments(it.text)) {
            if (!seg.expr) {
                s += seg.literal;
                continue;
            }
            QVariant v = eval(*seg.expr);
            QString part = formatValue(v, it.format);
            if (part.contains(kTotalPagesMark))
                hasTotal = true;
            s += part;
        }
        return s;
    }

    // Returns the index of an equal font, adding it if new. Fonts and metrics_ must grow together,
    // since one index is used for both.
    int fontIndex(const FontStyle& f)
    {
        for (int i = 0; i < out_->fonts.size(); ++i) {
            const FontStyle& g = out_->fonts[i];
            if (g.family == f.family && g.size == f.size && g.bold == f.bold && g.italic == f.italic
                && g.underline == f.underline)
                return i;
        }
        out_->fonts.append(f);
        metrics_.append(QFontMetricsF(layoutFont(f)));
        return int(out_->fonts.size()) - 1;
    }

    void setRange(int from, int to, int row)
    {
        from_ = from;
        to_ = to;
        row_ = row;
    }

    // Page handling ----------------------------------------------------------
    double pageHeight() const { return t_.page.height; }
    // Sums the declared heights of the page footers, the space kept free at the bottom of each
    // page of fixed height.
    double footerHeight() const
    {
        double h = 0;
        for (int i : pageFooters_)
            h += t_.bands[i].height;
        return h;
    }
    double limit() const
    {
        // No position can exceed this limit, so a growing roll never breaks.
        if (growing_)
            return std::numeric_limits<double>::max();
        return pageHeight() - t_.page.marginBottom - footerHeight();
    }

    // Closes the current page, if any, and opens the next with its headers. It is reached from
    // inside emitBand when a band doesn't fit, and calls emitBand again for the headers.
    void newPage()
    {
        if (!out_->pages.isEmpty())
            finishPage(false);
        out_->pages.append({QSizeF(t_.page.width, pageHeight()), {}});
        pageNo_ = int(out_->pages.size());
        y_ = t_.page.marginTop;
        col_ = 0;
        maxY_ = y_;
        pageRowStart_ = row_;
        // While this is set, emitBand doesn't test for space. Otherwise a header that is too tall
        // would open a page, whose header would open another, without end.
        inPageBand_ = true;
        for (int i : pageHeaders_)
            emitBand(i, false);
        for (int i : columnHeaders_)
            emitBand(i, false);
        inPageBand_ = false;
        // Columns start below the headers, so this is where y_ returns when a column is full.
        columnTop_ = y_;
    }

    void finishPage(bool last)
    {
        // The reference survives the footers below because no page is added while inPageBand_ is
        // set.
        auto& page = out_->pages.last();
        // A page can end in the middle of a section, so the caller's range is saved here and
        // restored after the footers.
        int sf = from_, st = to_, sr = row_;
        setRange(pageRowStart_, std::max(pageRowStart_, lastRow_ + 1), std::max(0, lastRow_));
        // A roll's last page ends with its content (split mode cuts only full pages).
        const bool shortRoll = growing_ || (last && t_.page.roll);
        // On a roll that ends with its content, footers follow directly under the lowest band; on
        // other pages they start at a fixed height above the bottom margin.
        double fy = shortRoll ? maxY_ : pageHeight() - t_.page.marginBottom - footerHeight();
        inPageBand_ = true;
        for (int i : pageFooters_) {
            y_ = fy;
            col_ = 0;
            emitBand(i, false);
            fy = y_;
        }
        inPageBand_ = false;
        // The page is cut to the end of its content plus the margin. A split roll may not exceed
        // its page height, while a growing one has in effect no bound.
        if (shortRoll)
            page.size.setHeight(std::min(growing_ ? 1e9 : pageHeight(), std::max(fy, maxY_) + t_.page.marginBottom));
        setRange(sf, st, sr);
        if (last) // start of next page's row range is irrelevant
            return;
        pageRowStart_ = lastRow_ + 1;
    }

    // Works out all group keys first, then emits each row with the headers and footers that open
    // or close at it. A data set without rows emits nothing.
    void runSection(const Section& s)
    {
        const Band& mb = t_.bands[s.master];
        master_ = dataSetFor(mb.dataSet);
        masterName_ = mb.dataSet.toLower();
        const int n = master_->rowCount();
        const int levels = int(s.headers.size());
        // Group keys per row and level, then the end of each group.
        QVector<QVector<QString>> keys(levels, QVector<QString>(n));
        for (int l = 0; l < levels; ++l) {
            const Band& hb = t_.bands[s.headers[l]];
            ExprPtr e = expression(hb.condition.trimmed(), QStringLiteral("condition"));
            for (int r = 0; r < n; ++r) {
                row_ = r;
                // Keys are compared as text in the default format, so null and an empty string
                // fall into the same group.
                keys[l][r] = formatValue(eval(*e), QString());
            }
        }
        // A change on an outer level also starts the inner ones. With city and client as levels,
        // moving from (A, 2) to (B, 2) opens a new client group although the client key is
        // unchanged.
        auto startsGroup = [&](int l, int r) {
            if (r == 0)
                return true;
            for (int k = 0; k <= l; ++k)
                if (keys[k][r] != keys[k][r - 1])
                    return true;
            return false;
        };
        QVector<int> groupStart(levels, 0);
        for (int r = 0; r < n; ++r) {
            for (int l = 0; l < levels; ++l) {
                if (!startsGroup(l, r))
                    continue;
                int end = r + 1;
                while (end < n && !startsGroup(l, end))
                    ++end;
                groupStart[l] = r;
                // The header's range spans its whole group, found by looking ahead, so a total in
                // a header covers rows not yet printed.
                setRange(r, end, r);
                emitBand(s.headers[l], true);
            }
            // The range runs from the first row to this one, which makes an aggregate in the
            // master band a running total.
            setRange(0, r + 1, r);
            lastRow_ = r;
            emitBand(s.master, true);
            // Footers close from the innermost level outwards, the reverse of the headers. A level
            // closes at the last row or when the next row starts a group on it.
            for (int l = levels - 1; l >= 0; --l) {
                if (r + 1 < n && !startsGroup(l, r + 1))
                    continue;
                if (s.footers[l] >= 0) {
                    setRange(groupStart[l], r + 1, r);
                    emitBand(s.footers[l], true);
                }
            }
        }
    }

    // Evaluates the band's items, grows it, breaks the page or column when it
    // does not fit and places it.
    void emitBand(int index, bool flowing)
    {
        const Band& b = t_.bands[index];
        // An invisible band takes no space and its items are not evaluated.
        if (!visible(b.visible))
            return;
        QVector<Prim> prims;
        prims.reserve(b.items.size());
        double height = b.height;
        // Stretching text: measured height, growth pushes items below.
        struct Growth {
            double bottom;
            double grow;
        };
        QVector<Growth> growths;
        for (const Item& it : b.items) {
            if (!visible(it.visible)) {
                prims.append(Prim()); // placeholder keeps indexes aligned
                prims.last().kind = Prim::Text;
                prims.last().flags = -1;
                continue;
            }
            Prim p;
            p.r = it.rect;
            p.color = it.color;
            p.fill = it.fill;
            p.lineWidth = float(it.lineWidth);
            switch (it.kind) {
            case ItemKind::Text: {
                p.kind = Prim::Text;
                bool total = false;
                p.text = evalText(it, total);
                p.totalPages = total;
                p.font = fontIndex(it.font);
                // The same flags are used for measuring here and for painting later, so the text
                // wraps alike in both.
                p.flags = int(it.align) | (it.wrap ? Qt::TextWordWrap : 0);
                // Each letter sets one side, so "lt" gives 1 + 2 = 3 and "a" gives all four, 15.
                // Case is ignored, and other characters have no effect.
                for (QChar c : it.frame.toLower()) {
                    if (c == u'l')
                        p.frame |= 1;
                    if (c == u't')
                        p.frame |= 2;
                    if (c == u'r')
                        p.frame |= 4;
                    if (c == u'b')
                        p.frame |= 8;
                    if (c == u'a')
                        p.frame = 15;
                }
                if (it.stretch && !p.text.isEmpty()) {
                    const QFontMetricsF& fm = metrics_[p.font];
                    double wpx = it.rect.width() * kLayoutPxPerMm;
                    // The text is measured in layout units at the item's width with practically
                    // unlimited height, and the result is converted back to mm.
                    QRectF br = fm.boundingRect(QRectF(0, 0, wpx, 1e7), p.flags, p.text);
                    double hmm = br.height() / kLayoutPxPerMm + 0.3;
                    // Stretching only enlarges: text that fits keeps the designed height.
                    if (hmm > it.rect.height()) {
                        growths.append({it.rect.bottom(), hmm - it.rect.height()});
                        p.r.setHeight(hmm);
                    }
                }
                break;
            }
            case ItemKind::Line:
                p.kind = Prim::Line;
                break;
            case ItemKind::Rect:
                p.kind = Prim::Rect;
                break;
            case ItemKind::Image:
                p.kind = Prim::Image;
                // Without an image, ref stays -1 and the painter draws nothing for the item.
                if (!it.image.isNull()) {
                    out_->images.append(it.image);
                    p.ref = int(out_->images.size()) - 1;
                }
                break;
            case ItemKind::Barcode: {
                p.kind = Prim::Barcode;
                bool total = false;
                QString data = evalText(it, total).trimmed();
                // The barcode is encoded now, so painting needs only the finished shape. Its data
                // is trimmed first, since blanks at the ends would otherwise be encoded too.
                out_->barcodes.append(encodeBarcode(it.barcodeType, data, it.showText));
                p.ref = int(out_->barcodes.size()) - 1;
                p.text = data;
                break;
            }
            }
            prims.append(p);
        }
        if (!growths.isEmpty()) {
            for (int i = 0; i < prims.size(); ++i) {
                const Item& it = b.items[i];
                double shift = 0;
                for (const Growth& g : growths)
                    if (it.rect.top() >= g.bottom - 0.01)
                        shift = std::max(shift, g.grow);
                prims[i].r.translate(0, shift);
                // The band extends to its lowest item but doesn't shrink below the designed
                // height.
                height = std::max(height, prims[i].r.bottom());
            }
        }
        // Placement.
        if (!inPageBand_ && y_ + height > limit() + 1e-6) {
            // At the top of a column there is no more room to gain. A band taller than the page is
            // placed there anyway, as moving on would only leave an empty column or page behind.
            bool atTop = std::fabs(y_ - columnTop_) < 1e-6;
            if (!atTop) {
                if (flowing && col_ + 1 < t_.page.columns) {
                    ++col_;
                    y_ = columnTop_;
                } else {
                    newPage();
                }
            }
        }
        // Only flowing bands follow the columns. With a left margin of 10, columns of 90 and a gap
        // of 10, the second column starts at 110 mm.
        double x0 = t_.page.marginLeft + (flowing ? col_ * (colW_ + t_.page.columnGap) : 0);
        if (!flowing && !inPageBand_ && t_.page.columns > 1 && col_ > 0) {
            y_ = maxY_; // a full-width band goes below every column
            col_ = 0;
        }
        // The page must be looked up after the placement step, because newPage may have added one
        // and moved the others in memory.
        auto& page = out_->pages.last();
        for (Prim& p : prims) {
            // Drops the placeholders of invisible items, recognised by the flags value of -1.
            if (p.flags == -1 && p.kind == Prim::Text)
                continue;
            // Item positions are relative to the band until here and relative to the page from
            // here on.
            p.r.translate(x0, y_);
            page.prims.append(std::move(p));
        }
        y_ += height;
        // Holds the lowest point reached in any column of the page, which y_ alone doesn't tell
        // once a new column has begun.
        maxY_ = std::max(maxY_, y_);
        if (!flowing && !inPageBand_)
            columnTop_ = y_; // columns continue below a full-width band
    }

    Report::Impl& rep_;
    const Template& t_;
    bool split_;
    QSharedPointer<PreparedReport::Data> out_;
    QHash<QString, QString> templateVars_;
    QHash<QString, ExprPtr> exprCache_;
    QHash<QString, std::vector<TextSegment>> textCache_;
    // Runs parallel to the fonts of out_, entry by entry.
    QVector<QFontMetricsF> metrics_;
    QVector<int> pageHeaders_, columnHeaders_, pageFooters_;
    // Points into the report's data sets and is null until the first section is known, or
    // throughout for a report without master bands.
    const ReportData* master_ = nullptr;
    QString masterName_;
    // Rows count from zero and to_ is exclusive. lastRow_ stays at -1 until a master row is
    // reached.
    int row_ = 0, from_ = 0, to_ = 0, lastRow_ = -1;
    int pageNo_ = 0, pageRowStart_ = 0, depth_ = 0, col_ = 0;
    // All of these are in mm, with y_ measured from the top of the page.
    double y_ = 0, maxY_ = 0, columnTop_ = 0, contentW_ = 0, colW_ = 0;
    bool growing_ = false, inPageBand_ = false;
};

} // namespace

PreparedReport Report::prepare()
{
    if (!d->tpl)
        throw ReportError(QStringLiteral("Nenhum modelo de relatório carregado"));
    // The report's current data sets and variables are read now, so later changes to them need
    // another prepare() to show up.
    Layout layout(*d, *d->tpl, printMode() == PrintMode::Split);
    return PreparedReport(layout.run());
}

} // namespace mercalo::print
