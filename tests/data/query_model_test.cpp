// The grid model keeps what it has read; a dead link never reaches the driver.
#include "data/query_model.h"
#include "support/db_fixture.h"

#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace mercalo;

namespace {

class QueryModelTest : public test::DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->exec("CREATE TABLE linhas (id INT PRIMARY KEY, nome VARCHAR(20))");
        db->exec("INSERT INTO linhas SELECT seq, CONCAT('L', seq) FROM seq_1_to_600");
    }
    void killDmLink()
    {
        const int id = dm->first("SELECT CONNECTION_ID()").value(0).toInt();
        db->exec(QString("KILL %1").arg(id));
        // The next read finds the link dead, closes it and reopens a new one.
        EXPECT_EQ(dm->first("SELECT 7").value(0).toInt(), 7);
    }
    static QStringList column(const QueryModel& m, int c)
    {
        QStringList out;
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.data(m.index(r, c)).toString();
        return out;
    }
};

TEST_F(QueryModelTest, ReadsPageByPageAndKeepsEveryRow)
{
    QueryModel m;
    m.setQuery(dm->exec("SELECT id, nome FROM linhas WHERE id > :n ORDER BY id", {{"n", 0}}));
    ASSERT_EQ(m.columnCount(), 2);
    EXPECT_LT(m.rowCount(), 600);
    EXPECT_TRUE(m.canFetchMore());
    while (m.canFetchMore())
        m.fetchMore();
    ASSERT_EQ(m.rowCount(), 600);
    EXPECT_EQ(m.record(0).value("nome").toString(), "L1");
    EXPECT_EQ(m.record(599).value("id").toInt(), 600);
    EXPECT_EQ(m.data(m.index(299, 1)).toString(), "L300");
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "nome");
    m.setHeaderData(1, Qt::Horizontal, "Nome:");
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Nome:");
    EXPECT_TRUE(m.record(600).value("id").isNull());

    m.clear();
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.columnCount(), 0);
}

TEST_F(QueryModelTest, RowsReadStayShownAfterTheLinkIsReopened)
{
    // Both kinds of statement: prepared (with parameters) and plain.
    for (const QVariantMap& params : {QVariantMap{{"n", 0}}, QVariantMap{}}) {
        QueryModel m;
        m.setQuery(dm->exec(params.isEmpty() ? "SELECT id, nome FROM linhas ORDER BY id"
                                             : "SELECT id, nome FROM linhas WHERE id > :n ORDER BY id",
                            params));
        const int shown = m.rowCount();
        ASSERT_GT(shown, 0);
        killDmLink();
        // A repaint reads every cell; scrolling asks for more.
        EXPECT_EQ(column(m, 1).first(), "L1");
        EXPECT_EQ(column(m, 0).size(), shown);
        while (m.canFetchMore())
            m.fetchMore();
        EXPECT_EQ(m.rowCount(), shown);
        EXPECT_EQ(m.record(shown - 1).value("id").toInt(), shown);
        // The new link serves a fresh query.
        m.setQuery(dm->exec("SELECT id, nome FROM linhas WHERE id <= 3"));
        EXPECT_EQ(column(m, 1), QStringList({"L1", "L2", "L3"}));
    }
}

TEST_F(QueryModelTest, AClosedLinkStopsTheReading)
{
    QueryModel m;
    m.setQuery(dm->exec("SELECT id FROM linhas ORDER BY id"));
    const int shown = m.rowCount();
    dm->disconnect();
    EXPECT_EQ(m.data(m.index(shown - 1, 0)).toInt(), shown);
    m.fetchMore();
    EXPECT_EQ(m.rowCount(), shown);
    EXPECT_FALSE(m.canFetchMore());
}

} // namespace
