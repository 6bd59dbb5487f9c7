// Where settings, user data and report templates are found.
#include "platform/paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mercalo;

namespace {

// Sets (or unsets, with an empty value) an environment variable for one test.
class EnvGuard {
public:
    EnvGuard(const char* name, const QString& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override { oldCwd = QDir::currentPath(); }
    void TearDown() override { QDir::setCurrent(oldCwd); }

    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QTemporaryDir tmp;
    QString oldCwd;
};

TEST_F(PathsTest, MercaloHomeHoldsSettingsAndDataElseTheUsersFolders)
{
    const QString config = tmp.filePath("config"), data = tmp.filePath("data"), home = tmp.filePath("home");
    EnvGuard xc("XDG_CONFIG_HOME", config), xd("XDG_DATA_HOME", data);
    {
        EnvGuard h("MERCALO_HOME", QString());
        EXPECT_EQ(settingsDir(), config + "/mercalo");
        EXPECT_EQ(settingsFile("ConfPDV.ini"), config + "/mercalo/ConfPDV.ini");
        EXPECT_EQ(dataDir(), data + "/mercalo");
        EXPECT_EQ(dataPath("bk"), data + "/mercalo/bk");
        EXPECT_EQ(userReportsDir(), data + "/mercalo/Relatorios");
        EXPECT_EQ(QDir::cleanPath(documentsDir()), data + "/mercalo/ContasPagar");
    }
    EnvGuard h("MERCALO_HOME", home);
    EXPECT_EQ(settingsFile("ConfBanco.ini"), home + "/ConfBanco.ini");
    EXPECT_EQ(dataPath("Vendas"), home + "/Vendas");
    EXPECT_EQ(userReportsDir(), home + "/Relatorios");
}

TEST_F(PathsTest, TemplatesComeFromTheUsersFolderFirstThenTheWorkingDirectory)
{
    const QString home = tmp.filePath("home"), cwd = tmp.filePath("cwd");
    EnvGuard h("MERCALO_HOME", home);
    QDir().mkpath(cwd);
    QDir::setCurrent(cwd);
    touch(cwd + "/Relatorios/Recibo.fr3");
    touch(cwd + "/Relatorios/RelCaixa.fr3");
    touch(home + "/Relatorios/Recibo.fr3"); // the shop's own edited copy

    struct Case {
        const char* name;
        QString dir;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"Recibo.fr3", {}, home + "/Relatorios/Recibo.fr3"},
        {"RelCaixa.fr3", {}, QDir::current().filePath("Relatorios/RelCaixa.fr3")},
        // Found nowhere: the user's folder, so a message names a real place.
        {"Faltando.fr3", {}, home + "/Relatorios/Faltando.fr3"},
        // A folder given by the caller is used as it is.
        {"Recibo.fr3", tmp.filePath("outra"), tmp.filePath("outra") + "/Recibo.fr3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reportTemplate(c.name, c.dir), c.expected);
    }
    EXPECT_EQ(reportsSearchPath().mid(0, 2),
              (QStringList{home + "/Relatorios", QDir::current().filePath("Relatorios")}));
}

// A bare template name given to mercalo-report is looked up like the program
// does: the source tree serves the build tree's programs, <prefix>/share/mercalo
// serves a program installed in <prefix>/bin.
TEST_F(PathsTest, ToolsFindShippedTemplatesBesideTheirInstallOrInTheSourceTree)
{
    const QString root = tmp.filePath("raiz");
    const QString installed = root + "/usr/bin/mercalo-report";
    QDir().mkpath(root + "/usr/bin");
    ASSERT_TRUE(QFile::copy(QStringLiteral(MERCALO_REPORT_TOOL), installed));
    {
        const QString shipped = root + "/usr/share/mercalo/Relatorios/Instalado.fr3";
        touch(shipped);
        QFile f(shipped);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report title=\"Teste\"><page size=\"A4\"/>"
                "<band type=\"title\" name=\"T\" height=\"10\"><text x=\"0\" y=\"0\" w=\"80\" h=\"6\">"
                "Modelo instalado</text></band></report>\n");
    }
    const QString home = tmp.filePath("home"), cwd = tmp.filePath("cwd");
    QDir().mkpath(cwd);

    struct Case {
        QString program;
        QString name;
        bool found;
    };
    const std::vector<Case> cases = {
        {installed, "Instalado.fr3", true},
        {installed, "Recibo.fr3", false},
        {QStringLiteral(MERCALO_REPORT_TOOL), "Instalado.fr3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.program + " " + c.name).toStdString());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MERCALO_HOME", home);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd);
        const QString pdf = tmp.filePath("saida.pdf");
        QFile::remove(pdf);
        p.start(c.program, {c.name, "--out", pdf});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode() == 0 && QFile::exists(pdf), c.found) << err.toStdString();
        if (!c.found) { // the message names where the file was expected
            EXPECT_TRUE(err.contains(home + "/Relatorios/" + c.name)) << err.toStdString();
        }
    }

    // The build tree's own tool reads the source tree's templates (needs data, so it
    // fails later, on the data set, not on a missing file).
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MERCALO_HOME", home);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    p.start(QStringLiteral(MERCALO_REPORT_TOOL), {"RelCaixa.fr3", "--out", tmp.filePath("caixa.pdf")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral(MERCALO_TEST_SOURCE_DIR "/resources/Relatorios/RelCaixa.fr3")))
        << err.toStdString();
    EXPECT_TRUE(err.contains("frxEmpresa")) << err.toStdString();
}

} // namespace
