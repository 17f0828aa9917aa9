// The journal under load: a lock another program holds never stops the window's thread for long and never
// turns the journal off (the rows wait and are written when it is gone), an older journal is brought
// forward on a thread of its own while rows wait, and texts from a server are kept whole once and listed
// shortened.
#include "journal/JournalSchema.h"
#include "journal/JournalStore.h"
#include "journal/OperationJournal.h"
#include "journal/SqlConnection.h"
#include "tests/journal/JournalTestSupport.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace quorvel;
using namespace journaltest;

namespace {

// A journal as the first version of the program wrote it (WAL, the operations alone): a send and a status
// for each of its documents.
void WriteVersion1Journal(const QString& path, int documents)
{
    SqlConnection old(path, QString());
    QSqlDatabase db = old.Database();
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
    ASSERT_TRUE(q.exec(QStringLiteral(
        "CREATE TABLE operations (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, operation TEXT NOT NULL,"
        " document_path TEXT NOT NULL, sha256 TEXT NOT NULL, kind TEXT NOT NULL, server TEXT NOT NULL,"
        " port INTEGER NOT NULL, number TEXT NOT NULL, result TEXT NOT NULL, check_errors INTEGER NOT NULL,"
        " error_code INTEGER NOT NULL, error_message TEXT NOT NULL)")));
    ASSERT_TRUE(db.transaction());
    QSqlQuery insert(db);
    ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO operations (at, operation, document_path, sha256, kind, server,"
                                              " port, number, result, check_errors, error_code, error_message)"
                                              " VALUES (?, ?, ?, ?, 'ДТ', 's', 443, ?, ?, -1, 0, '')")));
    for (int i = 0; i < documents; ++i) {
        const QString number = QStringLiteral("N-%1").arg(i);
        insert.addBindValue(StoredTime(t0.addSecs(2 * i)));
        insert.addBindValue(QStringLiteral("send"));
        insert.addBindValue(QStringLiteral("/d/%1.xml").arg(i));
        insert.addBindValue(QStringLiteral("sha%1").arg(i));
        insert.addBindValue(number);
        insert.addBindValue(QString(0, QChar()));
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
        insert.addBindValue(StoredTime(t0.addSecs(2 * i + 1)));
        insert.addBindValue(QStringLiteral("status"));
        insert.addBindValue(QString(0, QChar()));
        insert.addBindValue(QString(0, QChar()));
        insert.addBindValue(number);
        insert.addBindValue(QStringLiteral("Выпуск разрешён\n"));
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
    ASSERT_TRUE(db.commit());
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA user_version = 1")));
}

int SchemaVersion(const QString& path)
{
    SqlConnection check(path, QString());
    QSqlDatabase db = check.Database();
    if (!db.open())
        return -1;
    QSqlError error;
    return JournalSchemaVersion(db, error);
}

// Polls the journal as its timer would, until bringing forward is over and no row waits (or a minute passed).
bool SettleDown(OperationJournal& journal)
{
    QElapsedTimer waited;
    waited.start();
    while (journal.BringingForward() || journal.PendingRows() > 0) {
        if (waited.elapsed() > 60000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        journal.Poll();
    }
    return true;
}

class JournalLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(dir.isValid());
    }
    QString File() const { return dir.filePath(QStringLiteral("journal.sqlite")); }
    QTemporaryDir dir;
};

TEST_F(JournalLockTest, RowsMeetingAnotherProgramsLockWaitAndAreWrittenWhenItIsGone)
{
    OperationJournal journal(File());
    ASSERT_TRUE(journal.Store().IsOpen()) << journal.Store().Error().toStdString();
    ASSERT_FALSE(journal.Record(Sent(QStringLiteral("/d/a.xml"), QStringLiteral("aa"), QStringLiteral("N-1"), t0)));
    int changes = 0;
    journal.SetOnChange([&changes] { ++changes; });
    {
        LockHolder other(File());
        QElapsedTimer took;
        took.start();
        // Neither row is the run's trouble: nothing is told, the journal stays on.
        EXPECT_FALSE(journal.Record(Status(QStringLiteral("N-1"), QStringLiteral("Зарегистрирован\n"), t0.addSecs(1))));
        EXPECT_FALSE(journal.Record(Sent(QStringLiteral("/d/b.xml"), QStringLiteral("bb"), QStringLiteral("N-2"), t0.addSecs(2))));
        // The window's thread waits a moment per row, never the store's full busy time-out.
        EXPECT_LT(took.elapsed(), JournalStore::kBusyTimeoutMs / 2);
        EXPECT_EQ(journal.PendingRows(), 2);
        EXPECT_TRUE(journal.StateText().contains(QStringLiteral("Ожидают записи операций: 2"))) << journal.StateText().toStdString();
        EXPECT_FALSE(journal.TakeNotice().has_value());
        EXPECT_TRUE(journal.Store().IsOpen());
        EXPECT_GE(changes, 2);
        journal.Poll();  // still held: still waiting
        EXPECT_EQ(journal.PendingRows(), 2);
    }
    journal.Poll();
    EXPECT_EQ(journal.PendingRows(), 0);
    EXPECT_TRUE(journal.StateText().isEmpty());
    // Written in the order they came: the status belongs to the document the send before it numbered.
    const auto documents = journal.Store().Documents({});
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].Number, QStringLiteral("N-2"));
    EXPECT_EQ(documents[1].Number, QStringLiteral("N-1"));
    EXPECT_EQ(documents[1].Status, QStringLiteral("Зарегистрирован"));
    EXPECT_EQ(journal.Store().History(documents[1].Key).size(), 2u);
}

TEST_F(JournalLockTest, RowsStillWaitingWhenTheProgramEndsAreWrittenThen)
{
    {
        const JournalStore create(File());
    }
    std::promise<void> locked;
    // The other program, on a thread of its own: it holds the lock for a second and then lets go.
    std::thread other([this, &locked] {
        LockHolder holder(File());
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    });
    locked.get_future().wait();
    {
        OperationJournal journal(File());
        EXPECT_FALSE(journal.Record(Sent(QStringLiteral("/d/a.xml"), QStringLiteral("aa"), QStringLiteral("N-1"), t0)));
        EXPECT_EQ(journal.PendingRows(), 1);
    }  // the program ends while the lock is still held: the last try waits for it
    other.join();
    JournalStore store(File());
    EXPECT_EQ(store.Documents({}).size(), 1u);
}

TEST_F(JournalLockTest, AnOlderJournalIsBroughtForwardWhileRowsWait)
{
    constexpr int kDocuments = 3000;
    WriteVersion1Journal(File(), kDocuments);
    OperationJournal journal(File());
    // The constructor returns at once: bringing forward runs on a thread of its own.
    EXPECT_TRUE(journal.BringingForward());
    EXPECT_FALSE(journal.TakeNotice().has_value());
    EXPECT_TRUE(journal.StateText().startsWith(QStringLiteral("Журнал обновляется"))) << journal.StateText().toStdString();
    EXPECT_FALSE(journal.Record(Status(QStringLiteral("N-7"), QStringLiteral("Отозван\n"), t0.addDays(1))));
    ASSERT_TRUE(SettleDown(journal));
    EXPECT_FALSE(journal.TakeNotice().has_value());
    EXPECT_EQ(journal.BringForwardPercent(), 100);
    EXPECT_EQ(SchemaVersion(File()), JournalStore::kSchemaVersion);
    const auto documents = journal.Store().Documents({});
    ASSERT_EQ(documents.size(), std::size_t{kDocuments});
    // The row that waited went to the document its number belongs to, after the old rows.
    EXPECT_EQ(documents[0].Number, QStringLiteral("N-7"));
    EXPECT_EQ(documents[0].Status, QStringLiteral("Отозван"));
    EXPECT_EQ(journal.Store().History(documents[0].Key).size(), 3u);
}

TEST_F(JournalLockTest, WhileAnotherProgramHoldsTheOlderJournalThisOneWaitsAndLosesNothing)
{
    WriteVersion1Journal(File(), 10);
    LockHolder other(File());  // as a first program bringing the same journal forward would
    OperationJournal journal(File());
    EXPECT_TRUE(journal.BringingForward());
    EXPECT_FALSE(journal.Record(Sent(QStringLiteral("/d/new.xml"), QStringLiteral("nn"), QStringLiteral("N-new"), t0.addDays(1))));
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        journal.Poll();
    }
    EXPECT_TRUE(journal.BringingForward());
    EXPECT_EQ(journal.PendingRows(), 1);
    EXPECT_FALSE(journal.TakeNotice().has_value());
    other.Release();
    ASSERT_TRUE(SettleDown(journal));
    EXPECT_FALSE(journal.TakeNotice().has_value());
    const auto documents = journal.Store().Documents({});
    ASSERT_EQ(documents.size(), 11u);
    EXPECT_EQ(documents[0].Number, QStringLiteral("N-new"));
}

TEST_F(JournalLockTest, AServersLongTextIsKeptWholeOnceAndListedShortened)
{
    JournalStore store(File());
    const QString status = QStringLiteral("Зарегистрирован") + QString(1000000, QLatin1Char('x'));
    ASSERT_TRUE(store.Append(Sent(QStringLiteral("/d/a.xml"), QStringLiteral("aa"), QStringLiteral("N-1"), t0)));
    ASSERT_TRUE(store.Append(Status(QStringLiteral("N-1"), status, t0.addSecs(1))));
    const auto documents = store.Documents({});
    ASSERT_EQ(documents.size(), 1u);
    const QString note = QStringLiteral("… [всего символов: %1]").arg(status.size());
    EXPECT_EQ(documents[0].Status, status.left(kShownTextLimit) + note);
    EXPECT_EQ(documents[0].LastOutcome, status.left(kShownTextLimit) + note);

    const auto whole = store.History(documents[0].Key);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[1].Result, status);
    const auto shortened = store.History(documents[0].Key, true);
    ASSERT_EQ(shortened.size(), 2u);
    EXPECT_EQ(shortened[1].Result, status.left(kShownTextLimit) + note);
    EXPECT_EQ(shortened[0].Result, QString());
    QString result, message;
    ASSERT_TRUE(store.OperationTexts(shortened[1].Id, result, message));
    EXPECT_EQ(result, status);
    EXPECT_TRUE(message.isEmpty());
    EXPECT_FALSE(store.OperationTexts(9999, result, message));

    // Stored once: the operation's row holds it whole, the document's row a line of it.
    SqlConnection check(File(), QString());
    QSqlDatabase db = check.Database();
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT max(length(status)), max(length(last_outcome)) FROM documents")) && q.next());
    EXPECT_LT(q.value(0).toInt(), kShownTextLimit + 40);
    EXPECT_LT(q.value(1).toInt(), kShownTextLimit + 40);
}

TEST_F(JournalLockTest, LongTextsOfAVersion2JournalAreShortenedInItsListAndKeptInItsOperations)
{
    const QString status = QString(500000, QChar(0x0416));
    {
        JournalStore store(File());
        ASSERT_TRUE(store.Append(Sent(QStringLiteral("/d/a.xml"), QStringLiteral("aa"), QStringLiteral("N-1"), t0)));
        ASSERT_TRUE(store.Append(Status(QStringLiteral("N-1"), status, t0.addSecs(1))));
        ASSERT_TRUE(store.Append(Sent(QStringLiteral("/d/b.xml"), QStringLiteral("bb"), QStringLiteral("N-2"), t0.addSecs(2))));
    }
    {
        // The list as the previous version kept it: the whole first line.
        SqlConnection older(File(), QString());
        QSqlDatabase db = older.Database();
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE documents SET status = ?, last_outcome = ? WHERE number = 'N-1'"));
        q.addBindValue(status);
        q.addBindValue(status);
        ASSERT_TRUE(q.exec());
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA user_version = 2")));
    }
    JournalStore store(File());
    ASSERT_TRUE(store.IsOpen()) << store.Error().toStdString();
    EXPECT_EQ(SchemaVersion(File()), JournalStore::kSchemaVersion);
    const auto documents = store.Documents({});
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[1].Status, ShortenedText(status));
    EXPECT_EQ(documents[0].Number, QStringLiteral("N-2"));
    EXPECT_EQ(documents[0].LastOutcome, QStringLiteral("Получен номер N-2"));
    EXPECT_EQ(store.History(documents[1].Key).at(1).Result, status);
}

}  // namespace
