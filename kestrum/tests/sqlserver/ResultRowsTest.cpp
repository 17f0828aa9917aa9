// The packed rows a query keeps: every value comes back as it went in, across blocks, NULLs and
// values longer than a block included.

#include "sqlserver/odbc/ResultRows.h"

#include <gtest/gtest.h>

using namespace kestrum::odbc;

namespace {

Field Text(const QString& Value)
{
    return Field{Value, {}, false};
}

Field Bytes(const QByteArray& Value)
{
    return Field{{}, Value, false};
}

Field Null()
{
    return Field{};
}

}  // namespace

TEST(ResultRows, GivesBackEveryValueOfMixedColumns)
{
    const std::vector<Column> columns{{QStringLiteral("a"), false, {}}, {QStringLiteral("b"), true, {}}, {QStringLiteral("c"), false, {}}};
    ResultRows rows;
    rows.Reset(columns);
    // 307,200 UTF-16 characters take 614,400 bytes, as many as longBytes below.
    const QString longText(300 * 1024, QChar(u'Ж'));  // longer than a block
    const QByteArray longBytes(600 * 1024, '\x7F');
    std::vector<Row> written;
    for (int i = 0; i < 5000; ++i) {
        // Column c is NULL in every third row and an empty text in the others, so the store must
        // keep the two apart.
        Row row{Text(QStringLiteral("строка %1").arg(i)), Bytes(QByteArray::number(i)), i % 3 == 0 ? Null() : Text(QString())};
        if (i == 1234)
            row = {Text(longText), Bytes(longBytes), Null()};
        // Puts NULLs in the first two columns, which are filled in the other rows.
        if (i == 4321)
            row = {Null(), Null(), Text(QStringLiteral("x"))};
        rows.Append(row);
        written.push_back(row);
    }
    ASSERT_EQ(rows.Count(), 5000);
    // Reading starts after the last Append(), so this also shows that later rows leave earlier
    // ones intact.
    for (qint64 r = 0; r < rows.Count(); ++r) {
        const Row& row = written[static_cast<size_t>(r)];
        for (size_t c = 0; c < columns.size(); ++c) {
            ASSERT_EQ(rows.IsNull(r, c), row[c].Null) << r << " " << c;
            // NULL fields are read too and must compare equal to the empty value that was written.
            if (columns[c].Binary)
                ASSERT_TRUE(rows.Bytes(r, c) == row[c].Bytes) << r;
            else
                ASSERT_TRUE(rows.Text(r, c) == row[c].Text) << r << " " << c;
        }
    }
    // Resetting must drop the rows as well as the columns.
    rows.Reset({});
    EXPECT_EQ(rows.Count(), 0);
}
