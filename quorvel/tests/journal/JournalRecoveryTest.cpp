// A journal that is damaged, or cannot be written, never stands in the way: the damaged file is set aside
// (never deleted) and a new one started; an unusable one is reported once and skipped.
#include "journal/JournalStore.h"
#include "tests/journal/JournalTestSupport.h"
#include "journal/OperationJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quorvel;
using namespace journaltest;

namespace {

class JournalRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(dir.isValid());
    }
    QString File(const char* name = "journal.sqlite") const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

TEST_F(JournalRecoveryTest, AFileThatIsNoDatabaseIsMovedAsideAndANewOneStarted)
{
    const QByteArray garbage = QByteArray("not a database at all, but somebody's notes\n").repeated(200);
    WriteBytes(File(), garbage);
    OperationJournal journal(File());
    ASSERT_TRUE(journal.Store().IsOpen()) << journal.Store().Error().toStdString();
    const QString aside = journal.Store().MovedAsideTo();
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_EQ(QFileInfo(aside).absolutePath(), QFileInfo(File()).absolutePath());
    EXPECT_EQ(ReadBytes(aside), garbage);  // kept as it was

    const std::optional<QString> notice = journal.TakeNotice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->contains(QDir::toNativeSeparators(aside)));
    EXPECT_FALSE(journal.TakeNotice().has_value());
    EXPECT_FALSE(journal.Record(Sent(QStringLiteral("/d/a.xml"), QStringLiteral("a"), QStringLiteral("N"), t0)).has_value());
    EXPECT_EQ(journal.Store().Documents({}).size(), 1u);
}

TEST_F(JournalRecoveryTest, ADamagedJournalIsMovedAsideAndNothingIsOverwritten)
{
    {
        JournalStore store(File());
        ASSERT_TRUE(store.Append(Sent(QStringLiteral("/d/a.xml"), QStringLiteral("a"), QStringLiteral("N"), t0))) << store.Error().toStdString();
    }
    // Overwrite the header's magic: SQLite no longer takes it for a database.
    QByteArray bytes = ReadBytes(File());
    ASSERT_GT(bytes.size(), 100);
    bytes.replace(0, 16, QByteArray(16, 'X'));
    WriteBytes(File(), bytes);
    // A file already set aside at the same second is not replaced.
    const QString taken = File() + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    WriteBytes(taken, QByteArray("earlier"));

    JournalStore store(File());
    ASSERT_TRUE(store.IsOpen()) << store.Error().toStdString();
    EXPECT_EQ(ReadBytes(store.MovedAsideTo()), bytes);
    EXPECT_EQ(ReadBytes(taken), QByteArray("earlier"));
    EXPECT_TRUE(store.Documents({}).empty());
}

// Places no journal can be written, whoever runs the test (root passes permission bits, not these).
TEST_F(JournalRecoveryTest, AJournalThatCannotBeWrittenIsReportedOnceAndSkipped)
{
    WriteBytes(File("plain-file"), "x");
    const QString cases[] = {
        File("plain-file") + QStringLiteral("/journal.sqlite"),       // the folder is a file
        QStringLiteral("/proc/quorvel-journal-test/journal.sqlite"),  // a file system that takes no new files
        dir.path(),                                                   // the journal's name is a folder
    };
    for (const QString& path : cases) {
        OperationJournal journal(path);
        EXPECT_FALSE(journal.Store().IsOpen()) << path.toStdString();
        const std::optional<QString> first = journal.TakeNotice();
        ASSERT_TRUE(first.has_value()) << path.toStdString();
        EXPECT_TRUE(first->startsWith(QStringLiteral("Журнал отправленных документов недоступен: "))) << first->toStdString();
        EXPECT_FALSE(journal.Record(Sent(QStringLiteral("/d/a.xml"), QStringLiteral("a"), QStringLiteral("N"), t0)).has_value());
        EXPECT_FALSE(journal.TakeNotice().has_value());
    }
}

TEST_F(JournalRecoveryTest, AReadOnlyFolderIsReportedAtTheFirstOperation)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the other unwritable places are tested above";
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    OperationJournal journal(folder + QStringLiteral("/journal.sqlite"));
    const std::optional<QString> told = journal.Record(Sent(QStringLiteral("/d/a.xml"), QStringLiteral("a"), QStringLiteral("N"), t0));
    ASSERT_TRUE(told.has_value() || journal.TakeNotice().has_value());
    EXPECT_FALSE(journal.Record(Sent(QStringLiteral("/d/b.xml"), QStringLiteral("b"), QStringLiteral("M"), t0)).has_value());
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(JournalRecoveryTest, WhereTheJournalLives)
{
    EXPECT_TRUE(JournalFilePath(QString()).endsWith(QStringLiteral("/journal.sqlite")));
    EXPECT_EQ(JournalFilePath(dir.path()), dir.filePath(QStringLiteral("journal.sqlite")));
    EXPECT_EQ(JournalFilePath(File("office.db")), File("office.db"));
    EXPECT_EQ(JournalFilePath(QStringLiteral("sub/j.sqlite")),
              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sub/j.sqlite")));
}

}  // namespace
