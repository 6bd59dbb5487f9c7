#pragma once
// Expressions inside a template's brackets: literals ('text', "text", 12.5),
// names (variables and fields), dataset."field", + - * / (+ joins text),
// comparisons, and/or/not, and a few functions (SUM, COUNT, AVG, MIN, MAX,
// IIF, FormatFloat, FormatDateTime, UpperCase, LowerCase, Trim, Copy, Length).
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace mercalo::print {

struct ExprNode;
using ExprPtr = std::shared_ptr<const ExprNode>;

/// What an expression reads: names, qualified fields and aggregates.
class ExprScope {
public:
    virtual ~ExprScope() = default;
    /// `dataSet` empty: an unqualified name (variable or field). Throws ReportError when unknown.
    virtual QVariant name(const QString& dataSet, const QString& field) = 0;
    /// SUM/COUNT/AVG/MIN/MAX of `arg` (may be null for COUNT) over the rows in scope.
    virtual QVariant aggregate(const QString& fn, const ExprNode* arg) = 0;
    /// Evaluates in this scope (aggregates call it once per row).
    QVariant eval(const ExprNode& node);
};

/// Parses one expression. Throws ReportError (with `where` in the text) on a syntax error.
ExprPtr parseExpr(const QString& text, const QString& where);

/// A text with [expressions] between literal parts.
struct TextSegment {
    QString literal; // used when expr is null
    ExprPtr expr;
};
/// Splits "Total: [SUM(x)]" into segments. Brackets inside quoted strings do not close.
std::vector<TextSegment> parseText(const QString& text, const QString& where);

bool isNumeric(const QVariant& v);
bool truthy(const QVariant& v);

} // namespace mercalo::print
