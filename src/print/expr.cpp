/*
 * Turns template text into expression trees and computes their values. parseText() cuts a text
 * into literal and bracketed parts and hands each bracketed part to parseExpr(), which runs the
 * parser and returns a tree of nodes. ExprScope::eval() walks that tree and asks the scope's
 * name() and aggregate() for data, so the tree holds no row values and can be evaluated again for
 * another row. Syntax errors are thrown while parsing, but an unknown function or a missing
 * argument shows up only in evaluation. Operands are loosely typed, and the helpers num(), str(),
 * compare() and truthy() set the conversion rules.
 */
#include "print/expr.h"

#include "print/report.h"

#include <QDateTime>
#include <cmath>

namespace mercalo::print {

// One node of a parsed expression, handed out only as a pointer to const once make() has wrapped
// it. The parser gives a Unary node one argument and a Binary node two, and eval() indexes them
// without checking, so new code that builds nodes must keep those counts.
struct ExprNode {
    enum Kind { Literal, Name, Unary, Binary, Call } kind = Literal;
    QVariant value;  // Literal
    QString dataSet; // Name
    QString field;   // Name; Call: function name (upper case); Unary/Binary: operator
    std::vector<ExprPtr> args;
};

namespace {

// Recursive-descent parser with one method per precedence level, from loosest to tightest: or,
// and, comparison, + and -, * and /, unary, primary. Each level reads its operands through the
// next tighter one, so "a > 0 and b + 2 * c < 9" groups as (a > 0) and ((b + (2 * c)) < 9) without
// brackets. pos_ is the next unread character.
class Parser {
public:
    Parser(const QString& s, const QString& where) : s_(s), where_(where) {}

    ExprPtr parseAll()
    {
        auto e = parseOr();
        skipWs();
        // parseOr() stops quietly at the first thing it can't use, so leftovers must be rejected
        // here: "1 2" parses as 1 and fails on "2".
        if (pos_ < s_.size())
            fail(QStringLiteral("texto inesperado \"%1\"").arg(s_.mid(pos_)));
        return e;
    }

private:
    [[noreturn]] void fail(const QString& what) const
    {
        throw ReportError(QStringLiteral("%1: expressão inválida [%2]: %3").arg(where_, s_, what));
    }
    void skipWs()
    {
        while (pos_ < s_.size() && s_[pos_].isSpace())
            ++pos_;
    }
    // Skips blanks but does not consume the token; the caller moves pos_ past it.
    bool peek(const QString& tok)
    {
        skipWs();
        return s_.mid(pos_, tok.size()).compare(tok, Qt::CaseInsensitive) == 0;
    }
    static bool identChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'#'; }
    // Matches a whole word only, so a name such as "order" is not taken for "or" followed by
    // "der".
    bool peekWord(const QString& w)
    {
        skipWs();
        if (s_.mid(pos_, w.size()).compare(w, Qt::CaseInsensitive) != 0)
            return false;
        int end = pos_ + w.size();
        return end >= s_.size() || !identChar(s_[end]);
    }
    static ExprPtr make(ExprNode n) { return std::make_shared<const ExprNode>(std::move(n)); }
    ExprPtr binary(const QString& op, ExprPtr a, ExprPtr b)
    {
        ExprNode n;
        n.kind = ExprNode::Binary;
        n.field = op;
        n.args = {std::move(a), std::move(b)};
        return make(std::move(n));
    }

    ExprPtr parseOr()
    {
        auto left = parseAnd();
        while (peekWord(QStringLiteral("or"))) {
            pos_ += 2;
            left = binary(QStringLiteral("or"), left, parseAnd());
        }
        return left;
    }
    ExprPtr parseAnd()
    {
        auto left = parseCmp();
        while (peekWord(QStringLiteral("and"))) {
            pos_ += 3;
            left = binary(QStringLiteral("and"), left, parseCmp());
        }
        return left;
    }
    ExprPtr parseCmp()
    {
        auto left = parseAdd();
        // Two-character operators come first, otherwise "<=" would match as "<" and leave "="
        // behind. Only one comparison is read per level, so "a = b = c" ends in the leftover-text
        // error unless it is bracketed.
        static const char* ops[] = {"<>", "<=", ">=", "=", "<", ">"};
        for (const char* op : ops) {
            if (peek(QString::fromLatin1(op))) {
                pos_ += int(strlen(op));
                return binary(QString::fromLatin1(op), left, parseAdd());
            }
        }
        return left;
    }
    ExprPtr parseAdd()
    {
        auto left = parseMul();
        // Looping with the result as the new left side makes the operators left-associative: 10 -
        // 4 - 3 is (10 - 4) - 3 = 3.
        for (;;) {
            if (peek(QStringLiteral("+"))) {
                ++pos_;
                left = binary(QStringLiteral("+"), left, parseMul());
            } else if (peek(QStringLiteral("-"))) {
                ++pos_;
                left = binary(QStringLiteral("-"), left, parseMul());
            } else {
                return left;
            }
        }
    }
    ExprPtr parseMul()
    {
        auto left = parseUnary();
        for (;;) {
            if (peek(QStringLiteral("*"))) {
                ++pos_;
                left = binary(QStringLiteral("*"), left, parseUnary());
            } else if (peek(QStringLiteral("/"))) {
                ++pos_;
                left = binary(QStringLiteral("/"), left, parseUnary());
            } else {
                return left;
            }
        }
    }
    ExprPtr parseUnary()
    {
        if (peek(QStringLiteral("-"))) {
            ++pos_;
            ExprNode n;
            n.kind = ExprNode::Unary;
            n.field = QStringLiteral("-");
            n.args = {parseUnary()};
            return make(std::move(n));
        }
        // "not" binds as tightly as a minus sign, so "not a = b" compares (not a) with b; negating
        // the comparison takes "not (a = b)".
        if (peekWord(QStringLiteral("not"))) {
            pos_ += 3;
            ExprNode n;
            n.kind = ExprNode::Unary;
            n.field = QStringLiteral("not");
            n.args = {parseUnary()};
            return make(std::move(n));
        }
        return parsePrimary();
    }
    QString parseString()
    {
        // The opening quote character decides which one closes, so the other kind can stand inside
        // undoubled: "it's" and 'it''s' give the same text.
        QChar q = s_[pos_++];
        QString out;
        for (;;) {
            if (pos_ >= s_.size())
                fail(QStringLiteral("texto sem aspas de fechamento"));
            QChar c = s_[pos_++];
            if (c == q) {
                if (pos_ < s_.size() && s_[pos_] == q) { // doubled quote
                    out += q;
                    ++pos_;
                    continue;
                }
                return out;
            }
            out += c;
        }
    }
    QString parseIdent()
    {
        int start = pos_;
        while (pos_ < s_.size() && identChar(s_[pos_]))
            ++pos_;
        // An empty match must fail here: parsePrimary() falls through to this method for any
        // character it does not know, and this is where a stray symbol gets its message.
        if (start == pos_)
            fail(pos_ < s_.size() ? QStringLiteral("símbolo inesperado \"%1\"").arg(s_[pos_])
                                  : QStringLiteral("expressão incompleta"));
        return s_.mid(start, pos_ - start);
    }
    ExprPtr parsePrimary()
    {
        skipWs();
        if (pos_ >= s_.size())
            fail(QStringLiteral("expressão incompleta"));
        QChar c = s_[pos_];
        ExprNode n;
        if (c == u'\'' || c == u'"') {
            n.value = parseString();
            return make(std::move(n));
        }
        if (c == u'[') { // [name] inside an expression, as in "[qtd] > 0"
            ++pos_;
            // A whole expression may stand between the brackets, not just a name, so they work
            // like round ones.
            auto e = parseOr();
            if (!peek(QStringLiteral("]")))
                fail(QStringLiteral("falta \"]\""));
            ++pos_;
            return e;
        }
        if (c == u'(') {
            ++pos_;
            auto e = parseOr();
            if (!peek(QStringLiteral(")")))
                fail(QStringLiteral("falta \")\""));
            ++pos_;
            return e;
        }
        if (c.isDigit() || (c == u'.' && pos_ + 1 < s_.size() && s_[pos_ + 1].isDigit())) {
            int start = pos_;
            // Takes every digit and point first and lets the conversion judge: "1.2.3" is read
            // whole and then rejected, as is a whole number too large for 64 bits. Without a point
            // the literal stays an integer, which matters for + in eval().
            while (pos_ < s_.size() && (s_[pos_].isDigit() || s_[pos_] == u'.'))
                ++pos_;
            QString num = s_.mid(start, pos_ - start);
            bool ok = false;
            if (num.contains(u'.')) {
                n.value = num.toDouble(&ok);
            } else {
                n.value = num.toLongLong(&ok);
            }
            if (!ok)
                fail(QStringLiteral("número inválido \"%1\"").arg(num));
            return make(std::move(n));
        }
        if (c == u'<') { // <Page#> style names
            ++pos_;
            QString id = parseIdent();
            if (!peek(QStringLiteral(">")))
                fail(QStringLiteral("falta \">\""));
            ++pos_;
            n.kind = ExprNode::Name;
            n.field = id;
            return make(std::move(n));
        }
        QString id = parseIdent();
        skipWs();
        if (pos_ < s_.size() && s_[pos_] == u'(') {
            ++pos_;
            n.kind = ExprNode::Call;
            // Upper case makes function names case-insensitive, since eval() compares against
            // upper-case names. Whether the function exists is not checked here.
            n.field = id.toUpper();
            // The empty list is tested first because parseOr() needs an operand; for the same
            // reason a trailing comma, as in "F(1,)", is an error.
            if (!peek(QStringLiteral(")"))) {
                for (;;) {
                    n.args.push_back(parseOr());
                    if (peek(QStringLiteral(","))) {
                        ++pos_;
                        continue;
                    }
                    break;
                }
            }
            if (!peek(QStringLiteral(")")))
                fail(QStringLiteral("falta \")\""));
            ++pos_;
            return make(std::move(n));
        }
        n.kind = ExprNode::Name;
        if (pos_ < s_.size() && s_[pos_] == u'.') {
            ++pos_;
            skipWs();
            n.dataSet = id;
            // Quotes allow field names with spaces or other characters that parseIdent() would
            // stop at.
            if (pos_ < s_.size() && (s_[pos_] == u'"' || s_[pos_] == u'\''))
                n.field = parseString();
            else
                n.field = parseIdent();
            return make(std::move(n));
        }
        n.field = id;
        return make(std::move(n));
    }

    // Kept by reference, so the text must outlive the parser; parseExpr() uses both within one
    // call.
    const QString& s_;
    QString where_;
    int pos_ = 0;
};

// Number for arithmetic: null and text that is not a number count as 0 instead of raising an
// error. Text is read with a decimal point whatever the locale, so "12.5" gives 12.5 but "12,5"
// gives 0.
double num(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    return v.toDouble();
}

QString str(const QVariant& v)
{
    if (v.isNull())
        return QString();
    return formatValue(v, QString());
}

// Returns -1, 0 or 1 for numbers and dates, and a negative, zero or positive value for text, so
// callers may test only the sign. One numeric side is enough to compare as numbers: the text "10"
// against 9 is greater, though as text it would sort first. It also makes null equal to 0.
int compare(const QVariant& a, const QVariant& b)
{
    if (isNumeric(a) || isNumeric(b)) {
        double x = num(a), y = num(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QDate || a.typeId() == QMetaType::QDateTime) {
        auto x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Case matters here: "A" and "a" are different.
    return QString::compare(str(a), str(b));
}

} // namespace

// Judges the stored type, not the content: the text "12" is not numeric, nor is a bool, while a
// null of a number type is.
bool isNumeric(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// Null, zero, blank text, "0" and "false" in any case are false. Other text is true, even "0.0",
// because text is not converted to a number.
bool truthy(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumeric(v))
        return v.toDouble() != 0;
    if (v.isNull())
        return false;
    QString s = v.toString().trimmed();
    return !s.isEmpty() && s.compare(QStringLiteral("false"), Qt::CaseInsensitive) != 0 && s != QStringLiteral("0");
}

QVariant ExprScope::eval(const ExprNode& n)
{
    switch (n.kind) {
    case ExprNode::Literal:
        return n.value;
    case ExprNode::Name:
        return name(n.dataSet, n.field);
    case ExprNode::Unary: {
        QVariant a = eval(*n.args[0]);
        // The result is a double even for a whole number, so later additions with it are done in
        // double too.
        if (n.field == QStringLiteral("-"))
            return -num(a);
        return !truthy(a);
    }
    case ExprNode::Binary: {
        const QString& op = n.field;
        // The C++ operators short-circuit, so the right side is not evaluated, and can't throw,
        // once the left side settles the result.
        if (op == QStringLiteral("and"))
            return truthy(eval(*n.args[0])) && truthy(eval(*n.args[1]));
        if (op == QStringLiteral("or"))
            return truthy(eval(*n.args[0])) || truthy(eval(*n.args[1]));
        QVariant a = eval(*n.args[0]);
        QVariant b = eval(*n.args[1]);
        if (op == QStringLiteral("+")) {
            // Adds when at least one side is numeric and the other is numeric or null; otherwise
            // joins as text. So null + 5 is 5, while the text '2' + 3 is joined, not summed.
            bool an = isNumeric(a) || a.isNull(), bn = isNumeric(b) || b.isNull();
            if (an && bn && (isNumeric(a) || isNumeric(b))) {
                // Plain integers add as 64-bit integers, so 2 + 3 stays the integer 5; 2 + 2.5
                // goes through double and gives 4.5.
                if ((a.typeId() == QMetaType::LongLong || a.typeId() == QMetaType::Int || a.isNull())
                    && (b.typeId() == QMetaType::LongLong || b.typeId() == QMetaType::Int || b.isNull()))
                    return a.toLongLong() + b.toLongLong();
                return num(a) + num(b);
            }
            return str(a) + str(b);
        }
        if (op == QStringLiteral("-"))
            return num(a) - num(b);
        if (op == QStringLiteral("*"))
            return num(a) * num(b);
        if (op == QStringLiteral("/")) {
            double d = num(b);
            // Dividing by zero gives 0 instead of an error or infinity, so a report line with a
            // zero quantity still prints.
            return d == 0 ? QVariant(0.0) : QVariant(num(a) / d);
        }
        int c = compare(a, b);
        if (op == QStringLiteral("="))
            return c == 0;
        if (op == QStringLiteral("<>"))
            return c != 0;
        if (op == QStringLiteral("<"))
            return c < 0;
        if (op == QStringLiteral(">"))
            return c > 0;
        if (op == QStringLiteral("<="))
            return c <= 0;
        // The only operator left at this point is ">=".
        return c >= 0;
    }
    case ExprNode::Call: {
        const QString& f = n.field;
        if (f == QStringLiteral("SUM") || f == QStringLiteral("AVG") || f == QStringLiteral("MIN")
            || f == QStringLiteral("MAX") || f == QStringLiteral("COUNT")) {
            if (f != QStringLiteral("COUNT") && n.args.empty())
                throw ReportError(QStringLiteral("%1 precisa de um argumento").arg(f));
            // The argument goes over as an unevaluated node, because the scope has to compute it
            // once per row. COUNT drops its argument, so the count can't depend on it.
            return aggregate(f, n.args.empty() || f == QStringLiteral("COUNT") ? nullptr : n.args[0].get());
        }
        std::vector<QVariant> a;
        // All arguments are evaluated before the function is chosen, so both branches of IIF run
        // and an error in the unused one still stops the evaluation.
        for (auto& arg : n.args)
            a.push_back(eval(*arg));
        // Must run before a[] is indexed. It checks the minimum only; extra arguments are ignored.
        auto need = [&](size_t k) {
            if (a.size() < k)
                throw ReportError(QStringLiteral("%1 precisa de %2 argumento(s)").arg(f).arg(k));
        };
        if (f == QStringLiteral("IIF")) {
            need(3);
            return truthy(a[0]) ? a[1] : a[2];
        }
        if (f == QStringLiteral("FORMATFLOAT") || f == QStringLiteral("FORMATDATETIME")) {
            need(2);
            // The template writes the format first and the value second, the reverse of
            // formatValue().
            return formatValue(a[1], str(a[0]));
        }
        if (f == QStringLiteral("UPPERCASE")) {
            need(1);
            return str(a[0]).toUpper();
        }
        if (f == QStringLiteral("LOWERCASE")) {
            need(1);
            return str(a[0]).toLower();
        }
        if (f == QStringLiteral("TRIM")) {
            need(1);
            return str(a[0]).trimmed();
        }
        if (f == QStringLiteral("LENGTH")) {
            need(1);
            return qlonglong(str(a[0]).size());
        }
        if (f == QStringLiteral("COPY")) {
            need(3);
            // Positions count from 1 in templates and from 0 in QString: Copy('abcdef', 2, 3)
            // becomes mid(1, 3) and gives "bcd".
            return str(a[0]).mid(int(num(a[1])) - 1, int(num(a[2])));
        }
        throw ReportError(QStringLiteral("função desconhecida %1").arg(f));
    }
    }
    return {};
}

ExprPtr parseExpr(const QString& text, const QString& where)
{
    Parser p(text, where);
    return p.parseAll();
}

std::vector<TextSegment> parseText(const QString& text, const QString& where)
{
    std::vector<TextSegment> out;
    QString lit;
    int i = 0;
    while (i < text.size()) {
        QChar c = text[i];
        if (c != u'[') {
            lit += c;
            ++i;
            continue;
        }
        // Find the matching ']' outside quotes and nested brackets.
        int depth = 0;
        // Quotes count only inside brackets; in literal text they are ordinary characters. A
        // doubled quote closes and reopens at once, which agrees with parseString(). To print a
        // bracket itself, a template can use ['['].
        QChar quote;
        int j = i;
        for (; j < text.size(); ++j) {
            QChar d = text[j];
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
                continue;
            }
            if (d == u'\'' || d == u'"')
                quote = d;
            else if (d == u'[')
                ++depth;
            else if (d == u']' && --depth == 0)
                break;
        }
        if (j >= text.size())
            throw ReportError(QStringLiteral("%1: falta \"]\" em \"%2\"").arg(where, text));
        if (!lit.isEmpty()) {
            out.push_back({lit, nullptr});
            lit.clear();
        }
        // In "[[qtd] > 0]" the depth goes 1, 2, 1, 0, so the inner text is "[qtd] > 0". For
        // "Total: [SUM(x)]" the segments are the literal "Total: " and the expression SUM(x).
        QString inner = text.mid(i + 1, j - i - 1);
        if (inner.trimmed().isEmpty())
            throw ReportError(QStringLiteral("%1: expressão vazia em \"%2\"").arg(where, text));
        out.push_back({QString(), parseExpr(inner, where)});
        i = j + 1;
    }
    // Text after the last bracket is still pending here. An empty input yields no segments at all.
    if (!lit.isEmpty())
        out.push_back({lit, nullptr});
    return out;
}

} // namespace mercalo::print
