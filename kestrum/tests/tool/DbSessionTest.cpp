// The session that owns the connection's work, without windows: one job at a time on its own
// thread, its end told on the owner's thread, questions asked there, cancel, attempts queued behind
// a job, and an end that never leaves a job waiting for an answer nobody gives.
#include "tool/core/DbSession.h"

#include "tests/sqlserver/RecordingConnection.h"
#include "utils/MyException.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using kestrum::tool::CancelledText;
using kestrum::tool::DbSession;

namespace {

// An upper bound for a stuck session, not an expected duration: a wait ends as soon as its
// condition holds.
constexpr int DeadlineMs = 60000;

QCoreApplication& Application()
{
    // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
    // static too. The object is made on the first call, once per process, and the calling thread
    // becomes the one that serves events.
    static int argc = 1;
    static char name[] = "kestrum_tool_core_tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QCoreApplication(argc, argv);
    return *application;
}

// Serves the owner's event loop until Done or the deadline; true when Done.
template <typename Condition>
bool ServeUntil(Condition Done)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done()) {
        if (clock.elapsed() > DeadlineMs)
            return false;
        // Ends told by the session arrive as events on this thread, so the loop has to process
        // them; sleeping here instead would keep a finished job's callback from running.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QString MessageOf(const std::exception_ptr& Error)
{
    // The pointer must not be null, because rethrowing a null exception_ptr is undefined. Call it
    // only for a job that is known to have failed.
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& error) {
        return kestrum::ExceptionMessage(error);
    }
}

class SessionTest : public ::testing::Test {
protected:
    // The application has to exist before a test creates its session, since events are delivered
    // through it.
    void SetUp() override { Application(); }

    // It belongs to the fixture, so it outlives the session that each test creates locally on top
    // of it.
    kestrum::testing::RecordingConnection Connection;
};

}  // namespace

TEST_F(SessionTest, OneJobAtATimeOnItsThreadItsEndToldOnTheOwners)
{
    DbSession session(Connection);
    std::vector<bool> busy;
    QObject::connect(&session, &DbSession::busyChanged, [&busy](bool Busy) { busy.push_back(Busy); });
    // Holds the job inside its body until the owner's thread has made its checks, so the session
    // is certainly busy when the second job is tried.
    std::atomic<bool> release{false};
    // These are plain variables although two threads are involved: the owner's thread reads them
    // only after the end callback has run there, by which time the job is over.
    std::thread::id jobThread;
    std::thread::id endThread;
    std::exception_ptr error;
    bool ended = false;
    session.Post(
        [&] {
            jobThread = std::this_thread::get_id();
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            throw kestrum::Exception(QStringLiteral("сбой"));
        },
        [&](std::exception_ptr Error) {
            endThread = std::this_thread::get_id();
            error = Error;
            ended = true;
        });
    // Busy must hold as soon as Post returns, without any event being served in between.
    EXPECT_TRUE(session.Busy());
    // Refused in one place while it runs, and so is a job while an attempt waits.
    try {
        session.Post([] {}, {});
        FAIL() << "a second job was taken";
    } catch (const kestrum::Exception& refusal) {
        // The refusal is thrown to the caller of Post itself and does not go through an end
        // callback.
        EXPECT_EQ(refusal.Message(), QStringLiteral("Выполняется другая операция. Дождитесь её окончания и повторите."));
    }
    release.store(true);
    ASSERT_TRUE(ServeUntil([&] { return ended; }));
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_EQ(endThread, std::this_thread::get_id());
    // An exception leaving the job does not end the thread; it is carried to the end callback as
    // its argument.
    EXPECT_EQ(MessageOf(error), QStringLiteral("сбой"));
    EXPECT_FALSE(session.Busy());
    // Exactly two changes are expected, so the refused job in between must not have announced any.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

TEST_F(SessionTest, AQuestionIsAnsweredOnTheOwnersThreadWhileTheJobWaits)
{
    DbSession session(Connection);
    std::thread::id askedOn;
    int answer = 0;
    bool ended = false;
    session.Post(
        [&] {
            EXPECT_TRUE(session.OnSessionThread());
            // The call blocks the job until the function has run on the owner's thread, which is
            // why the answer can be a plain int. It needs the owner's thread to be serving events,
            // as ServeUntil does below.
            session.CallOnOwnerThread([&] {
                askedOn = std::this_thread::get_id();
                answer = 42;
            });
        },
        [&](std::exception_ptr) { ended = true; });
    ASSERT_TRUE(ServeUntil([&] { return ended; }));
    EXPECT_EQ(askedOn, std::this_thread::get_id());
    EXPECT_EQ(answer, 42);
}

TEST_F(SessionTest, ACancelRaisesAtTheNextLookAndReachesTheCanceller)
{
    DbSession session(Connection);
    std::atomic<int> cancels{0};
    std::atomic<bool> started{false};
    std::exception_ptr error;
    bool ended = false;
    session.Post(
        [&] {
            // The canceller is set before started is raised. In the other order Cancel could
            // arrive while there is nothing to call, and the count below would be zero.
            session.SetCanceller([&cancels] { ++cancels; });
            started.store(true);
            for (;;) {
                // The only way out of this endless loop is the exception thrown here, so the test
                // ends only if the cancel is really noticed.
                session.ThrowIfCancelled();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        [&](std::exception_ptr Error) {
            error = Error;
            ended = true;
        });
    ASSERT_TRUE(ServeUntil([&] { return started.load(); }));
    session.Cancel();
    ASSERT_TRUE(ServeUntil([&] { return ended; }));
    // A cancelled job ends like a failed one, with an exception whose message is the cancel text.
    EXPECT_EQ(MessageOf(error), CancelledText());
    EXPECT_EQ(cancels.load(), 1);
    // The request is still visible after the job has ended; the end itself does not clear it.
    EXPECT_TRUE(session.CancelRequested());
}

TEST_F(SessionTest, AnAttemptWaitsBehindTheJobAndRefusesJobsUntilItHasRun)
{
    DbSession session(Connection);
    std::atomic<bool> release{false};
    // No lock is needed, because the job and the attempt run one after the other and never at the
    // same time.
    std::vector<int> order;
    bool ended = false;
    int attemptsEnded = 0;
    QObject::connect(&session, &DbSession::attemptEnded, [&attemptsEnded] { ++attemptsEnded; });
    session.Post(
        [&] {
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            order.push_back(1);
        },
        [&](std::exception_ptr) { ended = true; });
    // An attempt is accepted while a job runs, where Post would throw. Its end is told by the
    // attemptEnded signal, not by a callback.
    session.PostAttempt([&order] { order.push_back(2); });
    EXPECT_TRUE(session.AttemptPending());
    release.store(true);
    ASSERT_TRUE(ServeUntil([&] { return ended && attemptsEnded == 1; }));
    EXPECT_FALSE(session.AttemptPending());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // RequireFree throws while something runs or waits, so passing it shows that the session takes
    // jobs again.
    EXPECT_NO_THROW(session.RequireFree());
}

TEST_F(SessionTest, TheEndCancelsTheJobAndLeavesNoQuestionWaiting)
{
    std::atomic<bool> started{false};
    std::atomic<bool> asked{false};
    // Starts as true so that the false expected below can only come from the call's own result.
    std::atomic<bool> answered{true};
    std::atomic<bool> cleanedUp{false};
    bool finishedRan = false;
    // Declared outside the block, because the time to measure is that of the session's destructor,
    // which runs at the closing brace.
    QElapsedTimer clock;
    {
        DbSession session(Connection);
        session.Post(
            [&] {
                started.store(true);
                // Asked while the owner's thread is already ending the session: never shown.
                while (!session.CancelRequested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                asked.store(true);
                // The owner's thread is in the destructor by now and serves no events. The call
                // must return false at once; if it waited for an answer, the destructor would wait
                // for the job and neither would finish.
                answered.store(session.CallOnOwnerThread([] {}));
                cleanedUp.store(true);
            },
            [&](std::exception_ptr) { finishedRan = true; });
        // A job that waits in the queue is dropped at the end; this one runs.
        while (!started.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Started last in the block, so that it measures little besides the destructor.
        clock.start();
    }
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(asked.load());
    EXPECT_FALSE(answered.load());
    EXPECT_TRUE(cleanedUp.load());
    // Delivers whatever may still be queued, so a late end callback would run here and be noticed.
    // It must not run, since the session is gone.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finishedRan);
}
