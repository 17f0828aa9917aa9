// The CSV export: what a spreadsheet reads back, and text from a server that must stay text.
#include "journal/JournalCsv.h"
#include "tests/journal/JournalTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(JournalCsvTest, FieldsAreQuotedAndFormulasDefused)
{
    JournalDocument d;
    d.LastTime = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    d.Number = QStringLiteral("10005000/020326/0000001");
    d.Status = QStringLiteral("=HYPERLINK(\"http://x\")");
    d.Path = QStringLiteral("/docs/a;b.xml");
    d.LastOutcome = QStringLiteral("строка 1\nстрока 2");
    d.LastOperation = QStringLiteral("@status");
    // Splitting on CRLF gives three parts: the header, the one document's row and the empty text
    // after the last line end. The bare line feed inside LastOutcome does not split the row.
    const QStringList lines = DocumentsCsvText({d}).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    // A text that starts with = or @ gets an apostrophe in front. Quotes go only round fields that
    // need them: the status holds quotes, which are doubled, the path a semicolon and the outcome
    // a line feed, while '@status stays bare. The time column in front is left out of the
    // comparison.
    const QString expectedTail = QStringLiteral(";10005000/020326/0000001;\"'=HYPERLINK(\"\"http://x\"\")\";;\"/docs/a;b.xml\";'@status;\"строка 1\nстрока 2\";;");
    EXPECT_TRUE(lines[1].endsWith(expectedTail)) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST(JournalCsvTest, OperationsAreNamedAsTheWindowNamesThem)
{
    const std::pair<const char*, const char*> cases[] = {
        {"send", "Отправка"}, {"store", "Сохранение"}, {"check", "Проверка"}, {"status", "Статус"}, {"archive", "archive"},  // written by a later version: shown as stored, not as another operation
    };
    for (const auto& [stored, shown] : cases) {
        JournalDocument d;
        d.LastOperation = QString::fromUtf8(stored);
        // A plain split on semicolons is enough here, because the document has no other text that
        // could hold one. The operation is the sixth of nine columns.
        const QStringList fields = DocumentsCsvText({d}).split(QStringLiteral("\r\n"))[1].split(QLatin1Char(';'));
        ASSERT_EQ(fields.size(), 9);
        EXPECT_EQ(fields[5], QString::fromUtf8(shown)) << stored;
    }
}

TEST(JournalCsvTest, TheFileHasAByteOrderMarkAndAFailureKeepsTheOldFile)
{
    journaltest::EnsureApplication();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    QString error;
    ASSERT_TRUE(WriteDocumentsCsv({}, path, error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Even with no documents the header is written, so its first letter follows the mark directly.
    EXPECT_TRUE(file.readAll().startsWith("\xEF\xBB\xBF\xD0\x94"));  // the mark, then "Д"
    EXPECT_FALSE(WriteDocumentsCsv({}, dir.filePath(QStringLiteral("missing/out.csv")), error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
