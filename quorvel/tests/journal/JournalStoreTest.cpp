// The journal store on real SQLite files: appending, the documents it lists, filters, history, migration
// and two writers at once.
#include "journal/JournalSchema.h"
#include "journal/JournalStore.h"
#include "tests/journal/JournalTestSupport.h"
#include "journal/Sha256.h"
#include "journal/SqlConnection.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace quorvel;
using namespace journaltest;

namespace {

// Each test gets a temporary folder of its own, removed with the fixture, so no journal carries
// over. Nothing exists at File() until a test opens a store or a connection there.
class JournalStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(dir.isValid());
    }
    QString File(const char* name = "journal.sqlite") const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
};

TEST(Sha256Test, KnownDigests)
{
    // Empty input has a digest too, not an empty text, and the digits are lower case.
    EXPECT_EQ(Sha256Hex(QByteArray()), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(Sha256Hex("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(JournalStoreTest, ANewJournalHasTheCurrentSchemaInWalMode)
{
    JournalStore store(File());
    ASSERT_TRUE(store.IsOpen()) << store.Error().toStdString();
    // A second connection reads what is in the file itself, not what the store believes. WAL mode
    // is kept in the database file, so this connection reports it without having set it.
    SqlConnection check(File(), QString());
    QSqlDatabase db = check.Database();
    ASSERT_TRUE(db.open());
    QSqlError error;
    EXPECT_EQ(JournalSchemaVersion(db, error), JournalStore::kSchemaVersion);
    QSqlQuery mode(db);
    ASSERT_TRUE(mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next());
    EXPECT_EQ(mode.value(0).toString(), QStringLiteral("wal"));
}

TEST_F(JournalStoreTest, TheLatestOperationOfEachDocumentComesFirst)
{
    // The first document has rows at 0, 1 and 3 seconds and the second at 2, so the first leads
    // the list although it was sent earlier. Ordering by the first operation would turn the list
    // round.
    JournalStore store(File());
    ASSERT_TRUE(store.Append(Sent(QStringLiteral("/docs/a.xml"), QStringLiteral("aa"), QStringLiteral("N-1"), t0))) << store.Error().toStdString();
    ASSERT_TRUE(store.Append(Status(QStringLiteral("N-1"), QStringLiteral("Принят\n2026-03-02\n"), t0.addSecs(1)))) << store.Error().toStdString();
    ASSERT_TRUE(store.Append(Sent(QStringLiteral("/docs/b.xml"), QStringLiteral("bb"), QStringLiteral("N-2"), t0.addSecs(2)))) << store.Error().toStdString();
    ASSERT_TRUE(store.Append(Status(QStringLiteral("N-1"), QStringLiteral("Зарегистрирован\n2026-03-02\n"), t0.addSecs(3)))) << store.Error().toStdString();

    const auto documents = store.Documents({});
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].Path, QStringLiteral("/docs/a.xml"));
    EXPECT_EQ(documents[0].Number, QStringLiteral("N-1"));
    // The list shows only the first line of the latest status; the history below keeps the whole
    // text with its date line.
    EXPECT_EQ(documents[0].Status, QStringLiteral("Зарегистрирован"));
    EXPECT_EQ(documents[0].LastOperation, QStringLiteral("status"));
    EXPECT_EQ(documents[0].Kind, QStringLiteral("ДТ"));
    EXPECT_EQ(documents[0].LastTime, t0.addSecs(3));
    EXPECT_EQ(documents[1].Path, QStringLiteral("/docs/b.xml"));
    EXPECT_EQ(documents[1].Status, QString());

    // The status rows belong to the document that was given the number, with its path and hash.
    const auto history = store.History(documents[0].Key);
    // History runs oldest first, the opposite of the document list, so index 2 is the status from
    // second 3.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].Operation, JournalOperation::Send);
    EXPECT_EQ(history[2].Operation, JournalOperation::Status);
    EXPECT_EQ(history[2].DocumentPath, QStringLiteral("/docs/a.xml"));
    EXPECT_EQ(history[2].Sha256, QStringLiteral("aa"));
    EXPECT_EQ(history[2].Result, QStringLiteral("Зарегистрирован\n2026-03-02\n"));
}

// Path and hash together tell documents apart: the second send repeats both and joins the first
// document, while the third has the same path with hash a2 and starts another. Four appended rows
// therefore give three documents.
TEST_F(JournalStoreTest, EditedBytesMakeANewDocumentAndFailuresKeepTheNumber)
{
    JournalStore store(File());
    ASSERT_TRUE(store.Append(Sent(QStringLiteral("/docs/a.xml"), QStringLiteral("aa"), QStringLiteral("N-1"), t0))) << store.Error().toStdString();
    // The failed send brings no number. Its error becomes the document's last outcome, but N-1
    // from the earlier send must stay, or later status rows could no longer be matched to it.
    JournalRecord failed = Sent(QStringLiteral("/docs/a.xml"), QStringLiteral("aa"), QString(), t0.addSecs(1));
    failed.ErrorCode = -3;
    failed.ErrorMessage = QStringLiteral("Не удалось соединиться");
    ASSERT_TRUE(store.Append(failed)) << store.Error().toStdString();
    ASSERT_TRUE(store.Append(Sent(QStringLiteral("/docs/a.xml"), QStringLiteral("a2"), QStringLiteral("N-9"), t0.addSecs(2)))) << store.Error().toStdString();
    // No send was given X-5, so the row gets a document of its own with a number and no path.
    JournalRecord unknown = Status(QStringLiteral("X-5"), QStringLiteral("Не найден\n"), t0.addSecs(3));
    ASSERT_TRUE(store.Append(unknown)) << store.Error().toStdString();

    const auto documents = store.Documents({});
    ASSERT_EQ(documents.size(), 3u);
    EXPECT_EQ(documents[0].Number, QStringLiteral("X-5"));
    EXPECT_EQ(documents[0].Path, QString());
    EXPECT_EQ(documents[1].Number, QStringLiteral("N-9"));
    EXPECT_EQ(documents[2].Number, QStringLiteral("N-1"));
    EXPECT_EQ(documents[2].LastOutcome, QStringLiteral("Ошибка -3: Не удалось соединиться"));
    // Numbers come newest first like the documents, and the failed send's empty number adds no
    // entry.
    EXPECT_EQ(store.Numbers(10), (QStringList{QStringLiteral("X-5"), QStringLiteral("N-9"), QStringLiteral("N-1")}));
}

TEST_F(JournalStoreTest, FiltersByNumberFileNameAndDates)
{
    JournalStore store(File());
    ASSERT_TRUE(store.Append(Sent(QStringLiteral("/docs/import_05.xml"), QStringLiteral("a"), QStringLiteral("10005000/020326/0000001"), t0))) << store.Error().toStdString();
    ASSERT_TRUE(store.Append(Sent(QStringLiteral("/docs/export.xml"), QStringLiteral("b"), QStringLiteral("10005000/030326/0000002"), t0.addDays(1)))) << store.Error().toStdString();
    ASSERT_TRUE(store.Append(Sent(QStringLiteral("/docs/100%_.xml"), QStringLiteral("c"), QStringLiteral("10005000/050326/0000003"), t0.addDays(3)))) << store.Error().toStdString();

    // The expected list holds the last digit of each number found, in the order listed, so a wrong
    // order fails as well as a wrong set.
    struct Case {
        JournalFilter filter;
        QStringList numbersEnding;
    };
    // Date filters are given as local calendar days, so the base day is taken from the local time
    // of t0. The three sends fall on this day, the next and the third after it.
    const QDate day = t0.toLocalTime().date();
    // Text is matched in the number or the file name, whatever the case. Were the underscore a
    // wildcard, _05 would find all three rows, since 10005000 contains 005. Both date bounds are
    // inclusive and either may be left open: up to day + 2 finds 2 and 1, but not 3, which was
    // sent on day + 3. Text and dates must both match: 10005000 is in every number, and the dates
    // narrow it to 2.
    const Case cases[] = {
        {{QStringLiteral("IMPORT"), {}, {}}, {QStringLiteral("1")}},
        {{QStringLiteral("030326"), {}, {}}, {QStringLiteral("2")}},
        {{QStringLiteral("%_"), {}, {}}, {QStringLiteral("3")}},  // wildcards are plain characters
        {{QStringLiteral("_05"), {}, {}}, {QStringLiteral("1")}},
        {{QString(), day, day}, {QStringLiteral("1")}},
        {{QString(), day.addDays(1), {}}, {QStringLiteral("3"), QStringLiteral("2")}},
        {{QString(), {}, day.addDays(2)}, {QStringLiteral("2"), QStringLiteral("1")}},
        {{QStringLiteral("10005000"), day.addDays(1), day.addDays(1)}, {QStringLiteral("2")}},
        {{QStringLiteral("nothing"), {}, {}}, {}},
    };
    for (const Case& c : cases) {
        QStringList found;
        for (const JournalDocument& d : store.Documents(c.filter))
            found << d.Number.right(1);
        EXPECT_EQ(found, c.numbersEnding) << c.filter.Text.toStdString();
    }
}

TEST_F(JournalStoreTest, AVersion1JournalIsBroughtForward)
{
    {
        // The old connection lives in a block of its own, so it is closed before the store opens
        // the file and changes the schema.
        SqlConnection old(File(), QString());
        QSqlDatabase db = old.Database();
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE operations (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, operation TEXT NOT NULL,"
            " document_path TEXT NOT NULL, sha256 TEXT NOT NULL, kind TEXT NOT NULL, server TEXT NOT NULL,"
            " port INTEGER NOT NULL, number TEXT NOT NULL, result TEXT NOT NULL, check_errors INTEGER NOT NULL,"
            " error_code INTEGER NOT NULL, error_message TEXT NOT NULL)")));
        // The status row has neither path nor hash; only N-1 ties it to the send. Bringing the
        // journal forward has to make that link, giving one document with two history rows instead
        // of two documents.
        ASSERT_TRUE(q.exec(QStringLiteral(
            "INSERT INTO operations VALUES (1, '2026-03-02T09:00:00.000Z', 'send', '/d/a.xml', 'aa', 'ДТ', 's', 443,"
            " 'N-1', '', -1, 0, ''), (2, '2026-03-02T09:00:01.000Z', 'status', '', '', '', 's', 443, 'N-1',"
            " 'Выпуск разрешён\n', -1, 0, '')")));
        // The store tells the schema from user_version, which SQLite leaves at 0 in a new file, so
        // the hand-made table must be marked as version 1.
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA user_version = 1")));
    }
    JournalStore store(File());
    ASSERT_TRUE(store.IsOpen()) << store.Error().toStdString();
    const auto documents = store.Documents({});
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].Number, QStringLiteral("N-1"));
    EXPECT_EQ(documents[0].Status, QStringLiteral("Выпуск разрешён"));
    EXPECT_EQ(store.History(documents[0].Key).size(), 2u);
    // A new row must find the document built from the old rows by its number, so the migrated data
    // also has to serve later appends.
    ASSERT_TRUE(store.Append(Status(QStringLiteral("N-1"), QStringLiteral("Отозван\n"), t0.addSecs(5)))) << store.Error().toStdString();
    EXPECT_EQ(store.Documents({}).at(0).Status, QStringLiteral("Отозван"));
}

TEST_F(JournalStoreTest, AJournalOfANewerProgramIsLeftAlone)
{
    {
        SqlConnection newer(File(), QString());
        QSqlDatabase db = newer.Database();
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Setting the version is enough to make a valid database file, with no tables needed. 99
        // stands above kSchemaVersion, so the store must refuse it.
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA user_version = 99")));
    }
    JournalStore store(File());
    EXPECT_FALSE(store.IsOpen());
    EXPECT_TRUE(store.Error().contains(QStringLiteral("более новой версией"))) << store.Error().toStdString();
    // Unlike a damaged file, a newer one stays in its place: the store remains closed, nothing is
    // moved aside and appends return false.
    EXPECT_TRUE(store.MovedAsideTo().isEmpty());
    EXPECT_FALSE(store.Append(Sent(QStringLiteral("/d/a.xml"), QStringLiteral("a"), QStringLiteral("N"), t0)));
}

TEST_F(JournalStoreTest, TwoWritersAtOnceLoseNoRow)
{
    constexpr int perWriter = 150;
    {
        // The schema is made before the threads start, so they compete only over appending rows,
        // not over creating the tables.
        JournalStore create(File());
        ASSERT_TRUE(create.IsOpen());
    }
    auto writer = [this](int id, int* failures) {
        // Each thread opens its own store, because a Qt SQL connection may be used only in the
        // thread that created it.
        JournalStore store(File());
        for (int i = 0; i < perWriter; ++i) {
            // The hash is the same in every row, so the writer's id and the index in the path are
            // what keep the documents apart.
            const QString path = QStringLiteral("/w%1/doc%2.xml").arg(id).arg(i);
            if (!store.Append(Sent(path, QStringLiteral("s"), QStringLiteral("N-%1-%2").arg(id).arg(i), t0.addSecs(i))))
                ++*failures;
        }
    };
    int failuresA = 0, failuresB = 0;
    std::thread a(writer, 1, &failuresA);
    std::thread b(writer, 2, &failuresB);
    // Each counter is written by one thread and read only after its join, so plain ints are
    // enough.
    a.join();
    b.join();
    EXPECT_EQ(failuresA, 0);
    EXPECT_EQ(failuresB, 0);
    JournalStore store(File());
    // Two writers with 150 sends each must leave 300 documents; a lost row or two merged ones
    // would lower the count.
    EXPECT_EQ(store.Documents({}).size(), std::size_t{2 * perWriter});
}

}  // namespace
