/*
 * Checks how ParseParameters turns declared :name markers into ODBC's ? placeholders and lists in
 * Order the names to bind, leaving literals, quoted names and comments alone.
 */
#include "sqlserver/odbc/SqlParameters.h"

#include <gtest/gtest.h>

using kestrum::odbc::ParseParameters;

TEST(SqlParameters, ReplacesDeclaredMarkersOnly)
{
    const QStringList declared{QStringLiteral("binaryData")};
    const auto parsed = ParseParameters(
        QStringLiteral("INSERT INTO t (a, b) VALUES ('x:binaryData', :BINARYDATA) -- :binaryData\n"
                       "/* :binaryData */ select [a:binaryData], \"b:binaryData\", :other, :binaryData2, ::binaryData, :binaryData"),
        declared);
    EXPECT_EQ(parsed.Text,
              QStringLiteral("INSERT INTO t (a, b) VALUES ('x:binaryData', ?) -- :binaryData\n"
                             "/* :binaryData */ select [a:binaryData], \"b:binaryData\", :other, :binaryData2, ::binaryData, ?"));
    // Order has an entry for each replaced marker, not for each declared name, and keeps the
    // statement's spelling: two ? here, hence two entries.
    EXPECT_EQ(parsed.Order, QStringList({QStringLiteral("BINARYDATA"), QStringLiteral("binaryData")}));
}

TEST(SqlParameters, KeepsTextWithoutParametersAsItIs)
{
    // The doubled '' and ]] are escapes that do not end the literal or the bracketed name, so each
    // :x is still inside one.
    const QString sql = QStringLiteral("select 'it''s :x', [a]]:x] from t where c = ':x");
    const auto parsed = ParseParameters(sql, {QStringLiteral("x")});
    EXPECT_EQ(parsed.Text, sql);
    EXPECT_TRUE(parsed.Order.isEmpty());
}
