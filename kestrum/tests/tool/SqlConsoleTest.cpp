// The SQL console's result model and export text over a recording connection: values of every
// length survive the packing, and the export is their text as it is.
#include "tests/sqlserver/RecordingConnection.h"
#include "tool/core/SqlConsole.h"
#include "tool/core/ToolCore.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrum::tool;
using kestrum::testing::RecordingConnection;
using kestrum::testing::Table;

namespace {

TEST(SqlConsole, KeepsValuesOfEveryLengthAndExportsThemAsTheyAre)
{
    // Lengths around the packing's edges: one and two length bytes, a value larger than a block.
    const QString cyrillic = QString(200, QChar(u'Ж'));
    const QString huge = QString(3 * 1024 * 1024 / 2 + 7, QLatin1Char('x'));
    const QList<QStringList> rows = {{QStringLiteral("1"), QString(127, QLatin1Char('a')), QString()},
                                     {QStringLiteral("2"), QString(128, QLatin1Char('b')), cyrillic},
                                     {QStringLiteral("3"), huge, QStringLiteral("a\tb\r\nc")},
                                     {QStringLiteral("4"), QStringLiteral("Ёж"), QString(16384, QLatin1Char('z'))}};
    RecordingConnection connection;
    connection.AnswerQuery(QStringLiteral("select *"), Table{{QStringLiteral("id"), QStringLiteral("a"), QStringLiteral("Б")}, rows});
    ToolCore core(connection);
    SqlConsole console(core);
    console.OpenQuery(QStringLiteral("work"), QStringLiteral("select *"));

    const SqlResultModel& result = console.Result();
    ASSERT_EQ(result.RecordCount(), 4);
    QString expected = QStringLiteral("id\ta\tБ\r\n");
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(result.Text(row, column), rows[row][column]) << row << ' ' << column;
        expected += rows[row].join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    EXPECT_EQ(ExportText(result), expected);
    // The file holds the same text in its code page, whether ASCII is copied as it is or encoded.
    QTemporaryDir dir;
    for (const char* codePage : {"windows-1251", "UTF-16LE"}) {
        const QString file = dir.filePath(QString::fromLatin1(codePage));
        SaveExport(result, file, QString::fromLatin1(codePage));
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        QStringEncoder encoder(codePage);
        EXPECT_TRUE(saved.readAll() == encoder.encode(expected)) << codePage;
    }
    EXPECT_TRUE(connection.Log.contains(QStringLiteral("DefaultDatabase=work")));
    EXPECT_TRUE(connection.Log.contains(QStringLiteral("Query(3600).Open: select *")));
}

TEST(SqlConsole, CountTexts)
{
    EXPECT_EQ(RecordCountText(-1), QStringLiteral("Результат неизвестен."));
    EXPECT_EQ(RecordCountText(1000001), QStringLiteral("Обработано 1000001 запись"));
    EXPECT_EQ(RecordCountText(3000000000LL), QStringLiteral("Обработано 3000000000 записей"));
}

// The statements that write an edited record back: only the fields they need, binary values as
// bytes, a NULL key compared with IS NULL.
TEST(RecordEditor, StatementsNameOnlyWhatTheyNeed)
{
    EditTarget target;
    target.Table = QStringLiteral("[db].[dbo].[t]");
    target.Columns = {QStringLiteral("[id]"), QStringLiteral("[name]"), QString(), QStringLiteral("[photo]")};
    target.KeyFields = {0};
    target.Binary = {false, false, false, true};
    const std::vector<FieldValue> original = {QStringLiteral("7"), QStringLiteral("Анна"), QStringLiteral("4"), std::nullopt};
    PendingRecord pending{0, false, original, {false, true, false, true}};
    pending.Values[1] = QStringLiteral("Ася");
    pending.Values[3] = QStringLiteral("0x00ff");

    const auto parameters = [](const EditStatement& Statement) {
        QStringList texts;
        for (const auto& [name, value] : Statement.Parameters)
            texts << name + QLatin1Char('=') + (value.isNull() ? QStringLiteral("NULL") : value.typeId() == QMetaType::QByteArray ? QString::fromLatin1(value.toByteArray().toHex())
                                                                                                                                  : value.toString());
        return texts.join(QLatin1Char(' '));
    };
    EditStatement update = UpdateStatement(target, original, pending);
    // Found by its key and by the values read of the fields it changes, so nobody's change is lost.
    EXPECT_EQ(update.Text, QStringLiteral("UPDATE [db].[dbo].[t] SET [name] = :v1, [photo] = :v2 WHERE [id] = :k1 AND [name] = :k2 AND [photo] IS NULL"));
    EXPECT_EQ(parameters(update), QStringLiteral("v1=Ася v2=00ff k1=7 k2=Анна"));
    // A column that cannot be compared ("ntext") is left out of the condition.
    target.Traits = {{}, {true, true, false}, {}, {}};
    EXPECT_EQ(UpdateStatement(target, original, pending).Text,
              QStringLiteral("UPDATE [db].[dbo].[t] SET [name] = :v1, [photo] = :v2 WHERE [id] = :k1 AND [photo] IS NULL"));
    target.Traits.clear();

    // Set to NULL: a binary NULL for a binary column; a key read as NULL.
    target.KeyFields = {0, 1};
    pending.Values[3] = std::nullopt;
    std::vector<FieldValue> nullKey = original;
    nullKey[0] = std::nullopt;
    update = UpdateStatement(target, nullKey, pending);
    EXPECT_EQ(update.Text, QStringLiteral("UPDATE [db].[dbo].[t] SET [name] = :v1, [photo] = :v2 WHERE [id] IS NULL AND [name] = :k1 AND [photo] IS NULL"));
    EXPECT_EQ(update.Parameters[1].second.typeId(), QMetaType::QByteArray);
    EXPECT_TRUE(update.Parameters[1].second.isNull());
    EXPECT_EQ(DeleteStatement(target, original).Text, QStringLiteral("DELETE FROM [db].[dbo].[t] WHERE [id] = :k1 AND [name] = :k2"));

    // An insert names the fields given a value; the computed one never.
    PendingRecord inserted{0, true, {std::nullopt, std::nullopt, QStringLiteral("9"), std::nullopt}, {false, false, true, false}};
    EXPECT_EQ(InsertStatement(target, inserted).Text, QStringLiteral("INSERT INTO [db].[dbo].[t] DEFAULT VALUES"));
    inserted.Values[1] = QString();
    inserted.Values[3] = QStringLiteral("0x");
    const EditStatement insert = InsertStatement(target, inserted);
    EXPECT_EQ(insert.Text, QStringLiteral("INSERT INTO [db].[dbo].[t] ([name], [photo]) VALUES (:v1, :v2)"));
    EXPECT_EQ(parameters(insert), QStringLiteral("v1= v2="));
    EXPECT_FALSE(insert.Parameters[0].second.isNull());

    // Not binary data: refused before any statement is made.
    for (const QString& bad : {QStringLiteral("00ff"), QStringLiteral("0x0"), QStringLiteral("0xZZ")}) {
        inserted.Values[3] = bad;
        EXPECT_THROW(InsertStatement(target, inserted), kestrum::Exception) << qPrintable(bad);
    }
}

}  // namespace
