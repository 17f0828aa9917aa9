// Connection attempts in the background, through the real FreeTDS ODBC driver against the scripted
// TDS server: one that answers late (or not at all), one that refuses at once.
#include "sqlserver/db/ConnectionFailure.h"
#include "sqlserver/db/DatabaseError.h"
#include "tool/core/CommandLine.h"
#include "tool/core/ToolCore.h"

#include "tests/tool/support/RecordingDialogs.h"

#include "tests/sqlserver/support/OdbcDrivers.h"
#include "tests/sqlserver/support/TdsTestServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

using namespace kestrum::tool;
using kestrum::OdbcConnection;
using kestrum::testing::TdsTestServer;

namespace {

// Generous: the machine may be busy.
constexpr int DeadlineMs = 60000;

class BackgroundConnect : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(kestrum::testing::FreeTdsDriverPath().isEmpty()) << "tdsodbc is not installed";
        connection.SetDriverName(kestrum::testing::FreeTdsDriverPath());
        connection.SetLoginTimeout(30);
        core.SetPanelText(server.DataSource(), QStringLiteral("sa"), QStringLiteral("S3cret"));
    }
    void TearDown() override
    {
        server.ReleaseLogins();
        other.ReleaseLogins();
        // Attempts let go end on their own once their server answers.
        EXPECT_TRUE(core.Session().WaitUntilIdle(DeadlineMs));
    }

    // Polls the attempt as the window does, until it has ended.
    bool WaitForTheAttempt()
    {
        for (int waited = 0; waited < DeadlineMs; waited += 10) {
            if (!core.ConnectPending())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TdsTestServer server;
    TdsTestServer other;
    OdbcConnection connection;
    ToolCore core{connection};
};

TEST_F(BackgroundConnect, StartReturnsWhileTheServerHasNotAnswered)
{
    server.HoldLogins();
    core.StartConnect();
    EXPECT_EQ(core.State(), ConnectionState::Connecting);
    ASSERT_TRUE(server.WaitForHeldLogins(1));
    EXPECT_TRUE(core.ConnectPending());
    EXPECT_FALSE(connection.Connected());

    server.ReleaseLogins();
    ASSERT_TRUE(WaitForTheAttempt());
    EXPECT_EQ(core.State(), ConnectionState::Connected);
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(connection.DefaultDatabase(), QStringLiteral("master"));
    EXPECT_EQ(server.Logins().size(), 1u);
    EXPECT_EQ(core.ConnectString(), connection.ConnectionString());
}

TEST_F(BackgroundConnect, WaitingServesTheCallerUntilTheAttemptEnds)
{
    server.HoldLogins();
    int calls = 0;
    const bool connected = core.ConnectToServer([&] {
        // The caller's thread is free while the driver waits: it can let the server answer.
        if (++calls == 5) {
            EXPECT_TRUE(server.WaitForHeldLogins(1));
            server.ReleaseLogins();
        }
    });
    EXPECT_TRUE(connected);
    EXPECT_GE(calls, 5);
    EXPECT_EQ(server.Logins().size(), 1u);
}

TEST_F(BackgroundConnect, TheSameValuesJoinTheRunningAttempt)
{
    server.HoldLogins();
    core.StartConnect();
    ASSERT_TRUE(server.WaitForHeldLogins(1));
    core.StartConnect();
    server.ReleaseLogins();
    EXPECT_TRUE(core.ConnectToServer());
    EXPECT_EQ(server.Logins().size(), 1u);
    // Open with these values: nothing more to do.
    EXPECT_TRUE(core.ConnectToServer());
    EXPECT_EQ(server.Logins().size(), 1u);
}

TEST_F(BackgroundConnect, ANewerAttemptSupersedesAndTheOlderResultIsDropped)
{
    server.HoldLogins();
    core.StartConnect();
    ASSERT_TRUE(server.WaitForHeldLogins(1));

    // The newer attempt does not wait for the older one's login, which goes on aside.
    core.SetPanelText(other.DataSource(), QStringLiteral("sa"), QStringLiteral("S3cret"));
    core.StartConnect();
    EXPECT_TRUE(core.ConnectPending());
    EXPECT_TRUE(core.ConnectToServer());
    EXPECT_TRUE(connection.ConnectionString().contains(other.DataSource()));
    EXPECT_EQ(server.HeldLogins(), 1);
    EXPECT_TRUE(server.Logins().empty());

    // The older attempt now logs in; its link is closed on its own thread, never applied.
    server.ReleaseLogins();
    ASSERT_TRUE(core.Session().WaitUntilIdle(DeadlineMs));
    EXPECT_EQ(server.Logins().size(), 1u);
    EXPECT_TRUE(server.WaitForDisconnect());
    EXPECT_FALSE(core.ConnectPending());
    EXPECT_EQ(core.State(), ConnectionState::Connected);
    EXPECT_TRUE(connection.ConnectionString().contains(other.DataSource()));
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(other.OpenConnections(), 1);
}

TEST_F(BackgroundConnect, AnAbandonedAttemptEndsOnItsOwn)
{
    server.HoldLogins();
    core.StartConnect();
    ASSERT_TRUE(server.WaitForHeldLogins(1));
    core.AbandonConnect();
    EXPECT_FALSE(core.ConnectPending());
    EXPECT_EQ(core.State(), ConnectionState::Failed);
    // The session is free at once; the login goes on aside until its server answers.
    for (int waited = 0; core.Session().AttemptPending() && waited < DeadlineMs; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(core.Session().AttemptPending());
    EXPECT_FALSE(core.Session().WaitUntilIdle(0));
    EXPECT_EQ(server.HeldLogins(), 1);
    server.ReleaseLogins();
    EXPECT_TRUE(core.Session().WaitUntilIdle(DeadlineMs));
    EXPECT_TRUE(server.WaitForDisconnect());
    EXPECT_FALSE(connection.Connected());
}

TEST_F(BackgroundConnect, ANewerAttemptDoesNotWaitForAnOlderOnesSilentBrowser)
{
    // The older attempt asks a browser that never answers, within a login time-out of 30 s.
    connection.SetBrowserPort(server.StartBrowser(QStringLiteral("KESTRUM"), false));
    core.SetPanelText(QStringLiteral(".\\kestrum"), QStringLiteral("sa"), QStringLiteral("S3cret"));
    core.StartConnect();
    ASSERT_TRUE(server.WaitForBrowserQuestions(1));

    const auto start = std::chrono::steady_clock::now();
    core.SetPanelText(other.DataSource(), QStringLiteral("sa"), QStringLiteral("S3cret"));
    EXPECT_TRUE(core.ConnectToServer());
    // The older lookup ended when it was let go, long before its 30 s: nothing runs aside.
    EXPECT_TRUE(core.Session().WaitUntilIdle(DeadlineMs));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(connection.ConnectionString().contains(other.DataSource()));
    EXPECT_TRUE(server.Logins().empty());
}

TEST_F(BackgroundConnect, TheSessionsEndOrItsCancelEndsASilentBrowsersWaitAtOnce)
{
    const quint16 browser = server.StartBrowser(QStringLiteral("KESTRUM"), false);
    const struct {
        const char* Name;
        bool InAJob;
    } cases[] = {{"the core ends during the start-up's attempt", false}, {"a job's attempt cancelled", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const int asked = server.BrowserQuestions();
        OdbcConnection named;
        named.SetDriverName(kestrum::testing::FreeTdsDriverPath());
        named.SetLoginTimeout(60);
        named.SetBrowserPort(browser);
        auto owner = std::make_unique<ToolCore>(named);
        owner->SetPanelText(QStringLiteral(".\\kestrum"), QStringLiteral("sa"), QStringLiteral("S3cret"));
        bool connected = true;
        if (c.InAJob)
            owner->Session().Post([&] { connected = owner->ConnectToServer(); }, {});
        else
            owner->StartConnect();
        ASSERT_TRUE(server.WaitForBrowserQuestions(asked + 1));
        const auto start = std::chrono::steady_clock::now();
        if (c.InAJob) {
            owner->Session().Cancel();
            EXPECT_TRUE(owner->Session().WaitUntilIdle(DeadlineMs));
            EXPECT_FALSE(connected);
        }
        owner.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    EXPECT_TRUE(server.Logins().empty());
}

TEST_F(BackgroundConnect, ARefusedLoginFailsAndKeepsTheFailingString)
{
    server.RefuseLogins(QStringLiteral("Login failed for user 'sa'."));
    EXPECT_FALSE(core.ConnectToServer());
    EXPECT_EQ(core.State(), ConnectionState::Failed);
    EXPECT_FALSE(connection.Connected());
    EXPECT_TRUE(connection.ConnectionString().contains(server.DataSource()));
}

TEST_F(BackgroundConnect, TheSettingsLoginTimeoutEndsAnUnansweredAttempt)
{
    QTemporaryDir dir;
    QFile settings(dir.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[db]\r\nserver=" + server.DataSource().toUtf8() + "\r\nuser_name=sa\r\npassword=S3cret\r\n"
                                                                      "login_timeout=1\r\n");
    settings.close();
    server.HoldLogins();
    core.StartFormCreate(dir.path() + QLatin1Char('/'));
    EXPECT_EQ(connection.LoginTimeout(), 1);
    // The server does not answer: the driver gives up after the settings' second.
    ASSERT_TRUE(WaitForTheAttempt());
    EXPECT_EQ(core.State(), ConnectionState::Failed);
    // The attempt left the server: answered now, nothing logs in after the time-out.
    server.ReleaseLogins();
    EXPECT_TRUE(server.WaitForDisconnect());
    EXPECT_TRUE(core.Session().WaitUntilIdle(DeadlineMs));
    EXPECT_TRUE(server.Logins().empty());
    EXPECT_EQ(server.OpenConnections(), 0);
}

TEST_F(BackgroundConnect, ADeferredStartUpLeavesTheOnlyAttemptToTheOperation)
{
    // The settings name one server, with Windows authentication (whose switch starts an attempt of
    // its own); the command line's connection string names another.
    QTemporaryDir dir;
    QFile settings(dir.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[db]\r\nserver=" + other.DataSource().toUtf8() + "\r\nis_authorization=1\r\n");
    settings.close();
    core.DeferConnect();
    core.StartFormCreate(dir.path() + QLatin1Char('/'));
    core.FinishFormCreate();
    EXPECT_EQ(core.State(), ConnectionState::NotTried);
    EXPECT_FALSE(core.ConnectPending());
    EXPECT_EQ(core.Session().AttemptPending(), false);

    core.ApplyConnectionString(QStringLiteral("Provider=SQLOLEDB.1;User ID=sa;Password=S3cret;Data Source=") + server.DataSource());
    EXPECT_EQ(core.Session().AttemptPending(), false);
    EXPECT_TRUE(core.ConnectToServer());
    EXPECT_EQ(server.Logins().size(), 1u);
    EXPECT_TRUE(other.Logins().empty());
    EXPECT_EQ(other.OpenConnections(), 0);
}

// Progress of a command-line run that lets the held server answer after a few polls.
class ReleasingProgress final : public IOperationProgress {
public:
    explicit ReleasingProgress(TdsTestServer& Server)
        : Server_(Server)
    {
    }
    int Polls = 0;
    int LoginsAtRelease = -1;

    void StartOperation(const QString&) override {}
    void FinishOperation() override {}
    void ProcessPendingMessages() override
    {
        if (++Polls == 5) {
            EXPECT_TRUE(Server_.WaitForHeldLogins(1));
            LoginsAtRelease = static_cast<int>(Server_.Logins().size());
            Server_.ReleaseLogins();
        }
    }

private:
    TdsTestServer& Server_;
};

TEST_F(BackgroundConnect, TheCommandLinesConnectKeepsItsProgressServed)
{
    server.HoldLogins();
    kestrum::tool::testing::RecordingDialogs dialogs;
    ReleasingProgress progress(server);
    QTemporaryDir dir;
    const QStringList arguments{QStringLiteral("kestrum"), QStringLiteral("-backup_db"),
                                QStringLiteral("/file:") + dir.filePath(QStringLiteral("t.bak")),
                                QStringLiteral("/not_add_file"), QStringLiteral("/silent")};
    RunCommandLine({core, dialogs, progress}, arguments);
    // The login waited while the progress was served, and the run went on once it was answered.
    EXPECT_GE(progress.Polls, 5);
    EXPECT_EQ(progress.LoginsAtRelease, 0);
    EXPECT_EQ(server.Logins().size(), 1u);
    EXPECT_EQ(core.State(), ConnectionState::Connected);
}

// What the user is told of a failed attempt, for each way a login fails.
struct FailureCase {
    const char* Name;
    enum Kind {
        ClosedPort,
        RefusedLogin,
        UnknownHost,
        UnknownInstance
    } Way;
    // The driver's or the server's words, which FreeTDS may repeat: the message has them once.
    const char* DriverWords;
    // A piece of the last line, what to do.
    const char* Advice;
    bool AdvisesBrowser;
};

void PrintTo(const FailureCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class FailedConnect : public BackgroundConnect, public ::testing::WithParamInterface<FailureCase> {};

const char* const Unavailable = "Adaptive Server is unavailable or does not exist";
const char* const CheckServer = "Проверьте имя сервера (панель подключения, settings.ini или файл подключения .udl)";

INSTANTIATE_TEST_SUITE_P(
    Ways, FailedConnect,
    ::testing::Values(FailureCase{"ClosedPort", FailureCase::ClosedPort, Unavailable, CheckServer, false},
                      FailureCase{"RefusedLogin", FailureCase::RefusedLogin, "Login failed for user 'sa'.",
                                  "Проверьте имя пользователя и пароль", false},
                      FailureCase{"UnknownHost", FailureCase::UnknownHost, Unavailable, CheckServer, false},
                      FailureCase{"UnknownInstance", FailureCase::UnknownInstance, Unavailable, CheckServer, true}),
    [](const ::testing::TestParamInfo<FailureCase>& Info) { return std::string(Info.param.Name); });

TEST_P(FailedConnect, TheReasonNamesTheServerAndGivesTheDriversWordsOnce)
{
    QString dataSource;
    switch (GetParam().Way) {
    case FailureCase::ClosedPort: {
        quint16 port = 0;
        {
            const TdsTestServer closed;
            port = closed.Port();
        }
        dataSource = QStringLiteral("127.0.0.1,") + QString::number(port);
        break;
    }
    case FailureCase::RefusedLogin:
        server.RefuseLogins(QStringLiteral("Login failed for user 'sa'."));
        dataSource = server.DataSource();
        break;
    case FailureCase::UnknownHost:
        dataSource = QStringLiteral("nosuchhost.invalid");
        break;
    case FailureCase::UnknownInstance:
        dataSource = QStringLiteral("nosuchhost.invalid\\TAMSEL");
        break;
    }
    const QString words = QString::fromUtf8(GetParam().DriverWords);
    const QString firstLine = QStringLiteral("Не удалось подключиться к серверу «") + dataSource + QStringLiteral("».");
    core.SetPanelText(dataSource, QStringLiteral("sa"), QStringLiteral("S3cret"));
    EXPECT_FALSE(core.ConnectToServer());
    ASSERT_EQ(core.State(), ConnectionState::Failed);
    const ConnectFailure& failure = core.Failure();
    EXPECT_EQ(failure.Server, dataSource);
    const QStringList lines = failure.Reason.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << failure.Reason.toStdString();
    EXPECT_EQ(lines.front(), firstLine);
    EXPECT_EQ(failure.Reason.count(words), 1) << failure.Reason.toStdString();
    EXPECT_EQ(QStringList(lines).removeDuplicates(), 0) << failure.Reason.toStdString();
    EXPECT_TRUE(lines.back().startsWith(QString::fromUtf8(GetParam().Advice))) << failure.Reason.toStdString();
    EXPECT_EQ(failure.Reason.contains(QStringLiteral("SQL Server Browser")), GetParam().AdvisesBrowser);

    // The same login made on the way to a statement names the server too, as its first line.
    try {
        connection.Open();
        ADD_FAILURE() << "opened";
    } catch (const kestrum::DatabaseError& error) {
        EXPECT_TRUE(error.Message().startsWith(firstLine + QStringLiteral("\r\n"))) << error.what();
        EXPECT_EQ(error.Message().count(words), 1) << error.what();
    }
}

}  // namespace
