// The SQL console's result model and export text over a recording connection: values of every
// length survive the packing, and the export is their text as it is.
#include "RecordingConnection.h"
#include "SqlConsole.h"
#include "ToolCore.h"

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
    EXPECT_TRUE(connection.Log.contains(QStringLiteral("DefaultDatabase=work")));
    EXPECT_TRUE(connection.Log.contains(QStringLiteral("Query(3600).Open: select *")));
}

TEST(SqlConsole, CountTexts)
{
    EXPECT_EQ(RecordCountText(-1), QStringLiteral("Результат неизвестен."));
    EXPECT_EQ(RecordCountText(1000001), QStringLiteral("Обработано 1000001 запись"));
    EXPECT_EQ(RecordCountText(3000000000LL), QStringLiteral("Обработано 3000000000 записей"));
}

}  // namespace
