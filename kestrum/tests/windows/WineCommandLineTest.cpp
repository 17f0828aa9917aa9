// The Windows build's unattended command line, for real: kestrum.exe under Wine, whose odbc32 hands
// the calls to this machine's unixODBC, against the scripted TDS server through the real FreeTDS driver.
// KESTRUM_WINDOWS_FOLDER names the deployed program folder (scripts/windows-test.sh gives it, with the
// Wine prefix of its run in WINEPREFIX); without it each test skips itself.

#include "tests/sqlserver/FreeTdsFixture.h"
#include "tests/tool/support/CommandLineServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrum::testing;

using kestrum::tool::testing::AnswerBackupAndVerify;
using kestrum::tool::testing::WriteFile;
using kestrum::tool::testing::WriteOdbcConfiguration;

namespace {

struct WineRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// A Unix path as Wine's drive Z: shows it, the way a Windows program is given paths.
QString WindowsPath(const QString& UnixPath)
{
    // QDir::toNativeSeparators changes nothing here: this test runs on Linux.
    return QStringLiteral("Z:") + QString(UnixPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

class WineCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString folder = qEnvironmentVariable("KESTRUM_WINDOWS_FOLDER");
        if (folder.isEmpty())
            GTEST_SKIP() << "KESTRUM_WINDOWS_FOLDER is not set (scripts/windows-test.sh sets it)";
        const QString driver = FreeTdsDriverPath();
        ASSERT_FALSE(driver.isEmpty()) << "tdsodbc is not installed (scripts/install-deps.sh)";
        // The driver the Windows build asks for by default, as unixODBC finds it: FreeTDS under that name.
        WriteOdbcConfiguration(Dir.filePath(QStringLiteral("odbc")), QStringLiteral("ODBC Driver 17 for SQL Server"), driver);
        // The program folder copied whole: the test's settings go beside the executable.
        App = Dir.filePath(QStringLiteral("app/"));
        QDir().mkpath(App);
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(QDir(folder).filePath(name), App + name)) << name.toStdString();
        for (const QString& sub : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDir().mkpath(App + sub);
            for (const QString& name : QDir(folder + QLatin1Char('/') + sub).entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(folder + QLatin1Char('/') + sub + QLatin1Char('/') + name, App + sub + QLatin1Char('/') + name));
        }
        // The product's program is a Windows program with a version resource: Kestrum itself stands in.
        Install = Dir.filePath(QStringLiteral("install/"));
        QDir().mkpath(Install);
        ASSERT_TRUE(QFile::copy(App + QStringLiteral("kestrum.exe"), Install + QStringLiteral("tamsel.exe")));
        QFile::remove(App + QStringLiteral("settings.ini"));
        WriteFile(App + QStringLiteral("settings.ini"),
                  QStringLiteral("[db]\r\nserver=%1\r\nuser_name=sa\r\npassword=S3cret\r\nis_authorization=0\r\nfile_udl=\r\n"
                                 "[other]\r\ninstall_dir=%2\r\nappr_name_path_name=%install_dir%tamsel.exe\r\n")
                      .arg(Server.DataSource(), WindowsPath(Install))
                      .toUtf8());
        AnswerBackupAndVerify(Server);
        Backup = Dir.filePath(QStringLiteral("t.bak"));
        WriteFile(Backup, "backup");
    }

    WineRun Start(const QStringList& Arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Silent runs have no display, as a scheduled task's.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("ODBCSYSINI"), Dir.filePath(QStringLiteral("odbc")));
        environment.insert(QStringLiteral("ODBCINI"), Dir.filePath(QStringLiteral("odbc/odbc.ini")));
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("WINE", QStringLiteral("wine64")), QStringList{App + QStringLiteral("kestrum.exe")} + Arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    TdsTestServer Server;
    QTemporaryDir Dir;
    QString App;
    QString Install;
    QString Backup;
};

}  // namespace

TEST_F(WineCommandLine, SilentBackupEndsWithExitCodeZero)
{
    const QString file = WindowsPath(Dir.filePath(QStringLiteral("sales.bak")));
    // Written as Windows writes it or as Qt does: the server gets Windows' own form either way.
    const QStringList given{file, QString(file).replace(QLatin1Char('\\'), QLatin1Char('/'))};
    for (qsizetype i = 0; i < given.size(); ++i) {
        const WineRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/db_name:Sales"),
                                   QStringLiteral("/file:") + given[i], QStringLiteral("/silent")});
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString() << run.Out.toStdString();
        const QStringList backups = Server.Statements().filter(QStringLiteral("BACKUP DATABASE"));
        ASSERT_EQ(backups.size(), i + 1) << Server.Statements().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(backups.last().contains(QStringLiteral("set @DBName='Sales'")));
        EXPECT_TRUE(backups.last().contains(QStringLiteral("DISK = N'") + file + QStringLiteral("'"))) << backups.last().toStdString();
    }
    // The product's version, read from the version resource of its Windows program.
    EXPECT_FALSE(Server.Statements().filter(QStringLiteral("VALUES ('tamsel.exe','1000'")).isEmpty())
        << Server.Statements().join(QLatin1Char('\n')).toStdString();
}

TEST_F(WineCommandLine, VerifyBackupGivesItsExitCodes)
{
    Server.Answer(QStringLiteral("select DB_ID("), TdsReply().Rows({{QStringLiteral("id"), TdsType::Int}}, {{QVariant()}}));
    const QStringList base{QStringLiteral("-verify_backup"), QStringLiteral("/file:") + WindowsPath(Backup),
                           QStringLiteral("/path_db:") + WindowsPath(Dir.filePath(QStringLiteral("scratch"))), QStringLiteral("/silent")};
    WineRun run = Start(base);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString() << run.Out.toStdString();
    EXPECT_EQ(Server.Statements().filter(QStringLiteral("RESTORE DATABASE")).size(), 1);
    EXPECT_EQ(Server.Statements().filter(QStringLiteral("DROP DATABASE")).size(), 1);

    // CHECKDB finds corruption: exit code 1.
    Server.Answer(QStringLiteral("DBCC CHECKDB"),
                  TdsReply().Errors({{8928, 1, 16, QStringLiteral("Page (1:153) could not be processed.")}}));
    run = Start(base);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(Server.Statements().filter(QStringLiteral("DROP DATABASE")).size(), 2);

    // No such file: exit code 1 before anything reaches the server.
    run = Start({QStringLiteral("-verify_backup"), QStringLiteral("/file:") + WindowsPath(Dir.filePath(QStringLiteral("none.bak"))),
                 QStringLiteral("/silent")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(Server.Statements().filter(QStringLiteral("RESTORE DATABASE")).size(), 2);
}
