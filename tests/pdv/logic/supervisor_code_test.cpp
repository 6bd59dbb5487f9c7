#include "pdv/supervisor_code.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using mercalo::pdv::SupervisorCode;

namespace {

class SupervisorCodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(keyDir.isValid());
        qputenv("MERCALO_KEY_FILE", keyDir.filePath("secret.key").toUtf8());
    }
    void TearDown() override { qunsetenv("MERCALO_KEY_FILE"); }

    QByteArray fileText() const
    {
        QFile f(dir.filePath(SupervisorCode::fileName()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& text) const
    {
        QFile f(dir.filePath(SupervisorCode::fileName()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QTemporaryDir dir;
    QTemporaryDir keyDir;
};

TEST_F(SupervisorCodeTest, WithoutASettingEveryCodeIsRefused)
{
    EXPECT_FALSE(SupervisorCode::isSet(dir.path()));
    for (const char* typed : {"", "00000000000", "12345678901"})
        EXPECT_FALSE(SupervisorCode::matches(dir.path(), typed)) << typed;
}

TEST_F(SupervisorCodeTest, ASavedCodeIsStoredProtectedAndMatchesOnlyItself)
{
    QString error;
    ASSERT_TRUE(SupervisorCode::save(dir.path(), "40028922123", "40028922123", &error)) << error.toStdString();
    const QByteArray text = fileText();
    EXPECT_FALSE(text.contains("40028922123")) << text.constData();
    EXPECT_TRUE(text.contains("Codigo=enc:")) << text.constData();
    EXPECT_TRUE(SupervisorCode::isSet(dir.path()));
    EXPECT_TRUE(SupervisorCode::matches(dir.path(), "40028922123"));
    for (const char* typed : {"", "4002892212", "400289221234", "40028922124", " 40028922123"})
        EXPECT_FALSE(SupervisorCode::matches(dir.path(), typed)) << typed;
}

TEST_F(SupervisorCodeTest, ANewCodeNeedsElevenDigitsTypedTwice)
{
    const std::vector<std::pair<const char*, const char*>> refused{{"1234567890", "1234567890"},
                                                                   {"123456789012", "123456789012"},
                                                                   {"1234567890a", "1234567890a"},
                                                                   {"", ""},
                                                                   {"12345678901", "12345678902"}};
    for (const auto& [code, again] : refused) {
        QString error;
        EXPECT_FALSE(SupervisorCode::save(dir.path(), code, again, &error)) << code;
        EXPECT_FALSE(error.isEmpty()) << code;
    }
    EXPECT_TRUE(fileText().isEmpty());
}

TEST_F(SupervisorCodeTest, ACodeWrittenInClearByHandOrUnderAnotherKeyMatchesNothing)
{
    writeFile("[Supervisor]\r\nCodigo=12345678901\r\n");
    EXPECT_FALSE(SupervisorCode::isSet(dir.path()));
    EXPECT_FALSE(SupervisorCode::matches(dir.path(), "12345678901"));

    ASSERT_TRUE(SupervisorCode::save(dir.path(), "12345678901", "12345678901"));
    QTemporaryDir otherKey;
    qputenv("MERCALO_KEY_FILE", otherKey.filePath("other.key").toUtf8());
    EXPECT_FALSE(SupervisorCode::matches(dir.path(), "12345678901"));
}

TEST_F(SupervisorCodeTest, TheMaintenanceOperatorIsNamedInTheSystemSettings)
{
    EXPECT_FALSE(SupervisorCode::isMaintenanceOperator(dir.path(), "Ana Souza"));
    QFile f(dir.filePath("ConfSistema.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Sistema]\r\nOperadorManutencao=Ana Souza\r\n");
    f.close();
    EXPECT_TRUE(SupervisorCode::isMaintenanceOperator(dir.path(), "Ana Souza"));
    EXPECT_FALSE(SupervisorCode::isMaintenanceOperator(dir.path(), "ana souza"));
    EXPECT_FALSE(SupervisorCode::isMaintenanceOperator(dir.path(), ""));
}

} // namespace
