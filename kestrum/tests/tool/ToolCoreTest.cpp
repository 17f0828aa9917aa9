/*
 * Runs the tool's start-up, FormCreate, against settings.ini, dbs.xml and data link files written
 * into a temporary folder, with a connection that records its calls instead of reaching a server.
 * Settings fill the panel, the panel becomes a connection string, and a data link may then replace
 * both before the last attempt to connect. The tests read the outcome from the core's panel,
 * settings and state, and from the connection's Log, whose order matters. The tests at the end
 * call ConnectToServer and ApplyConnectionString directly, with no files.
 */
#include "tool/core/ToolCore.h"

#include "utils/MyException.h"
#include "tests/sqlserver/RecordingConnection.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

using namespace kestrum::tool;
using kestrum::DatabaseError;
using kestrum::testing::RecordingConnection;

namespace {

// The core works on the recording connection for its whole life, so connection has to be declared
// before core: members are built in this order and destroyed in reverse.
class StartUp : public testing::Test {
protected:
    QTemporaryDir dir;
    RecordingConnection connection;
    ToolCore core{connection};

    QString AppDir() const { return dir.path() + QLatin1Char('/'); }
    void Write(const QString& Name, const QByteArray& Content)
    {
        // WriteOnly truncates, so a second Write to the same name replaces the content. The
        // destructor closes the file, which puts the bytes on disk before FormCreate reads them. A
        // failed ASSERT_TRUE leaves only this helper; the test itself runs on.
        QFile file(dir.filePath(Name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Content);
    }
    void WriteUdl(const QString& Name, const QString& ConnectionString)
    {
        // The encoder emits no byte-order mark by default, so the two bytes FF FE are put in front
        // by hand.
        QStringEncoder encoder(QStringConverter::Utf16LE);
        Write(Name, QByteArray("\xFF\xFE", 2)
                        + QByteArray(encoder.encode(QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB "
                                                                   "initstring\r\n")
                                                    + ConnectionString + QStringLiteral("\r\n"))));
    }
    // Counts entries equal to "Open" as a whole; entries such as "Close" or
    // "DefaultDatabase=master" do not add to it.
    qsizetype Opens() const { return connection.Log.count(QStringLiteral("Open")); }
};

TEST_F(StartUp, WithoutSettingsTakesTheDefaults)
{
    core.FormCreate(AppDir());
    EXPECT_EQ(core.Panel().Server, QStringLiteral(".\\sqlexpress"));
    EXPECT_EQ(core.Panel().UserName, QStringLiteral("sa"));
    EXPECT_EQ(core.Panel().Password, QString());
    EXPECT_FALSE(core.Panel().IsAuthorization);
    EXPECT_EQ(core.Settings()._InstallDir, QString());
    EXPECT_EQ(core.Settings()._MaxSizeAddDB, 10485760);
    EXPECT_EQ(core.Settings()._CurrentDBName, QStringLiteral("tamsel_ts"));
    EXPECT_EQ(core.Settings().Fields.RestoreDBName, QStringLiteral("tamsel_ts"));
    EXPECT_EQ(core.Settings().Fields.RestoreToDirectory, QStringLiteral("Data"));
    EXPECT_EQ(connection.Provider(), QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(connection.ConnectionString(), QStringLiteral("Data Source=.\\sqlexpress;User ID=sa;Password="));
    EXPECT_EQ(connection.CommandTimeout(), 3600);
    // With SQL Server authentication the command timeout is set before the one attempt. Under
    // Windows authentication it comes after Open, so the two expected logs differ in order as well
    // as in content.
    EXPECT_EQ(connection.Log, (QStringList{QStringLiteral("CommandTimeout=3600"), QStringLiteral("Close"),
                                           QStringLiteral("DefaultDatabase=master"), QStringLiteral("Open")}));
    EXPECT_EQ(core.State(), ConnectionState::Connected);
    EXPECT_TRUE(core.Settings()._ListDBPath.Names().isEmpty());
}

TEST_F(StartUp, ReadsEverySetting)
{
    QDir(dir.path()).mkpath(QStringLiteral("inst"));
    // The file mixes several forms on purpose: a UTF-8 byte-order mark, CRLF line ends, an
    // upper-case section name where other tests use "[db]", and a quoted password holding a
    // semicolon. The data link it names is never created, and start-up still completes.
    Write(QStringLiteral("settings.ini"),
          "\xEF\xBB\xBF[DB]\r\nserver=.\\SQLEXPRESS\r\nuser_name=operator\r\npassword=\"p;a=s\\s%1\"\r\n"
          "file_udl=%install_dir%none.udl\r\n[Other]\r\ndb_file_name=%appdir%x.mdf\r\ninstall_dir="
              + dir.path().toUtf8()
              + "/inst\r\nmax_size_file_add_db=20971520\r\ndb_name_file_add=TAMSEL\r\n"
                "restore_db_name=копия\r\nappr_name_path_name=%install_dir%tamsel.exe\r\n");
    core.FormCreate(AppDir());
    EXPECT_EQ(core.Panel().Password, QStringLiteral("p;a=s\\s%1"));
    // The install directory gains a closing slash, so "%install_dir%tamsel.exe" expands to
    // ".../inst/tamsel.exe" with no separator of its own.
    EXPECT_EQ(core.Settings()._InstallDir, dir.path() + QStringLiteral("/inst/"));
    EXPECT_EQ(core.Settings()._ApprNamePathName, dir.path() + QStringLiteral("/inst/tamsel.exe"));
    EXPECT_EQ(core.Settings()._MaxSizeAddDB, 20971520);
    EXPECT_EQ(core.Settings()._DBNameFileAdd, QStringLiteral("TAMSEL"));
    EXPECT_EQ(core.Settings().Fields.RestoreDBName, QStringLiteral("копия"));
    // The restore directory is the install directory followed by "Data". With an empty install
    // directory, as in the defaults test, just "Data" remains.
    EXPECT_EQ(core.Settings().Fields.RestoreToDirectory, dir.path() + QStringLiteral("/inst/Data"));
    EXPECT_EQ(core.Settings()._CurrentDBName, QStringLiteral("tamsel_ts"));
    // The quotes around the password in the file are not part of its value. They return here
    // because the value contains a semicolon, which would otherwise end the Password entry.
    EXPECT_EQ(connection.ConnectionString(),
              QStringLiteral("Data Source=.\\SQLEXPRESS;User ID=operator;Password=\"p;a=s\\s%1\""));
}

TEST_F(StartUp, WindowsAuthenticationConnectsBeforeTheDataLinkIsRead)
{
    Write(QStringLiteral("settings.ini"), "[db]\nis_authorization=1\nmax_size_file_add_db=lots\n");
    core.FormCreate(AppDir());
    EXPECT_TRUE(core.Panel().IsAuthorization);
    // One attempt while the settings are read; the later one finds the same string open.
    EXPECT_EQ(connection.Log, (QStringList{QStringLiteral("Close"), QStringLiteral("DefaultDatabase=master"),
                                           QStringLiteral("Open"), QStringLiteral("CommandTimeout=3600")}));
    EXPECT_EQ(connection.ConnectionString(), QStringLiteral("Data Source=.\\sqlexpress;Integrated Security=SSPI;"));
    // The text "lots" is not a number, so the default size stays in force and start-up goes on.
    EXPECT_EQ(core.Settings()._MaxSizeAddDB, 10485760);
}

// This link names a server, a provider and a catalog but no User ID, so none of it is taken over:
// a link is applied as a whole or not at all.
TEST_F(StartUp, DataLinkForWindowsAuthenticationChangesNothing)
{
    Write(QStringLiteral("settings.ini"), "[db]\nserver=srv\nuser_name=u\npassword=p\nfile_udl=" + dir.filePath(QStringLiteral("link.udl")).toUtf8() + "\n");
    WriteUdl(QStringLiteral("link.udl"), QStringLiteral("Provider=SQLNCLI11;Integrated Security=SSPI;Persist Security "
                                                        "Info=False;Initial Catalog=other;Data Source=dbhost"));
    core.FormCreate(AppDir());
    EXPECT_EQ(core.Panel().Server, QStringLiteral("srv"));
    EXPECT_EQ(core.Panel().UserName, QStringLiteral("u"));
    EXPECT_EQ(core.Panel().Password, QStringLiteral("p"));
    EXPECT_FALSE(core.Panel().IsAuthorization);
    EXPECT_EQ(connection.Provider(), QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(core.Settings()._CurrentDBName, QStringLiteral("tamsel_ts"));
}

TEST_F(StartUp, DataLinkForSqlAuthenticationReplacesThePanel)
{
    Write(QStringLiteral("settings.ini"), "[db]\nis_authorization=1\nfile_udl=" + dir.filePath(QStringLiteral("link.udl")).toUtf8() + "\n");
    // The password runs up to the semicolon, although it contains an equals sign, a quote, a
    // percent sign and a backslash.
    WriteUdl(QStringLiteral("link.udl"), QStringLiteral("Provider=SQLOLEDB.1;Password=x=y\"%\\;Persist Security Info=True;"
                                                        "User ID=оператор;Initial Catalog=tamsel_2024;Data Source=.\\SQL2019"));
    core.FormCreate(AppDir());
    EXPECT_EQ(core.Panel().Server, QStringLiteral(".\\SQL2019"));
    EXPECT_EQ(core.Panel().UserName, QStringLiteral("оператор"));
    EXPECT_EQ(core.Panel().Password, QStringLiteral("x=y\"%\\"));
    EXPECT_FALSE(core.Panel().IsAuthorization);
    EXPECT_EQ(core.Settings()._CurrentDBName, QStringLiteral("tamsel_2024"));
    EXPECT_EQ(core.Settings().Fields.RestoreDBName, QStringLiteral("tamsel_2024"));
    EXPECT_EQ(connection.ConnectionString(),
              QStringLiteral("Data Source=.\\SQL2019;User ID=оператор;Password=\"x=y\"\"%\\\""));
    // The first Open belongs to the Windows authentication set in settings.ini, the second to the
    // login taken from the data link.
    EXPECT_EQ(Opens(), 2);
}

TEST_F(StartUp, ANewProviderAppliesAtTheNextAttempt)
{
    Write(QStringLiteral("settings.ini"), "[db]\nis_authorization=1\nserver=h\nfile_udl=" + dir.filePath(QStringLiteral("l.udl")).toUtf8() + "\n");
    WriteUdl(QStringLiteral("l.udl"), QStringLiteral("Provider=MSOLEDBSQL;Integrated Security=SSPI;User ID=x;Data Source=h"));
    core.FormCreate(AppDir());
    EXPECT_EQ(connection.Provider(), QStringLiteral("MSOLEDBSQL"));
    // Same string, new provider: the start-up's attempt reconnects.
    EXPECT_EQ(Opens(), 2);
    // The provider is now the one in use, so a further call finds nothing changed and the count
    // stays at two.
    EXPECT_TRUE(core.ConnectToServer());
    EXPECT_EQ(Opens(), 2);
}

TEST_F(StartUp, UnreadableKnownDatabasesStopsWithItsMessageAfterConnecting)
{
    // Neither element is closed, so the parser fails after it has already seen the entry "a". That
    // entry must not survive in the list.
    Write(QStringLiteral("dbs.xml"), "<dbs><db name='a'>");
    try {
        core.FormCreate(AppDir());
        // FAIL returns from the test rather than throwing, so the catch below cannot swallow it.
        FAIL() << "no error";
    } catch (const kestrum::MyException& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Список названий баз данных не загружен.")));
    }
    EXPECT_EQ(core.State(), ConnectionState::Connected);
    EXPECT_TRUE(core.Settings()._ListDBPath.Names().isEmpty());
}

TEST_F(StartUp, DuplicateKnownNamesAreListedTwice)
{
    Write(QStringLiteral("dbs.xml"), "<dbs><db name='a' path_mdf='/1'/><db name='A' path_mdf='/2'/></dbs>");
    core.FormCreate(AppDir());
    EXPECT_EQ(core.Settings()._ListDBPath.Names(), (QStringList{QStringLiteral("a"), QStringLiteral("A")}));
    // Find ignores case and the later entry wins: looking up "a" yields the path of "A", although
    // Names keeps both.
    EXPECT_EQ(core.Settings()._ListDBPath.Find(QStringLiteral("a"))->PathMdf, QStringLiteral("/2"));
}

TEST_F(StartUp, LoginTimeoutIsTakenFromTheSettingsBeforeTheFirstAttempt)
{
    // 5 and the upper limit 600 are accepted; zero, negative numbers, 601, plain words and a
    // missing entry all give 15. Each round builds its own connection and core, so no timeout
    // carries over from the previous case.
    const struct {
        const char* Setting;
        int Seconds;
    } cases[] = {{"", 15}, {"login_timeout=5\n", 5}, {"login_timeout=600\n", 600}, {"login_timeout=0\n", 15}, {"login_timeout=-3\n", 15}, {"login_timeout=601\n", 15}, {"login_timeout=soon\n", 15}};
    for (const auto& c : cases) {
        RecordingConnection link;
        ToolCore tool(link);
        Write(QStringLiteral("settings.ini"), QByteArray("[db]\n") + c.Setting);
        tool.FormCreate(AppDir());
        EXPECT_EQ(link.LoginTimeout(), c.Seconds) << c.Setting;
    }
}

TEST_F(StartUp, AGarbledDataLinkIsReportedAndNotApplied)
{
    // UTF-16LE without its byte-order mark reads as ANSI text full of NULs.
    Write(QStringLiteral("settings.ini"), "[db]\nserver=srv\nfile_udl=" + dir.filePath(QStringLiteral("l.udl")).toUtf8() + "\n");
    const QString udl = QStringLiteral("[oledb]\r\nProvider=SQLOLEDB.1;User ID=u;Data Source=other\r\n");
    // Each UTF-16 unit takes two bytes, hence size times two.
    Write(QStringLiteral("l.udl"), QByteArray(reinterpret_cast<const char*>(udl.utf16()), udl.size() * 2));
    try {
        core.FormCreate(AppDir());
        FAIL() << "no error";
    } catch (const kestrum::MyException& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Файл подключения \"") + dir.filePath(QStringLiteral("l.udl"))))
            << e.Message().toStdString();
    }
    // The panel keeps "srv" from settings.ini and the default user "sa"; neither "other" nor "u"
    // from the link got through.
    EXPECT_EQ(core.Panel().Server, QStringLiteral("srv"));
    EXPECT_EQ(core.Panel().UserName, QStringLiteral("sa"));
    EXPECT_EQ(connection.Provider(), QStringLiteral("SQLOLEDB.1"));
}

TEST_F(StartUp, TheCaptionAlwaysCarriesAVersion)
{
    const QString caption = ToolCore::ProgramCaption();
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Настройка базы данных. Версия: ")));
    // Only the presence of some text after the prefix is checked, so the test holds for whatever
    // version is built.
    EXPECT_GT(caption.size(), QStringLiteral("Настройка базы данных. Версия: ").size());
}

TEST(ConnectToServer, FailureIsReportedByTheStateOnly)
{
    RecordingConnection connection;
    connection.OpenError = DatabaseError(QStringLiteral("Login failed"));
    ToolCore core(connection);
    EXPECT_FALSE(core.ConnectToServer());
    EXPECT_EQ(core.State(), ConnectionState::Failed);
    EXPECT_FALSE(connection.Connected());
    connection.OpenError.reset();
    // A failed attempt must not count as an open connection: the panel is the same as before, yet
    // this call has to try again.
    EXPECT_TRUE(core.ConnectToServer());
    EXPECT_EQ(core.State(), ConnectionState::Connected);
}

TEST(ConnectToServer, UnchangedPanelKeepsTheOpenConnection)
{
    RecordingConnection connection;
    ToolCore core(connection);
    ASSERT_TRUE(core.ConnectToServer());
    connection.Log.clear();
    EXPECT_TRUE(core.ConnectToServer());
    EXPECT_TRUE(connection.Log.isEmpty());
    // A changed server alone is enough to reconnect, and the count of one shows that it happens
    // once.
    core.SetPanelText(QStringLiteral("other"), QStringLiteral("sa"), QString());
    EXPECT_TRUE(core.ConnectToServer());
    EXPECT_EQ(connection.Log.count(QStringLiteral("Open")), 1);
}

TEST(ApplyConnectionString, NeedsUserAndServer)
{
    RecordingConnection connection;
    ToolCore core(connection);
    // No User ID here, so the call leaves the panel's server at its default.
    core.ApplyConnectionString(QStringLiteral("Data Source=x;Password=p"));
    EXPECT_EQ(core.Panel().Server, QStringLiteral(".\\sqlexpress"));
    core.ApplyConnectionString(QStringLiteral("Data Source=x;User ID=u;Integrated Security=sspi"));
    EXPECT_EQ(core.Panel().Server, QStringLiteral("x"));
    EXPECT_FALSE(core.Panel().IsAuthorization);
    // No provider named: the provider becomes empty, which the connection reads as SQL Server's own.
    EXPECT_EQ(connection.Provider(), QString());
    // Applying a string only changes the panel and the provider; opening is left to
    // ConnectToServer.
    EXPECT_TRUE(connection.Log.isEmpty());
}

}  // namespace
