// The server session against the customs-data test server, through the real transport and a real journal: the
// order and thread of what it reports, one request at a time, and a running request stopped at once with its row
// written whole.
#include "exchange/ServerSession.h"

#include "CustomsServer.h"
#include "journal/OperationJournal.h"
#include "tests/transport/support/Loopback.h"
#include "tests/transport/support/TestPki.h"
#include "transport/RequestErrors.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel;
using customs_test::CustomsServer;
using customs_test::Fault;
using customs_test::Operation;

namespace {

using Clock = std::chrono::steady_clock;

// Serves the thread's events until done() holds or timeoutMs has passed; whether done() held.
bool ServeUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        // Work queued to this thread by the session's thread is delivered here, so a test that
        // waited without this call would never see it. The 10 ms bound one round when events keep
        // coming, so that done() and the deadline are looked at again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// What the session reported, in order, and whether each came on the thread the test runs on.
struct Report {
    std::string what;
    bool onOwnersThread = false;
};

// Every test gets its own server, certificates, journal and session. The session gets the journal
// as a plain pointer, so the journal must be created before it and destroyed after it. The slots
// connected in SetUp fill reports_ and outcomes_, which the tests read after serving events.
class ServerSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv for its whole life, so they must not
        // be locals that end with this function.
        static int argc = 1;
        static char name[] = "quorvel_session_tests";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr)
            app_ = new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const std::string ca = Path("ca.pem");
        // SSL_CERT_FILE and SSL_CERT_DIR are the variables OpenSSL takes its default trust from.
        // Both are pointed at the test folder before a request runs, so that the certificate
        // issued below can be verified.
        pki_.WriteCaFile(ca);
        ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
        ::setenv("SSL_CERT_DIR", dir_.path().toStdString().c_str(), 1);
        server_ = std::make_unique<CustomsServer>();
        // The callback keeps the address it was last given, which is then used for the certificate
        // and for the requests.
        const int error = quorvel::testing::OnOwn443("ServerSessionTest", [this](const std::string& address) {
            address_ = address;
            return server_->Listen(address, 443);
        });
        if (error == EACCES || error == EPERM)
            GTEST_SKIP() << "binding port 443 needs root (or CAP_NET_BIND_SERVICE); the server's port is fixed";
        ASSERT_EQ(error, 0);
        // The certificate names the address, so it can be issued only once listening has settled
        // which one that is; the server starts after it has the certificate.
        quorvel::testing::TestPki::WriteIdentityFiles(pki_.Issue({{address_}, {}}), Path("server.pem"), Path("server.key"));
        server_->UseCertificate(Path("server.pem"), Path("server.key"));
        server_->Start();

        document_ = dir_.filePath(QStringLiteral("declaration.xml"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_SAMPLES_DIR "/declaration_im40.xml"), document_));
        journal_ = std::make_unique<OperationJournal>(dir_.filePath(QStringLiteral("journal.sqlite")));
        session_ = std::make_unique<ServerSession>();
        session_->SetJournal(journal_.get());
        // Connected without a context object, so the lambda runs directly on whichever thread
        // emits the signal. That is what makes the thread comparison meaningful: with a context
        // object Qt could move the call to that object's thread and hide a wrong one.
        QObject::connect(session_.get(), &ServerSession::busyChanged, [this](bool busy) {
            reports_.push_back({busy ? "busy" : "idle", QThread::currentThread() == app_->thread()});
        });
        QObject::connect(session_.get(), &ServerSession::finished, [this](const RequestOutcome& outcome) {
            outcomes_.push_back(outcome);
            reports_.push_back({"finished", QThread::currentThread() == app_->thread()});
        });
    }

    void TearDown() override
    {
        // The session goes first, since its thread may still be using the journal and the server.
        // Resetting an empty pointer does nothing, which covers a test that has already destroyed
        // the session and a SetUp that ended early.
        session_.reset();
        journal_.reset();
        server_.reset();
    }

    std::string Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }

    ServerRequest Request(ServerOperation operation) const
    {
        ServerRequest request;
        request.Operation = operation;
        request.DocumentPath = document_;
        request.Kind = QStringLiteral("ДТ");
        request.Settings.Server = QString::fromStdString(address_);
        // Well above the 1.5 and 3 second delays the tests set, so a slow answer isn't cut off by
        // the idle limit.
        request.Settings.IdleLimitSeconds = 60;
        return request;
    }

    // A session that has not yet run anything isn't busy either, so an outcome is required as
    // well. Before waiting with this for a further request, outcomes_ must be cleared.
    bool Idle() const { return !session_->Busy() && !outcomes_.empty(); }

    // Rows come grouped by document, so with several documents the last row need not be the
    // newest. The tests here use a single document.
    std::vector<JournalRecord> Rows() const
    {
        std::vector<JournalRecord> rows;
        for (const JournalDocument& document : journal_->Store().Documents({})) {
            for (JournalRecord& row : journal_->Store().History(document.Key))
                rows.push_back(std::move(row));
        }
        return rows;
    }

    static QCoreApplication* app_;
    QTemporaryDir dir_;
    quorvel::testing::TestPki pki_;
    std::unique_ptr<CustomsServer> server_;
    std::string address_;
    QString document_;
    std::unique_ptr<OperationJournal> journal_;
    std::unique_ptr<ServerSession> session_;
    std::vector<Report> reports_;
    std::vector<RequestOutcome> outcomes_;
};

QCoreApplication* ServerSessionTest::app_ = nullptr;

}  // namespace

TEST_F(ServerSessionTest, ARequestReportsBusyThenItsOutcomeThenIdleOnTheOwnersThread)
{
    const std::uint64_t id = session_->Post(Request(ServerOperation::Send));
    ASSERT_NE(id, 0U);
    // Busy from the moment Post returns, before any event has been served.
    EXPECT_TRUE(session_->Busy());
    ASSERT_TRUE(ServeUntil([this] { return Idle(); }));

    ASSERT_EQ(reports_.size(), 3U);
    EXPECT_EQ(reports_[0].what, "busy");
    EXPECT_EQ(reports_[1].what, "finished");
    EXPECT_EQ(reports_[2].what, "idle");
    for (const Report& report : reports_)
        EXPECT_TRUE(report.onOwnersThread) << report.what;
    ASSERT_EQ(outcomes_.size(), 1U);
    EXPECT_EQ(outcomes_[0].Id, id);
    EXPECT_EQ(outcomes_[0].End, RequestEnd::Answered);
    ASSERT_EQ(outcomes_[0].Numbers.size(), 1U);
    // The row was in the journal before the outcome was reported.
    const std::vector<JournalRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].Number, outcomes_[0].Numbers[0]);
    EXPECT_EQ(rows[0].Kind, QStringLiteral("ДТ"));
}

TEST_F(ServerSessionTest, ASecondRequestWhileOneRunsIsRefusedAndTheWindowThreadStaysFree)
{
    server_->SetFault(Operation::Send, Fault::Slow);
    // Keeps the first request running long enough for the loop below to make many attempts.
    server_->SetSlowDelay(std::chrono::milliseconds(1500));
    ASSERT_NE(session_->Post(Request(ServerOperation::Send)), 0U);
    int served = 0;
    // Nothing pumps this thread's events but this loop: the request runs on the session's thread.
    ASSERT_TRUE(ServeUntil([&] {
        // Has to come before the Post: once the session is idle, a further request would be
        // accepted instead of refused.
        if (Idle())
            return true;
        ++served;
        EXPECT_EQ(session_->Post(Request(ServerOperation::Check)), 0U);
        return false;
    }));
    // If the request held this thread for its 1.5 seconds, the loop would get only a few rounds.
    EXPECT_GT(served, 20);

    ASSERT_EQ(outcomes_.size(), 1U);
    EXPECT_EQ(outcomes_[0].Operation, ServerOperation::Send);
    // The refused requests left no trace, neither at the server nor in the journal.
    ASSERT_EQ(server_->Requests().size(), 1U);
    EXPECT_EQ(Rows().size(), 1U);
    // Once idle, the next request is taken.
    ASSERT_NE(session_->Post(Request(ServerOperation::Check)), 0U);
    // Idle() wouldn't do here, because the first outcome is still in the list; the wait is for the
    // second one.
    ASSERT_TRUE(ServeUntil([this] { return outcomes_.size() == 2 && !session_->Busy(); }));
    EXPECT_EQ(Rows().size(), 2U);
}

// Stopped from the window (its close) or with the session going: ended at once, the row of the cancelled send
// written whole (its outcome unknown, as the server had the document), the document sent once.
TEST_F(ServerSessionTest, ARunningRequestStopsAtOnceWithItsRowWhole)
{
    // Destroying comes second, as no session is left after that round.
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "the session destroyed" : "the session stopped");
        // Both rounds share one server and one journal, so the checks compare with the counts
        // taken here.
        const std::size_t before = server_->Requests().size();
        const std::size_t rowsBefore = Rows().size();
        reports_.clear();
        outcomes_.clear();
        server_->SetFault(Operation::Send, Fault::Slow);
        server_->SetSlowDelay(std::chrono::milliseconds(3000));
        ASSERT_NE(session_->Post(Request(ServerOperation::Send)), 0U);
        // Stops only after the server has received the request; an earlier stop could cancel it
        // before the document was sent, and the outcome would not be unknown.
        ASSERT_TRUE(ServeUntil([&] { return server_->Requests().size() > before; }));

        const Clock::time_point start = Clock::now();
        if (destroyed) {
            session_.reset();
        } else {
            session_->Stop();
            // No events are served between Stop and these checks, so the cancelled outcome and the
            // idle report must have arrived by the time Stop returns.
            EXPECT_FALSE(session_->Busy());
        }
        // Far less than the 3 second delay, which shows that stopping doesn't wait for the answer.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));

        if (!destroyed) {
            ASSERT_EQ(outcomes_.size(), 1U);
            EXPECT_EQ(outcomes_[0].End, RequestEnd::Cancelled);
            EXPECT_EQ(reports_.back().what, "idle");
        }
        const std::vector<JournalRecord> rows = Rows();
        ASSERT_EQ(rows.size(), rowsBefore + 1);
        EXPECT_EQ(rows.back().ErrorCode, kRequestCancelled);
        EXPECT_TRUE(rows.back().OutcomeUnknown());
        EXPECT_EQ(server_->Requests().size(), before + 1);
        server_->ClearFaults();
        // The server may still be holding the slow answer of the dropped request; it has to finish
        // before the next round sets its faults and counts.
        ASSERT_TRUE(server_->WaitUntilIdle(std::chrono::seconds(30)));
    }
}

// The question comes on the window's thread while the request waits; "no" sends nothing and writes nothing.
TEST_F(ServerSessionTest, TheQuestionIsAskedOnTheOwnersThreadBeforeTheBytesGoAgain)
{
    struct Answering final : RequestQuestions {
        bool SendAgain(const JournalRecord& earlier) override
        {
            asked.push_back(earlier);
            onOwnersThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            return false;
        }
        std::vector<JournalRecord> asked;
        bool onOwnersThread = false;
    } questions;
    session_->SetQuestions(&questions);
    server_->SetFault(Operation::Send, Fault::Slow);
    server_->SetSlowDelay(std::chrono::milliseconds(3000));
    ASSERT_NE(session_->Post(Request(ServerOperation::Send)), 0U);
    ASSERT_TRUE(ServeUntil([this] { return !server_->Requests().empty(); }));
    // Leaves a cancelled send with an unknown outcome in the journal. That row is what makes the
    // second send of the same document ask first.
    session_->Stop();
    server_->ClearFaults();
    const std::size_t before = server_->Requests().size();
    // Without this the cancelled outcome would satisfy Idle() on its own, and outcomes_[0] below
    // would be the wrong one.
    outcomes_.clear();

    ASSERT_NE(session_->Post(Request(ServerOperation::Send)), 0U);
    ASSERT_TRUE(ServeUntil([this] { return Idle(); }));

    ASSERT_EQ(questions.asked.size(), 1U);
    EXPECT_TRUE(questions.onOwnersThread);
    EXPECT_EQ(questions.asked[0].ErrorCode, kRequestCancelled);
    EXPECT_EQ(outcomes_[0].End, RequestEnd::Declined);
    EXPECT_EQ(server_->Requests().size(), before);
    EXPECT_EQ(Rows().size(), 1U);
    // The session outlives this function's local questions object, so its pointer is taken back
    // before the object goes.
    session_->SetQuestions(nullptr);
}
