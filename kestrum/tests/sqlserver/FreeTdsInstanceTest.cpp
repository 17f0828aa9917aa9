// A named instance ("host\instance") through the real FreeTDS ODBC driver: its port asked of the
// scripted server's SQL Server Browser before the login, a browser that refuses or stays silent,
// and a stop while it is silent.

#include "sqlserver/db/DatabaseError.h"
#include "tests/sqlserver/FreeTdsFixture.h"

#include <chrono>
#include <thread>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

using Clock = std::chrono::steady_clock;

class FreeTdsInstance : public FreeTdsTest {
protected:
    void SetUp() override
    {
        FreeTdsTest::SetUp();
        // Longer than any wait these tests allow: a wait that ends early was not the time-out's.
        Connection.SetLoginTimeout(60);
    }

    // The settings' way of naming an instance on this machine.
    void UseInstance(const QString& Instance, quint16 BrowserPort)
    {
        Connection.SetBrowserPort(BrowserPort);
        Connection.SetConnectionString(SaOleDbString(QStringLiteral(".\\") + Instance, QStringLiteral("S3cret")));
    }

    // The error of opening, and how long it took.
    QString OpenError(Clock::duration& Took)
    {
        const Clock::time_point start = Clock::now();
        try {
            Connection.Open();
        } catch (const DatabaseError& error) {
            Took = Clock::now() - start;
            return error.Message();
        }
        Took = Clock::now() - start;
        return QString();
    }
};

}  // namespace

TEST_F(FreeTdsInstance, TheBrowserGivesThePortTheDriverLogsInAt)
{
    UseInstance(QStringLiteral("kestrum"), Server.StartBrowser(QStringLiteral("KESTRUM")));
    Connection.Open();
    EXPECT_TRUE(Connection.Connected());
    EXPECT_GE(Server.BrowserQuestions(), 1);
    ASSERT_EQ(Server.Logins().size(), 1u);
    EXPECT_EQ(Server.Logins()[0].Password, QStringLiteral("S3cret"));
}

TEST_F(FreeTdsInstance, ABrowserThatIsNotRunningFailsAtOnceNamingHostAndInstance)
{
    UseInstance(QStringLiteral("sqlexpress"), UnusedUdpPort());
    Clock::duration took{};
    const QString message = OpenError(took);
    // FreeTDS's own lookup asked 16 times, a second each, and never saw the refusal.
    EXPECT_LT(took, std::chrono::seconds(5));
    // Under the line naming the server as the settings give it, the layer's own heading and the reason.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось подключиться к серверу «.\\sqlexpress».\r\n"
                                                  "Не удалось подключиться к серверу баз данных.\r\n")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Экземпляр \"sqlexpress\" на сервере \"localhost\" не найден"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("SQL Server Browser"))) << message.toStdString();
    EXPECT_TRUE(Server.Logins().empty());
}

TEST_F(FreeTdsInstance, ABrowserThatDoesNotAnswerEndsAtTheLoginTimeout)
{
    // SQL Server's browser says nothing about an instance it does not have.
    UseInstance(QStringLiteral("nosuch"), Server.StartBrowser(QStringLiteral("KESTRUM")));
    Connection.SetLoginTimeout(2);
    Clock::duration took{};
    const QString message = OpenError(took);
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(message.contains(QStringLiteral("не ответила за 2 с"))) << message.toStdString();
    // Asked again every second meanwhile.
    EXPECT_GE(Server.BrowserQuestions(), 2);
    EXPECT_TRUE(Server.Logins().empty());
}

TEST_F(FreeTdsInstance, AStopEndsTheWaitForASilentBrowserAtOnce)
{
    UseInstance(QStringLiteral("kestrum"), Server.StartBrowser(QStringLiteral("KESTRUM"), false));
    std::unique_ptr<DbOpening> opening = Connection.PrepareOpen();
    QString message;
    // A joining thread of its own stop: ended by the test, or by its end on a failed assertion.
    std::jthread waiting([&](std::stop_token Stop) {
        try {
            opening->Run(Stop);
        } catch (const DatabaseError& error) {
            message = error.Message();
        }
    });
    ASSERT_TRUE(Server.WaitForBrowserQuestions(1));
    const Clock::time_point start = Clock::now();
    waiting.request_stop();
    waiting.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(Server.Logins().empty());
}
