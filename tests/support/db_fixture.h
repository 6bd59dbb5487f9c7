#pragma once
// Base fixture: a fresh database, scripted dialogs, a fixed clock, a data
// module pointed at the database and an empty operator session.
#include "cash/cash_state.h"
#include "data/dm.h"
#include "data/session.h"
#include "platform/clock.h"
#include "support/scripted_dialogs.h"
#include "support/test_database.h"

#include <gtest/gtest.h>
#include <memory>

namespace mercalo::test {

class DbFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        dm = std::make_unique<Dm>(dialogs, clock, db->settingsDir());
    }
    void TearDown() override
    {
        dm.reset();
        db.reset();
    }

    ScriptedDialogs dialogs;
    FixedClock clock;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Dm> dm;
    Session session;
    CashState cash;
};

} // namespace mercalo::test

/// QString-aware printing for gtest messages.
#include <QString>
#include <ostream>
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
