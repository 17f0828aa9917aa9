// Sends whose outcome is unknown (the server had the whole document, no answer came): found for the file with
// the same bytes after a restart too (and for the same bytes in any file within the run), settled by a later
// send or store, and still known for the run when the journal cannot be written.
#include "journal/OperationJournal.h"
#include "tests/journal/JournalTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace journaltest;

namespace {

const QString kSha = QStringLiteral("ab").repeated(32);

JournalRecord Unanswered(const QString& path, const QDateTime& when, JournalOperation operation = JournalOperation::Send)
{
    JournalRecord r = Sent(path, kSha, QString(), when);
    r.Operation = operation;
    r.ErrorCode = -15;
    r.ErrorMessage = OutcomeUnknownMessage(QStringLiteral("Запрос прерван пользователем"));
    return r;
}

class UnsettledDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(dir.isValid());
    }
    QString File() const { return dir.filePath(QStringLiteral("journal.sqlite")); }

    QTemporaryDir dir;
};

TEST_F(UnsettledDeliveryTest, AnUnansweredSendIsFoundUntilANumberSettlesIt)
{
    const QString a = QStringLiteral("/docs/a.xml"), b = QStringLiteral("/docs/b.xml");
    {
        OperationJournal journal(File());
        ASSERT_FALSE(journal.Record(Unanswered(a, t0)));
        const std::optional<JournalRecord> found = journal.UnsettledDelivery(a, kSha);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->When, t0);
        EXPECT_TRUE(found->OutcomeUnknown());
        EXPECT_FALSE(journal.UnsettledDelivery(a, QStringLiteral("cd").repeated(32)));
        // In the run that sent them, the same bytes in another file are the same document.
        EXPECT_TRUE(journal.UnsettledDelivery(b, kSha));
    }
    // Another run: the journal's rows of the file tell. A check or a status of it is no delivery and changes
    // nothing.
    OperationJournal journal(File());
    ASSERT_TRUE(journal.UnsettledDelivery(a, kSha));
    JournalRecord check = Sent(a, kSha, QString(), t0.addSecs(60));
    check.Operation = JournalOperation::Check;
    check.Result = QStringLiteral("Ошибок не обнаружено.");
    ASSERT_FALSE(journal.Record(check));
    ASSERT_TRUE(journal.UnsettledDelivery(a, kSha));
    EXPECT_EQ(journal.UnsettledDelivery(a, kSha)->DocumentPath, a);

    ASSERT_FALSE(journal.Record(Sent(a, kSha, QStringLiteral("10000000/020326/0000001"), t0.addSecs(120))));
    EXPECT_FALSE(journal.UnsettledDelivery(a, kSha));
    // A store that ends unanswered later makes it unsettled again.
    ASSERT_FALSE(journal.Record(Unanswered(a, t0.addSecs(180), JournalOperation::Store)));
    EXPECT_TRUE(journal.UnsettledDelivery(a, kSha));
    // Bytes changed since are another document.
    EXPECT_FALSE(journal.UnsettledDelivery(a, QStringLiteral("cd").repeated(32)));
}

TEST_F(UnsettledDeliveryTest, AFailureBeforeTheServerHadTheDocumentIsNotAsked)
{
    OperationJournal journal(File());
    JournalRecord refused = Sent(QStringLiteral("/docs/a.xml"), kSha, QString(), t0);
    refused.ErrorCode = -15;
    refused.ErrorMessage = QStringLiteral("Запрос прерван пользователем");
    ASSERT_FALSE(journal.Record(refused));
    EXPECT_FALSE(refused.OutcomeUnknown());
    EXPECT_FALSE(journal.UnsettledDelivery(QStringLiteral("/docs/a.xml"), kSha));
    // The marking belongs to sends and stores: a status request never registers anything.
    JournalRecord status = Status(QStringLiteral("1"), QString(), t0);
    status.ErrorMessage = OutcomeUnknownMessage(QStringLiteral("x"));
    EXPECT_FALSE(status.OutcomeUnknown());
}

TEST_F(UnsettledDeliveryTest, ARunWithoutAWritableJournalStillKnowsItsOwn)
{
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    OperationJournal journal(blocker.fileName() + QStringLiteral("/journal.sqlite"));
    ASSERT_FALSE(journal.Store().IsOpen());
    journal.Record(Unanswered(QStringLiteral("/docs/a.xml"), t0));
    ASSERT_TRUE(journal.UnsettledDelivery(QStringLiteral("/docs/a.xml"), kSha));
    journal.Record(Sent(QStringLiteral("/docs/a.xml"), kSha, QStringLiteral("10000000/020326/0000002"), t0.addSecs(5)));
    EXPECT_FALSE(journal.UnsettledDelivery(QStringLiteral("/docs/a.xml"), kSha));
}

}  // namespace
