/*
 * Checks the batch text ProcedureBatch builds for a procedure call: values become ? markers passed
 * by name, and a last select hands back the return value. Names go into the text itself, so unfit
 * ones must throw.
 */
#include "sqlserver/db/DatabaseError.h"
#include "sqlserver/odbc/SqlParameters.h"

#include <gtest/gtest.h>

using kestrum::DatabaseError;
using kestrum::odbc::ProcedureBatch;

TEST(StoredProcBatch, PassesValuesByNameAndSelectsTheReturnValue)
{
    EXPECT_EQ(ProcedureBatch(QStringLiteral("sp_detach_db;1"), {QStringLiteral("@dbname"), QStringLiteral("@skipchecks")}),
              QStringLiteral("declare @RETURN_VALUE int; exec @RETURN_VALUE = sp_detach_db;1 @dbname = ?, @skipchecks = ?; "
                             "select @RETURN_VALUE"));
    // Without parameters nothing stands between the procedure's name and the semicolon.
    EXPECT_EQ(ProcedureBatch(QStringLiteral("dbo.p"), {}),
              QStringLiteral("declare @RETURN_VALUE int; exec @RETURN_VALUE = dbo.p; select @RETURN_VALUE"));
}

TEST(StoredProcBatch, RefusesNamesThatAreNoPlainIdentifiers)
{
    // Even the bracketed [p] is refused, and so is an empty name.
    for (const QString& name : {QStringLiteral("p; drop table t"), QStringLiteral("p--"), QStringLiteral("[p]"),
                                QStringLiteral("p'"), QString()})
        EXPECT_THROW(ProcedureBatch(name, {}), DatabaseError) << qPrintable(name);
    EXPECT_THROW(ProcedureBatch(QStringLiteral("p"), {QStringLiteral("@a = 1; drop table t; --")}), DatabaseError);
    // A parameter's name needs its leading @.
    EXPECT_THROW(ProcedureBatch(QStringLiteral("p"), {QStringLiteral("a")}), DatabaseError);
}
