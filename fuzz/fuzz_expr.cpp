// The expression language of report templates: parse, then evaluate against
// a scope that answers every name, so evaluation paths are reached too.
#include "print/expr.h"
#include "print/report.h"

#include <QDateTime>
#include <cstddef>
#include <cstdint>

namespace {
class AnyScope : public mercalo::print::ExprScope {
public:
    QVariant name(const QString& dataSet, const QString& field) override
    {
        switch ((dataSet.size() + field.size()) % 4) {
        case 0:
            return QVariant(12.5);
        case 1:
            return QVariant(QStringLiteral("Açúcar 1kg"));
        case 2:
            return QVariant(QDateTime(QDate(2026, 1, 31), QTime(10, 0)));
        default:
            return QVariant();
        }
    }
    QVariant aggregate(const QString& fn, const mercalo::print::ExprNode* arg) override
    {
        if (arg)
            (void)eval(*arg);
        return fn == QLatin1String("COUNT") ? QVariant(3) : QVariant(0.0);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    AnyScope scope;
    try {
        const auto e = mercalo::print::parseExpr(text, QStringLiteral("fuzz"));
        if (e)
            (void)scope.eval(*e);
    } catch (const mercalo::print::ReportError&) {
    }
    try {
        for (const auto& seg : mercalo::print::parseText(text, QStringLiteral("fuzz")))
            if (seg.expr)
                (void)scope.eval(*seg.expr);
    } catch (const mercalo::print::ReportError&) {
    }
    return 0;
}
