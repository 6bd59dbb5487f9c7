#pragma once
// Today and now come from here, so sale codes, cash sessions and due dates
// can be tested at a fixed moment.
#include <QDateTime>

namespace mercalo {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }
    QTime time() const { return now().time(); }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

/// A clock that stands still until told otherwise (tests, benchmarks).
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime t = QDateTime(QDate(2024, 3, 15), QTime(9, 5, 7))) : t_(std::move(t)) {}
    QDateTime now() const override { return t_; }
    void set(const QDateTime& t) { t_ = t; }
    void advanceSeconds(qint64 s) { t_ = t_.addSecs(s); }

private:
    QDateTime t_;
};

} // namespace mercalo
