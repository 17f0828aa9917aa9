// Rows another program's lock still keeps out of the journal when the program ends: kept whole in a file
// beside the journal and the user told where, written first by the next start and only then removed, once
// even when two programs start together or a program stopped before removing the file; a file not to be
// trusted is told of and set aside; a file that cannot be written is told with the rows to note down.
#include "journal/JournalStore.h"
#include "journal/KeptRows.h"
#include "journal/KeptRowsFiles.h"
#include "journal/OperationJournal.h"
#include "journal/Sha256.h"
#include "tests/journal/JournalTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <vector>

using namespace quorvel;
using namespace journaltest;

namespace {

// The end's wait for the lock in these tests (the program waits the store's full 10 s).
constexpr int kEndWaitMs = 300;

// One run's rows with every field set: Cyrillic, a long answer, a check, a send of unknown outcome.
std::vector<JournalRecord> RowsOfARun()
{
    JournalRecord sent = Sent(QStringLiteral("/d/Декларация «1».xml"), QStringLiteral("aa11"),
                              QStringLiteral("10005000/020326/0000001"), t0.addMSecs(123));
    sent.Port = 8443;
    JournalRecord status = Status(QStringLiteral("10005000/020326/0000001"),
                                  QStringLiteral("Выпуск разрешён\r\n") + QString(300000, QChar(0x0416)), t0.addSecs(2));
    JournalRecord check;
    check.When = t0.addSecs(3);
    check.Operation = JournalOperation::Check;
    check.DocumentPath = QStringLiteral("/d/МДП.xml");
    check.Sha256 = QStringLiteral("bb22");
    check.Kind = QStringLiteral("МДП");
    check.Server = QStringLiteral("127.0.44.1");
    check.Result = QStringLiteral("Ошибка обработки документа.\n\"поле\" \\ 1");
    check.CheckErrors = 2;
    JournalRecord unknown = Sent(QStringLiteral("/d/Декларация 2.xml"), QStringLiteral("cc33"), QString(), t0.addSecs(4));
    unknown.ErrorCode = -5;
    unknown.ErrorMessage = OutcomeUnknownMessage(QStringLiteral("соединение закрыто"));
    return {sent, status, check, unknown};
}

// Every column of both tables, in order: what the journal holds, to compare with a journal written directly.
std::vector<QVariantList> Contents(const QString& path)
{
    SqlConnection connection(path, QStringLiteral("QSQLITE_OPEN_READONLY"));
    QSqlDatabase db = connection.Database();
    EXPECT_TRUE(db.open());
    std::vector<QVariantList> rows;
    for (const char* sql : {"SELECT * FROM operations ORDER BY id", "SELECT * FROM documents ORDER BY key"}) {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QString::fromLatin1(sql))) << query.lastError().text().toStdString();
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            rows.push_back(row);
        }
    }
    return rows;
}

QString KeptText(int rows, const QString& file)
{
    return QStringLiteral("Журнал занят другой программой. Записи операций (%1) сохранены в файле «%2» и будут внесены в "
                          "журнал при следующем запуске программы.")
        .arg(rows)
        .arg(QDir::toNativeSeparators(file));
}

// A file as the writer makes it, with the body given: its checksum is right, whatever the body says.
QByteArray WithHeader(const QByteArray& body, const char* version = "1")
{
    KeptRows empty;
    empty.Id = QStringLiteral("0b5b7e36-52a4-4f8e-9d6c-2f3b7a1c9e40");
    const QByteArray made = KeptRowsBytes(empty);
    const QByteArray magic = made.left(made.indexOf(' '));
    return magic + ' ' + version + ' ' + Sha256Hex(body).toLatin1() + '\n' + body;
}

class KeptRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(dir.isValid());
    }
    QString File() const { return dir.filePath(QStringLiteral("journal.sqlite")); }

    // A run that ends while another program holds the journal: its rows kept in a file, which is returned.
    QString EndWhileLocked(const std::vector<JournalRecord>& rows)
    {
        {
            const JournalStore create(File());
        }
        LockHolder other(File());
        OperationJournal journal(File());
        for (const JournalRecord& r : rows)
            EXPECT_FALSE(journal.Record(r));
        const std::optional<JournalEndNotice> notice = journal.Finish(kEndWaitMs);
        const QStringList files = KeptRowsFiles(File());
        EXPECT_EQ(files.size(), 1);
        EXPECT_TRUE(notice.has_value());
        if (files.size() != 1 || !notice)
            return {};
        EXPECT_FALSE(notice->Lost);
        EXPECT_EQ(notice->Text.toStdString(), KeptText(static_cast<int>(rows.size()), files[0]).toStdString());
        EXPECT_EQ(journal.PendingRows(), 0);
        return files[0];
    }

    QTemporaryDir dir;
};

TEST(KeptRowsFormat, ReadsBackEveryFieldExactly)
{
    JournalRecord odd = Status(QString(), QString(), QDateTime());  // no time at all
    odd.Id = qint64{1} << 53;
    odd.DocumentPath = QString(QChar(0xD800)) + QStringLiteral("Ж") + QChar(0) + QStringLiteral("\t\"\\") + QChar(0xDC00);
    odd.Kind = QString(QChar(0xFEFF)) + QStringLiteral("ДТ");  // Qt's JSON reader drops it when written plainly
    odd.Port = INT_MIN;
    odd.CheckErrors = INT_MAX;
    odd.ErrorCode = -1;
    odd.ErrorMessage = QStringLiteral("😀 «кавычки»\r\n");
    KeptRows kept;
    kept.Id = QStringLiteral("6f1c0c1e-3b7a-4d55-9a43-0c6a4e2b9f11");
    kept.Rows = RowsOfARun();
    kept.Rows.push_back(odd);
    const QByteArray bytes = KeptRowsBytes(kept);
    // Cyrillic is written as it is: a person can read the file.
    EXPECT_TRUE(bytes.contains(QStringLiteral("Декларация").toUtf8()));
    QString error;
    const std::optional<KeptRows> back = ReadKeptRows(bytes, error);
    ASSERT_TRUE(back.has_value()) << error.toStdString();
    EXPECT_EQ(back->Id, kept.Id);
    ASSERT_EQ(back->Rows.size(), kept.Rows.size());
    for (std::size_t i = 0; i < kept.Rows.size(); ++i)
        EXPECT_TRUE(back->Rows[i] == kept.Rows[i]) << "row " << i;
    EXPECT_FALSE(back->Rows.back().When.isValid());
}

TEST(KeptRowsFormat, RefusesWhatItDidNotWrite)
{
    KeptRows one;
    one.Id = QStringLiteral("6f1c0c1e-3b7a-4d55-9a43-0c6a4e2b9f11");
    one.Rows = {Sent(QStringLiteral("/d/a.xml"), QStringLiteral("aa"), QStringLiteral("N-1"), t0)};
    const QByteArray good = KeptRowsBytes(one);
    const QByteArray body = good.mid(good.indexOf('\n') + 1);
    const auto changed = [&body](const char* from, const char* to) {
        QByteArray b = body;
        EXPECT_TRUE(b.contains(from)) << from;
        return WithHeader(b.replace(from, to));
    };
    QByteArray flipped = good;
    flipped[flipped.size() - 5] = static_cast<char>(flipped[flipped.size() - 5] ^ 1);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        {"empty", QByteArray(), "нет строки заголовка"},
        {"another program's file", QByteArrayLiteral("PK\x03\x04 zip\n{}"), "файл записан не этой программой"},
        {"a later version", WithHeader(body, "2"), "неизвестная версия формата"},
        {"cut short", good.left(good.size() - 3), "контрольная сумма не совпадает"},
        {"a bit changed", flipped, "контрольная сумма не совпадает"},
        {"not JSON", WithHeader("{\"id\": "), "содержимое не читается как JSON"},
        {"an array", WithHeader("[]"), "содержимое не читается как JSON"},
        {"a field more", changed("\"rows\":", "\"more\": 1, \"rows\":"), "неверный набор полей"},
        {"an id that is no UUID", changed("6f1c0c1e-", "6f1c0c1e-x"), "неверный идентификатор файла"},
        {"a port as text", changed("\"port\": 443", "\"port\": \"443\""), "запись 1: неверное поле «port»"},
        {"a port past 32 bits", changed("\"port\": 443", "\"port\": 2147483648"), "запись 1: неверное поле «port»"},
        {"a fraction", changed("\"check_errors\": -1", "\"check_errors\": -1.5"), "запись 1: неверное поле «check_errors»"},
        {"an unknown operation", changed("\"send\"", "\"delete\""), "запись 1: неверное поле «operation»"},
        {"a time of another form", changed("T09:00:00.000Z", " 09:00"), "запись 1: неверное поле «at»"},
        {"a field missing", changed("\"kind\": \"ДТ\",", ""), "запись 1: неверный набор полей"},
        {"a row that is no object", changed("\"rows\": [", "\"rows\": [1, "), "запись 1: неверный набор полей"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(ReadKeptRows(c.bytes, error).has_value());
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
    }
}

TEST_F(KeptRowsTest, RowsTheLockStillKeepsOutAreKeptAndWrittenFirstAtTheNextStart)
{
    const std::vector<JournalRecord> rows = RowsOfARun();
    const QString kept = EndWhileLocked(rows);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(File()).absolutePath());
    const KeptFile file = ReadKeptRowsFile(kept);
    ASSERT_EQ(file.State, KeptFileState::Read) << file.Error.toStdString();
    EXPECT_TRUE(file.Rows.Rows == rows);

    const JournalRecord later = Sent(QStringLiteral("/d/later.xml"), QStringLiteral("dd44"), QStringLiteral("N-later"), t0.addDays(1));
    {
        LockHolder other(File());
        // The next start meets the lock again: the kept rows wait ahead of its own, and stay in their file.
        OperationJournal next(File());
        EXPECT_EQ(next.PendingRows(), 4);
        EXPECT_FALSE(next.TakeNotice().has_value());
        // The send of unknown outcome is not in the journal yet, and still asked about before the bytes go again.
        const std::optional<JournalRecord> unsettled = next.UnsettledDelivery(rows[3].DocumentPath, rows[3].Sha256);
        ASSERT_TRUE(unsettled.has_value());
        EXPECT_TRUE(*unsettled == rows[3]);
        EXPECT_FALSE(next.Record(later));
        EXPECT_EQ(next.PendingRows(), 5);
        next.Poll();
        EXPECT_EQ(next.PendingRows(), 5);
        EXPECT_TRUE(QFileInfo::exists(kept));
        other.Release();
        next.Poll();
        EXPECT_EQ(next.PendingRows(), 0);
        EXPECT_FALSE(QFileInfo::exists(kept));
        EXPECT_FALSE(next.TakeNotice().has_value());
    }
    // In the journal as if written at the time, in order: the same as a journal they went to directly.
    const QString direct = dir.filePath(QStringLiteral("direct.sqlite"));
    {
        JournalStore store(direct);
        for (const JournalRecord& r : rows)
            ASSERT_TRUE(store.Append(r));
        ASSERT_TRUE(store.Append(later));
    }
    EXPECT_EQ(Contents(File()), Contents(direct));
    EXPECT_EQ(Contents(File()).size(), 5u + 4u);
}

TEST_F(KeptRowsTest, TwoProgramsStartingTogetherWriteTheKeptRowsOnce)
{
    const std::vector<JournalRecord> rows = RowsOfARun();
    const QString kept = EndWhileLocked(rows);
    ASSERT_FALSE(kept.isEmpty());
    const QByteArray bytes = ReadBytes(kept);
    const std::size_t before = Contents(File()).size();
    {
        LockHolder other(File());
        // Both read the file before either could write: whichever commits first writes the rows.
        OperationJournal first(File());
        OperationJournal second(File());
        EXPECT_EQ(first.PendingRows(), 4);
        EXPECT_EQ(second.PendingRows(), 4);
        other.Release();
        second.Poll();
        EXPECT_FALSE(QFileInfo::exists(kept));
        first.Poll();
        EXPECT_EQ(first.PendingRows(), 0);
        EXPECT_EQ(second.PendingRows(), 0);
    }
    const std::vector<QVariantList> once = Contents(File());
    EXPECT_EQ(once.size(), before + 4 + 3);  // four operations, three documents
    // A program stopped after writing them and before removing the file: the next start finds them written.
    WriteBytes(kept, bytes);
    {
        OperationJournal again(File());
        EXPECT_EQ(again.PendingRows(), 0);
        EXPECT_FALSE(again.TakeNotice().has_value());
    }
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_EQ(Contents(File()), once);
}

TEST_F(KeptRowsTest, AFileNotToBeTrustedIsToldOfAndSetAsideAndNothingElseIsLost)
{
    const QString kept = EndWhileLocked(RowsOfARun());
    ASSERT_FALSE(kept.isEmpty());
    const QByteArray good = ReadBytes(kept);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"cut short", good.left(good.size() / 2), "контрольная сумма не совпадает: файл изменён или записан не полностью"},
        {"another program's", QByteArrayLiteral("<?xml version=\"1.0\"?>\n<rows/>"), "файл записан не этой программой"},
    };
    // Named to come before the good file: each is told of and passed over, and the good one is still written.
    const QString name = File() + QStringLiteral(".kept-00000000-000000000-1.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(name, c.bytes);
        if (!QFileInfo::exists(kept))
            WriteBytes(kept, good);
        LockHolder other(File());  // the good rows wait, the damaged file is dealt with at once
        OperationJournal journal(File());
        EXPECT_EQ(journal.PendingRows(), 4);
        const QString aside = name + QStringLiteral(".damaged");
        EXPECT_FALSE(QFileInfo::exists(name));
        EXPECT_EQ(ReadBytes(aside), c.bytes);
        const std::optional<QString> notice = journal.TakeNotice();
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->toStdString(),
                  QStringLiteral("Файл «%1» с записями операций, отложенными для журнала, повреждён или записан не этой "
                                 "программой (%2); записи из него в журнал не внесены.\nФайл сохранён как «%3». Сообщите "
                                 "администратору.")
                      .arg(QDir::toNativeSeparators(name), QString::fromUtf8(c.reason), QDir::toNativeSeparators(aside))
                      .toStdString());
        EXPECT_FALSE(journal.TakeNotice().has_value());
        // The good rows, still locked out, stay in their file: an end tells nothing of them.
        EXPECT_FALSE(journal.Finish(kEndWaitMs).has_value());
        EXPECT_TRUE(QFileInfo::exists(kept));
        QFile::remove(aside);
    }
    // The good file's rows were never lost: written once the lock is gone.
    {
        OperationJournal journal(File());
        EXPECT_EQ(journal.PendingRows(), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_EQ(Contents(File()).size(), 4u + 3u);
}

// Where the file cannot be written: a read-only folder, or the journal's folder gone while the program ran.
class KeptRowsUnwritableTest : public KeptRowsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeptRowsUnwritableTest, TheUserIsToldPlainlyWithTheRowsToNoteDown)
{
    const bool readOnly = GetParam();
    if (readOnly && ::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    const QString folder = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/journal.sqlite");
    {
        const JournalStore create(path);
    }
    const std::vector<JournalRecord> rows = RowsOfARun();
    std::optional<JournalEndNotice> notice;
    {
        LockHolder other(path);
        OperationJournal journal(path);
        for (const JournalRecord& r : rows)
            journal.Record(r);
        if (readOnly) {
            ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            ASSERT_TRUE(QDir().rename(folder, dir.filePath(QStringLiteral("moved"))));
            WriteBytes(folder, "a file where the folder was");
        }
        notice = journal.Finish(kEndWaitMs);
        EXPECT_EQ(journal.PendingRows(), 0);
        if (readOnly)
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->Lost);
    const QString text = notice->Text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Журнал занят другой программой. Записи операций (4) не удалось сохранить в "
                                               "файле «%1")
                                    .arg(QDir::toNativeSeparators(folder))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Эти операции не будут внесены в журнал. Перепишите их:\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("сохранены в файле")));
    // A line for each row: its time, operation, document, number, and what went wrong.
    const QStringList lines = text.section(QStringLiteral("Перепишите их:\n"), 1).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], rows[0].When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                            + QStringLiteral(" — Отправка, документ «/d/Декларация «1».xml», номер «10005000/020326/0000001»"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" — Статус, номер «10005000/020326/0000001»")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" — Проверка, документ «/d/МДП.xml»"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" — Отправка, документ «/d/Декларация 2.xml», Исход неизвестен: документ "
                                                 "передан серверу полностью, ответ не получен (соединение закрыто). Сервер "
                                                 "мог зарегистрировать документ.")))
        << lines[3].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Places, KeptRowsUnwritableTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& place) { return place.param ? "ReadOnlyFolder" : "FolderGone"; });

}  // namespace
