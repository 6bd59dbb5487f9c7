/*
 * Turns report template XML into a Template and back. Reading walks the document once with a
 * stream reader, going from report to page, variables and bands and then to the items of a band,
 * and the first problem throws a ReportError, so a caller gets a complete Template or none. The
 * helper methods share one stream position, so attributes are taken before the content of an
 * element is consumed, and an element must be read to its end tag before the next is looked for.
 * Writing leaves out many values that equal the reader's defaults, so a default changed on one
 * side must change on the other.
 */
#include "print/report.h"
#include "print/template.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace mercalo::print {

namespace {

// One row per band kind, searched by name when reading and by kind when writing, so both
// directions use the same spelling. A new BandKind needs a row here: without it the type is
// refused on reading and bandKindName() gives an empty string.
struct Kinds {
    const char* name;
    BandKind kind;
};
const Kinds bandKinds[] = {
    {"title", BandKind::Title},
    {"page-header", BandKind::PageHeader},
    {"column-header", BandKind::ColumnHeader},
    {"group-header", BandKind::GroupHeader},
    {"master-data", BandKind::MasterData},
    {"group-footer", BandKind::GroupFooter},
    {"summary", BandKind::Summary},
    {"page-footer", BandKind::PageFooter},
};

// Single-use parser: construct it, call read() once and drop it. Its helpers work on the element
// the stream reader currently stands on, so they make sense only while read() is running.
class Reader {
public:
    Reader(const QByteArray& xml, const QString& origin) : xml_(xml), origin_(origin) {}

    // Drives the parse from the prolog to the end of the document. readReport() consumes
    // everything up to the closing report tag, so a start element seen by this loop is a root
    // element, not a nested one.
    Template read()
    {
        Template t;
        t.fileName = origin_;
        QXmlStreamReader r(xml_);
        // Points at a local variable, which is why the helpers must not be called after read() has
        // returned.
        r_ = &r;
        bool root = false;
        while (!r.atEnd()) {
            auto tok = r.readNext();
            // A DTD can stand only before the root element, so refusing it here ends the parse
            // before any element could use an entity it declares.
            if (tok == QXmlStreamReader::DTD)
                fail(QStringLiteral("declarações DTD não são aceitas"));
            if (tok == QXmlStreamReader::EntityReference)
                fail(QStringLiteral("entidades externas não são aceitas"));
            if (tok != QXmlStreamReader::StartElement)
                continue;
            if (r.name() != QStringLiteral("report"))
                fail(QStringLiteral("o elemento raiz deve ser <report>, encontrado <%1>").arg(r.name()));
            root = true;
            // Taken before readReport(), which moves the stream on and so loses the attributes of
            // the root element.
            t.title = r.attributes().value(QStringLiteral("title")).toString();
            readReport(t);
        }
        // atEnd() is also true after a syntax error, so leaving the loop does not by itself mean
        // the document was read to its end.
        if (r.hasError())
            fail(r.errorString());
        if (!root)
            fail(QStringLiteral("arquivo vazio ou sem <report>"));
        return t;
    }

private:
    // Throws with the origin and, once the stream reader exists, its current line number. That
    // line is where reading has got to, which for an element spread over several lines can be
    // later than the attribute at fault.
    [[noreturn]] void fail(const QString& what) const
    {
        QString at = r_ ? QStringLiteral(" (linha %1)").arg(r_->lineNumber()) : QString();
        // The three-argument arg() fills all places in one pass, so a file name or message that
        // itself contains "%1" is not substituted again.
        throw ReportError(QStringLiteral("Modelo de relatório inválido %1%2: %3").arg(origin_, at, what));
    }

    // Reads a numeric attribute of the current element; a missing or empty one gives `def`. A
    // decimal comma is accepted: "12,5" becomes "12.5" and gives 12.5. A thousands separator is
    // not: "1.234,5" becomes "1.234.5", which does not convert and fails. Limits narrower than
    // -10000 to 100000 are left to the caller.
    double num(const QString& attr, double def)
    {
        auto v = r_->attributes().value(attr);
        if (v.isEmpty())
            return def;
        bool ok = false;
        double d = v.toString().replace(u',', u'.').toDouble(&ok);
        if (!ok || d < -10000 || d > 100000)
            fail(QStringLiteral("valor inválido em %1=\"%2\"").arg(attr, v.toString()));
        return d;
    }
    // Reads a yes/no attribute in any letter case; missing or empty gives `def`. Another word is
    // an error and not false, so a typing mistake in a template shows up on loading.
    bool flag(const QString& attr, bool def)
    {
        auto v = r_->attributes().value(attr).toString().toLower();
        if (v.isEmpty())
            return def;
        if (v == QStringLiteral("true") || v == QStringLiteral("1") || v == QStringLiteral("yes"))
            return true;
        if (v == QStringLiteral("false") || v == QStringLiteral("0") || v == QStringLiteral("no"))
            return false;
        fail(QStringLiteral("valor inválido em %1=\"%2\"").arg(attr, v));
    }
    // A missing attribute and an empty one both come back as an empty string, so the callers
    // cannot tell them apart and treat both as not given.
    QString text(const QString& attr) { return r_->attributes().value(attr).toString(); }

    // Reads the children of the root in any order. Each branch has to leave the stream on the end
    // tag of its element; otherwise the next readNextStartElement() would step into that element's
    // children or stop at its end tag as if the report were over.
    void readReport(Template& t)
    {
        while (r_->readNextStartElement()) {
            auto n = r_->name();
            if (n == QStringLiteral("page")) {
                readPage(t.page);
                // readPage() looks only at attributes, so the stream is still on the start tag and
                // has to be moved to the end tag here.
                r_->skipCurrentElement();
            } else if (n == QStringLiteral("variable")) {
                QString name = text(QStringLiteral("name"));
                if (name.isEmpty())
                    fail(QStringLiteral("<variable> sem name"));
                t.variables.append({name, text(QStringLiteral("value"))});
                r_->skipCurrentElement();
            } else if (n == QStringLiteral("band")) {
                t.bands.append(readBand());
            } else {
                fail(QStringLiteral("elemento desconhecido <%1>").arg(n));
            }
        }
        // readNextStartElement() returns false both at the closing tag and on a syntax error; this
        // tells the two apart. It also catches errors that ended the item loop in readBand().
        if (r_->hasError())
            fail(r_->errorString());
    }

    // Later settings refine earlier ones: a named size, then explicit width and height, then
    // orientation, and the general margin before the single sides. The checks that compare sizes
    // come last because they need the final values.
    void readPage(PageSpec& p)
    {
        QString size = text(QStringLiteral("size")).toUpper();
        if (size == QStringLiteral("A4")) {
            p.width = 210;
            p.height = 297;
        } else if (size == QStringLiteral("A5")) {
            p.width = 148;
            p.height = 210;
        } else if (size == QStringLiteral("LETTER")) {
            p.width = 215.9;
            p.height = 279.4;
        } else if (!size.isEmpty()) {
            fail(QStringLiteral("tamanho de página desconhecido \"%1\"").arg(size));
        }
        // The size set so far is the default, so size="A4" with height="100" gives 210 x 100 mm.
        p.width = num(QStringLiteral("width"), p.width);
        p.height = num(QStringLiteral("height"), p.height);
        QString o = text(QStringLiteral("orientation"));
        p.landscape = o == QStringLiteral("landscape");
        if (!o.isEmpty() && !p.landscape && o != QStringLiteral("portrait"))
            fail(QStringLiteral("orientação desconhecida \"%1\"").arg(o));
        // Swaps only a page that is still upright. A4 landscape becomes 297 x 210, and a saved
        // template that already says width 297 and height 210 with landscape is left as it is, so
        // saving and loading again does not turn the page.
        if (p.landscape && p.width < p.height)
            std::swap(p.width, p.height);
        // -1 stands for "not given", so 0 remains usable as a real margin. With margin="5" and
        // margin-left="12" the left side is 12 and the other three are 5.
        double m = num(QStringLiteral("margin"), -1);
        if (m >= 0)
            p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = m;
        p.marginLeft = num(QStringLiteral("margin-left"), p.marginLeft);
        p.marginRight = num(QStringLiteral("margin-right"), p.marginRight);
        p.marginTop = num(QStringLiteral("margin-top"), p.marginTop);
        p.marginBottom = num(QStringLiteral("margin-bottom"), p.marginBottom);
        p.roll = flag(QStringLiteral("roll"), false);
        // The fraction is cut off before the range check below: "2.7" gives 2 columns, while "0.9"
        // gives 0 and is refused.
        p.columns = int(num(QStringLiteral("columns"), 1));
        p.columnWidth = num(QStringLiteral("column-width"), 0);
        p.columnGap = num(QStringLiteral("column-gap"), 0);
        QString mode = text(QStringLiteral("print-mode"));
        p.splitMode = mode == QStringLiteral("split");
        if (!mode.isEmpty() && !p.splitMode && mode != QStringLiteral("default"))
            fail(QStringLiteral("print-mode desconhecido \"%1\"").arg(mode));
        p.showPrintDialog = flag(QStringLiteral("show-print-dialog"), false);
        if (p.width < 10 || p.height < 10)
            fail(QStringLiteral("página menor que 10 mm"));
        if (p.columns < 1 || p.columns > 20)
            fail(QStringLiteral("número de colunas inválido"));
        // Equality is refused too, so some width and height are left for content: on a 210 mm
        // page, side margins of 105 and 105 fail.
        if (p.marginLeft + p.marginRight >= p.width || p.marginTop + p.marginBottom >= p.height)
            fail(QStringLiteral("margens maiores que a página"));
    }

    // Reads the band's attributes first and its items afterwards, since moving to the first item
    // discards the band's start tag. Items keep their order in the file.
    Band readBand()
    {
        Band b;
        QString type = text(QStringLiteral("type"));
        bool known = false;
        for (const auto& k : bandKinds)
            if (type == QLatin1String(k.name)) {
                b.kind = k.kind;
                known = true;
            }
        if (!known)
            fail(QStringLiteral("tipo de banda desconhecido \"%1\"").arg(type));
        b.name = text(QStringLiteral("name"));
        b.height = num(QStringLiteral("height"), 5);
        if (b.height < 0 || b.height > 2000)
            fail(QStringLiteral("altura de banda inválida"));
        b.dataSet = text(QStringLiteral("dataset"));
        b.condition = text(QStringLiteral("condition"));
        b.group = text(QStringLiteral("group"));
        b.visible = text(QStringLiteral("visible"));
        b.stretch = flag(QStringLiteral("stretch"), false);
        b.keepTogether = flag(QStringLiteral("keep-together"), true);
        // A master-data band names the data set it runs over and a group header the expression
        // that starts a group; without these the template is refused on loading instead of failing
        // at layout.
        if (b.kind == BandKind::MasterData && b.dataSet.isEmpty())
            fail(QStringLiteral("banda master-data sem dataset"));
        if (b.kind == BandKind::GroupHeader && b.condition.isEmpty())
            fail(QStringLiteral("banda group-header sem condition"));
        // A syntax error ends this loop as well; the band is then returned and readReport() raises
        // the error.
        while (r_->readNextStartElement())
            b.items.append(readItem());
        return b;
    }

    // Reads one item and leaves the stream on its end tag. The common attributes are parsed for
    // all kinds, so a bad value such as an unknown align fails even on a line or an image.
    Item readItem()
    {
        Item it;
        auto n = r_->name();
        if (n == QStringLiteral("text"))
            it.kind = ItemKind::Text;
        else if (n == QStringLiteral("line"))
            it.kind = ItemKind::Line;
        else if (n == QStringLiteral("rect"))
            it.kind = ItemKind::Rect;
        else if (n == QStringLiteral("image"))
            it.kind = ItemKind::Image;
        else if (n == QStringLiteral("barcode"))
            it.kind = ItemKind::Barcode;
        else
            fail(QStringLiteral("item desconhecido <%1>").arg(n));
        it.name = text(QStringLiteral("name"));
        if (it.kind == ItemKind::Line) {
            // The end points are kept in the order given, so width or height may be negative:
            // x1=50 and x2=10 give a width of -40, and right() still returns 10. Normalizing the
            // rectangle would change the direction of a slanted line.
            it.rect = QRectF(QPointF(num(QStringLiteral("x1"), 0), num(QStringLiteral("y1"), 0)),
                             QPointF(num(QStringLiteral("x2"), 0), num(QStringLiteral("y2"), 0)));
        } else {
            it.rect = QRectF(num(QStringLiteral("x"), 0), num(QStringLiteral("y"), 0), num(QStringLiteral("w"), 10),
                             num(QStringLiteral("h"), 5));
            // Unlike a line, these kinds have a real size, so a negative one is an error; zero is
            // allowed.
            if (it.rect.width() < 0 || it.rect.height() < 0)
                fail(QStringLiteral("largura ou altura negativa"));
        }
        it.format = text(QStringLiteral("format"));
        QString fam = text(QStringLiteral("font"));
        if (!fam.isEmpty())
            it.font.family = fam;
        // The default comes from FontStyle, the same place writeTemplate() compares with when it
        // decides whether to write the attribute.
        it.font.size = num(QStringLiteral("font-size"), it.font.size);
        if (it.font.size <= 0 || it.font.size > 200)
            fail(QStringLiteral("tamanho de fonte inválido"));
        it.font.bold = flag(QStringLiteral("bold"), false);
        it.font.italic = flag(QStringLiteral("italic"), false);
        it.font.underline = flag(QStringLiteral("underline"), false);
        Qt::Alignment h = Qt::AlignLeft, v = Qt::AlignTop;
        QString a = text(QStringLiteral("align"));
        if (a == QStringLiteral("center"))
            h = Qt::AlignHCenter;
        else if (a == QStringLiteral("right"))
            h = Qt::AlignRight;
        else if (a == QStringLiteral("justify"))
            h = Qt::AlignJustify;
        else if (!a.isEmpty() && a != QStringLiteral("left"))
            fail(QStringLiteral("alinhamento desconhecido \"%1\"").arg(a));
        QString va = text(QStringLiteral("valign"));
        if (va == QStringLiteral("center"))
            v = Qt::AlignVCenter;
        else if (va == QStringLiteral("bottom"))
            v = Qt::AlignBottom;
        else if (!va.isEmpty() && va != QStringLiteral("top"))
            fail(QStringLiteral("alinhamento vertical desconhecido \"%1\"").arg(va));
        it.align = h | v;
        it.wrap = flag(QStringLiteral("wrap"), true);
        it.stretch = flag(QStringLiteral("stretch"), false);
        it.visible = text(QStringLiteral("visible"));
        it.frame = text(QStringLiteral("frame"));
        it.lineWidth = num(QStringLiteral("line-width"), it.lineWidth);
        QString col = text(QStringLiteral("color"));
        if (!col.isEmpty()) {
            it.color = QColor::fromString(col);
            if (!it.color.isValid())
                fail(QStringLiteral("cor inválida \"%1\"").arg(col));
        }
        QString fill = text(QStringLiteral("fill"));
        // When the attribute is absent the colour stays invalid, which is how an item says it has
        // no fill.
        if (!fill.isEmpty()) {
            it.fill = QColor::fromString(fill);
            if (!it.fill.isValid())
                fail(QStringLiteral("cor inválida \"%1\"").arg(fill));
        }
        if (it.kind == ItemKind::Barcode) {
            // Lower-cased before the check, so "QR" is accepted and stored as "qr"; the rest of
            // the code sees only the three lower-case names.
            it.barcodeType = text(QStringLiteral("type")).toLower();
            if (it.barcodeType != QStringLiteral("code128") && it.barcodeType != QStringLiteral("ean13")
                && it.barcodeType != QStringLiteral("qr"))
                fail(QStringLiteral("tipo de código de barras desconhecido \"%1\"").arg(it.barcodeType));
            it.showText = flag(QStringLiteral("show-text"), true);
        }
        // Has to be fetched before readElementText() below, which moves to the end tag, where the
        // attributes are no longer available.
        QString src = it.kind == ItemKind::Image ? text(QStringLiteral("src")) : QString();
        if (it.kind == ItemKind::Line || it.kind == ItemKind::Rect) {
            r_->skipCurrentElement();
        } else {
            // Text, barcode and image items may hold only character data; a nested element sets a
            // reader error, which is raised just below.
            it.text = r_->readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (r_->hasError())
                fail(r_->errorString());
        }
        if (it.kind == ItemKind::Image) {
            if (!src.isEmpty()) {
                // Relative paths start from the template's folder, and an absolute src is used
                // unchanged. When the origin is a plain label such as "<memória>", the base works
                // out as the current directory.
                QString base = QFileInfo(origin_).absolutePath();
                QString path = QDir(base).filePath(src);
                if (!it.image.load(path))
                    fail(QStringLiteral("imagem não encontrada ou inválida \"%1\"").arg(src));
                // src wins over inline content: the text read above is replaced by the file name,
                // which writeTemplate() later saves as src.
                it.text = src;
            } else if (!it.text.trimmed().isEmpty()) {
                // Keeps the encoded form so that saving writes the same data without encoding the
                // image again. Clearing the text keeps the two sources apart: after reading, an
                // image has either a file name in `text` or data in `imageData`. With neither, it
                // stays a null image and is no error.
                it.imageData = it.text.trimmed();
                it.text.clear();
                if (!it.image.loadFromData(QByteArray::fromBase64(it.imageData.toLatin1())))
                    fail(QStringLiteral("imagem embutida inválida"));
            }
        }
        return it;
    }

    // A reference, not a copy: the caller's bytes must outlive the Reader.
    const QByteArray& xml_;
    QString origin_;
    QXmlStreamReader* r_ = nullptr;
};

// Number text for attributes, with up to 8 significant digits, no trailing zeros and a decimal
// point whatever the locale: 210.0 gives "210" and 0.2 gives "0.2". num() reads this form back.
QString mm(double v)
{
    return QString::number(v, 'g', 8);
}

} // namespace

QString bandKindName(BandKind k)
{
    for (const auto& b : bandKinds)
        if (b.kind == k)
            return QLatin1String(b.name);
    return {};
}

// These names are also the element names that readItem() compares with, but the two lists are
// separate, so a new ItemKind needs both a case here and a branch there.
QString itemKindName(ItemKind k)
{
    switch (k) {
    case ItemKind::Text:
        return QStringLiteral("text");
    case ItemKind::Line:
        return QStringLiteral("line");
    case ItemKind::Rect:
        return QStringLiteral("rect");
    case ItemKind::Image:
        return QStringLiteral("image");
    case ItemKind::Barcode:
        return QStringLiteral("barcode");
    }
    return {};
}

Template parseTemplate(const QByteArray& xml, const QString& origin)
{
    // The temporary Reader lives until the end of this statement, as does the `xml` it refers to.
    return Reader(xml, origin).read();
}

// The path is passed on as the origin, so it appears in parse errors, becomes Template::fileName
// and gives the folder for relative images.
Template readTemplateFile(const QString& path)
{
    QFile f(path);
    if (!f.exists())
        throw ReportError(QStringLiteral("Modelo de relatório não encontrado: %1").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(
            QStringLiteral("Não foi possível abrir o modelo de relatório %1: %2").arg(path, f.errorString()));
    // Checked before readAll() so that an oversized file is not loaded into memory. The limit is
    // 33554432 bytes, and a file of exactly that size is still read.
    if (f.size() > 32 * 1024 * 1024)
        throw ReportError(QStringLiteral("Modelo de relatório inválido %1: arquivo grande demais").arg(path));
    return parseTemplate(f.readAll(), path);
}

// Builds the XML in memory. An attribute can be added only while its start tag is still open, so
// within an element the attributes come first, then text or children.
QByteArray writeTemplate(const Template& t)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("report"));
    if (!t.title.isEmpty())
        w.writeAttribute(QStringLiteral("title"), t.title);
    const PageSpec& p = t.page;
    w.writeStartElement(QStringLiteral("page"));
    // Saves the final measurements, not a size name, so a template read with size="A5" is written
    // with width="148" and height="210".
    w.writeAttribute(QStringLiteral("width"), mm(p.width));
    w.writeAttribute(QStringLiteral("height"), mm(p.height));
    if (p.landscape)
        w.writeAttribute(QStringLiteral("orientation"), QStringLiteral("landscape"));
    w.writeAttribute(QStringLiteral("margin-left"), mm(p.marginLeft));
    w.writeAttribute(QStringLiteral("margin-right"), mm(p.marginRight));
    w.writeAttribute(QStringLiteral("margin-top"), mm(p.marginTop));
    w.writeAttribute(QStringLiteral("margin-bottom"), mm(p.marginBottom));
    if (p.roll)
        w.writeAttribute(QStringLiteral("roll"), QStringLiteral("true"));
    if (p.columns != 1)
        w.writeAttribute(QStringLiteral("columns"), QString::number(p.columns));
    // 0 means the width is derived from the content width, which is also what the reader assumes
    // when the attribute is missing.
    if (p.columnWidth > 0)
        w.writeAttribute(QStringLiteral("column-width"), mm(p.columnWidth));
    if (p.columnGap > 0)
        w.writeAttribute(QStringLiteral("column-gap"), mm(p.columnGap));
    if (p.splitMode)
        w.writeAttribute(QStringLiteral("print-mode"), QStringLiteral("split"));
    if (p.showPrintDialog)
        w.writeAttribute(QStringLiteral("show-print-dialog"), QStringLiteral("true"));
    w.writeEndElement();
    for (const auto& v : t.variables) {
        w.writeStartElement(QStringLiteral("variable"));
        w.writeAttribute(QStringLiteral("name"), v.first);
        w.writeAttribute(QStringLiteral("value"), v.second);
        w.writeEndElement();
    }
    for (const Band& b : t.bands) {
        w.writeStartElement(QStringLiteral("band"));
        w.writeAttribute(QStringLiteral("type"), bandKindName(b.kind));
        if (!b.name.isEmpty())
            w.writeAttribute(QStringLiteral("name"), b.name);
        w.writeAttribute(QStringLiteral("height"), mm(b.height));
        if (!b.dataSet.isEmpty())
            w.writeAttribute(QStringLiteral("dataset"), b.dataSet);
        if (!b.condition.isEmpty())
            w.writeAttribute(QStringLiteral("condition"), b.condition);
        if (!b.group.isEmpty())
            w.writeAttribute(QStringLiteral("group"), b.group);
        if (!b.visible.isEmpty())
            w.writeAttribute(QStringLiteral("visible"), b.visible);
        if (b.stretch)
            w.writeAttribute(QStringLiteral("stretch"), QStringLiteral("true"));
        // True is the reader's default here, so the opposite value is the one that has to be
        // written.
        if (!b.keepTogether)
            w.writeAttribute(QStringLiteral("keep-together"), QStringLiteral("false"));
        for (const Item& it : b.items) {
            w.writeStartElement(itemKindName(it.kind));
            if (!it.name.isEmpty())
                w.writeAttribute(QStringLiteral("name"), it.name);
            if (it.kind == ItemKind::Line) {
                w.writeAttribute(QStringLiteral("x1"), mm(it.rect.left()));
                w.writeAttribute(QStringLiteral("y1"), mm(it.rect.top()));
                w.writeAttribute(QStringLiteral("x2"), mm(it.rect.right()));
                w.writeAttribute(QStringLiteral("y2"), mm(it.rect.bottom()));
            } else {
                w.writeAttribute(QStringLiteral("x"), mm(it.rect.x()));
                w.writeAttribute(QStringLiteral("y"), mm(it.rect.y()));
                w.writeAttribute(QStringLiteral("w"), mm(it.rect.width()));
                w.writeAttribute(QStringLiteral("h"), mm(it.rect.height()));
            }
            if (it.kind == ItemKind::Barcode) {
                w.writeAttribute(QStringLiteral("type"), it.barcodeType);
                if (!it.showText)
                    w.writeAttribute(QStringLiteral("show-text"), QStringLiteral("false"));
            }
            if (it.kind == ItemKind::Text) {
                // A default-constructed style supplies the values to compare with, so changing
                // FontStyle changes both what is left out here and what the reader fills in.
                FontStyle def;
                if (it.font.family != def.family)
                    w.writeAttribute(QStringLiteral("font"), it.font.family);
                if (it.font.size != def.size)
                    w.writeAttribute(QStringLiteral("font-size"), mm(it.font.size));
                if (it.font.bold)
                    w.writeAttribute(QStringLiteral("bold"), QStringLiteral("true"));
                if (it.font.italic)
                    w.writeAttribute(QStringLiteral("italic"), QStringLiteral("true"));
                if (it.font.underline)
                    w.writeAttribute(QStringLiteral("underline"), QStringLiteral("true"));
                // Alignment is a set of bits, so the horizontal and vertical parts are tested
                // separately. Left and top are not written because the reader assumes them.
                if (it.align & Qt::AlignHCenter)
                    w.writeAttribute(QStringLiteral("align"), QStringLiteral("center"));
                else if (it.align & Qt::AlignRight)
                    w.writeAttribute(QStringLiteral("align"), QStringLiteral("right"));
                else if (it.align & Qt::AlignJustify)
                    w.writeAttribute(QStringLiteral("align"), QStringLiteral("justify"));
                if (it.align & Qt::AlignVCenter)
                    w.writeAttribute(QStringLiteral("valign"), QStringLiteral("center"));
                else if (it.align & Qt::AlignBottom)
                    w.writeAttribute(QStringLiteral("valign"), QStringLiteral("bottom"));
                if (!it.wrap)
                    w.writeAttribute(QStringLiteral("wrap"), QStringLiteral("false"));
                if (it.stretch)
                    w.writeAttribute(QStringLiteral("stretch"), QStringLiteral("true"));
                if (!it.format.isEmpty())
                    w.writeAttribute(QStringLiteral("format"), it.format);
            }
            if (!it.visible.isEmpty())
                w.writeAttribute(QStringLiteral("visible"), it.visible);
            if (!it.frame.isEmpty())
                w.writeAttribute(QStringLiteral("frame"), it.frame);
            if (it.lineWidth != Item().lineWidth)
                w.writeAttribute(QStringLiteral("line-width"), mm(it.lineWidth));
            if (it.color != QColor(Qt::black))
                w.writeAttribute(QStringLiteral("color"), it.color.name());
            if (it.fill.isValid())
                w.writeAttribute(QStringLiteral("fill"), it.fill.name());
            if (it.kind == ItemKind::Image) {
                // Inline data goes first, so if an item has both, the file name is not written.
                // The src attribute still fits here because no characters have been written and
                // the start tag is open.
                if (!it.imageData.isEmpty())
                    w.writeCharacters(it.imageData);
                else if (!it.text.isEmpty())
                    w.writeAttribute(QStringLiteral("src"), it.text);
            } else if (it.kind != ItemKind::Line && it.kind != ItemKind::Rect) {
                // Reached by text and barcode items; the writer escapes characters such as < and
                // &, so expressions can contain them.
                w.writeCharacters(it.text);
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed save
// leaves the previous template in place.
void writeTemplateFile(const Template& t, const QString& path)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw ReportError(
            QStringLiteral("Não foi possível gravar o modelo de relatório %1: %2").arg(path, f.errorString()));
    // The result is not tested here because QSaveFile remembers a write error and makes commit()
    // return false.
    f.write(writeTemplate(t));
    if (!f.commit())
        throw ReportError(
            QStringLiteral("Não foi possível gravar o modelo de relatório %1: %2").arg(path, f.errorString()));
}

} // namespace mercalo::print
