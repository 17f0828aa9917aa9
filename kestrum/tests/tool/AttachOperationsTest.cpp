/*
 * Checks how databases are attached, detached, re-attached, listed and recognised without a server
 * behind the connection. The tests script a RecordingConnection with its connected state, failures
 * and query answers, pass it to the function and then judge the Log, the result or the exception.
 * The position of entries in Log carries much of the meaning: the default database has to be
 * switched before the statements that depend on it, and a re-attach has to run detach, attach and
 * registration in that order. The searches for DBUsers in the joined log show whether the optional
 * user registration was attempted at all.
 */
#include "tool/core/AttachOperations.h"

#include "utils/MyException.h"
#include "tests/sqlserver/RecordingConnection.h"

#include <gtest/gtest.h>

using namespace kestrum::tool;
using kestrum::DatabaseError;
using kestrum::testing::RecordingConnection;
using kestrum::testing::Table;

namespace {

// The batch expected for the database my]db. The closing bracket is doubled inside the quoted
// name, so my]db becomes [my]]db]. The use, the existence check and the insert form one string
// because the tests look for them as a single Execute entry. The new row copies its three other
// columns from the row of 'sa'.
const QString Register = QStringLiteral(
    "use [my]]db]\r\nif not Exists (select * from DBUsers where Login=suser_sname()) \r\n"
    "insert DBUsers (Login, UserExCode, GtdCounter, ElCopyCounter) \r\n"
    "select suser_sname(), UserExCode, GtdCounter, ElCopyCounter from DBUsers where Login='sa'");

TEST(AttachDB, WithoutRegistrationNeverTouchesDBUsers)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    AttachDB(connection, QStringLiteral("db"), QStringLiteral("/d/db.mdf"), QString(), false);
    // The switch to master has to be the very first entry, before anything about the attached
    // database is sent.
    EXPECT_EQ(connection.Log.front(), QStringLiteral("DefaultDatabase=master"));
    // An empty log file path selects sp_attach_single_file_db; the next test passes a log file and
    // gets sp_attach_db instead.
    EXPECT_TRUE(connection.Log.contains(QStringLiteral("Proc sp_attach_single_file_db;1: ExecProc")));
    EXPECT_FALSE(connection.Log.join(QLatin1Char('\n')).contains(QStringLiteral("DBUsers")));
}

TEST(AttachDB, RegistrationRunsInTheNewDatabaseAsOneBatch)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    AttachDB(connection, QStringLiteral("my]db"), QStringLiteral("/d/a.mdf"), QStringLiteral("/d/a.ldf"), true);
    // The log file travels as the procedure's second file name, separate from the data file.
    EXPECT_TRUE(connection.Log.contains(QStringLiteral("Proc sp_attach_db;1: @filename2=/d/a.ldf")));
    const qsizetype use = connection.Log.indexOf(QStringLiteral("Execute(None): ") + Register);
    // indexOf gives -1 for a missing entry, and the next line reads the entry before this one.
    // Stopping below 1 keeps that index inside the list.
    ASSERT_GE(use, 1);
    // The default database is changed immediately before the batch, and this time the name is raw:
    // the bracket is doubled in SQL text but not in the property.
    EXPECT_EQ(connection.Log[use - 1], QStringLiteral("DefaultDatabase=my]db"));
}

TEST(AttachDB, RegistrationFailureGivesItsOwnMessage)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    // The fragment occurs in the registration batch but not in the attach call, so the attach
    // succeeds and the registration alone fails.
    connection.FailOn(QStringLiteral("insert DBUsers"), DatabaseError(QStringLiteral("Invalid object name 'DBUsers'.")));
    try {
        AttachDB(connection, QStringLiteral("my]db"), QStringLiteral("/d/a.mdf"), QString(), true);
        FAIL() << "no error";
    } catch (const kestrum::MyException& e) {
        // The caller sees a message about the DBUsers table, not the server's text, which tells a
        // failed registration from a failed attach.
        EXPECT_EQ(e.Message(), QStringLiteral("Неудалось добавить пользователя в таблицу \"DBUsers\"."));
    }
}

TEST(AttachDB, AttachFailureSkipsTheRegistration)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    // The fragment sp_attach is common to both attach procedures, so the failure does not depend
    // on which of them is chosen.
    connection.FailOn(QStringLiteral("sp_attach"), DatabaseError(QStringLiteral("exists"), QStringLiteral("42000"), 1801, true));
    EXPECT_THROW(AttachDB(connection, QStringLiteral("db"), QStringLiteral("/d/a.mdf"), QString(), true), kestrum::MyException);
    EXPECT_FALSE(connection.Log.join(QLatin1Char('\n')).contains(QStringLiteral("DBUsers")));
}

TEST(DetachDB, DetachesFromMasterWithTheNameAsAParameter)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    DetachDB(connection, QStringLiteral("my]db"));
    // Comparing the whole log fixes the order as well as the content: leave the database for
    // master, read the parameters, fill them, execute. The name is stored as a plain parameter
    // value, so its bracket stays single.
    EXPECT_EQ(connection.Log, (QStringList{QStringLiteral("DefaultDatabase=master"),
                                           QStringLiteral("Execute(None): use master"),
                                           QStringLiteral("Proc sp_detach_db;1: RefreshParameters"),
                                           QStringLiteral("Proc sp_detach_db;1: @dbname=my]db"),
                                           QStringLiteral("Proc sp_detach_db;1: @skipchecks=TRUE"),
                                           QStringLiteral("Proc sp_detach_db;1: ExecProc")}));
    // No statement object may outlive the call.
    EXPECT_EQ(connection.LiveStatements, 0);
}

TEST(DetachDB, RefusalPropagates)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    connection.FailOn(QStringLiteral("sp_detach_db"),
                      DatabaseError(QStringLiteral("in use"), QStringLiteral("42000"), 3703, true));
    EXPECT_THROW(DetachDB(connection, QStringLiteral("db")), std::exception);

    // A non-zero return value of the procedure is a refusal too.
    RecordingConnection refusing;
    refusing.SetConnected(true);
    // Here the procedure runs without an exception and reports failure by its return value 1,
    // which DetachDB has to turn into an exception itself.
    refusing.SetReturnValue(QStringLiteral("sp_detach_db;1"), 1);
    try {
        DetachDB(refusing, QStringLiteral("db"));
        FAIL() << "no error";
    } catch (const kestrum::MyException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Базу данных \"db\" неудалось отключить."));
    }
}

TEST(ReattachDB, DetachesThenAttachesTheDataFileAloneAndRegisters)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    ReattachDB(connection, QStringLiteral("my]db"), QStringLiteral("/d/a.mdf"), true);
    const qsizetype detach = connection.Log.indexOf(QStringLiteral("Proc sp_detach_db;1: ExecProc"));
    const qsizetype attach = connection.Log.indexOf(QStringLiteral("Proc sp_attach_single_file_db;1: ExecProc"));
    const qsizetype registration = connection.Log.indexOf(QStringLiteral("Execute(None): ") + Register);
    // A missing detach would be -1, and the comparison with attach below would then pass for an
    // attach at any position.
    ASSERT_GE(detach, 0);
    EXPECT_GT(attach, detach);
    EXPECT_GT(registration, attach);
    // The original log file is not passed on: a re-attach names the data file alone.
    EXPECT_TRUE(connection.Log.contains(QStringLiteral("Proc sp_attach_single_file_db;1: @physname=/d/a.mdf")));
    EXPECT_EQ(connection.LiveStatements, 0);
}

TEST(ReattachDB, FailedDetachStillAttaches)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    // The detach fails, yet ReattachDB must not throw, so a database that is already detached can
    // still be attached.
    connection.FailOn(QStringLiteral("sp_detach_db"),
                      DatabaseError(QStringLiteral("not there"), QStringLiteral("42000"), 15010, true));
    ReattachDB(connection, QStringLiteral("db"), QStringLiteral("/d/a.mdf"), false);
    EXPECT_TRUE(connection.Log.contains(QStringLiteral("Proc sp_attach_single_file_db;1: ExecProc")));
    EXPECT_FALSE(connection.Log.join(QLatin1Char('\n')).contains(QStringLiteral("DBUsers")));
}

TEST(ReattachDB, AttachRefusalPropagatesAfterTheDetach)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    connection.FailOn(QStringLiteral("sp_attach"), DatabaseError(QStringLiteral("Database 'db' already exists."),
                                                                 QStringLiteral("42000"), 1801, true));
    EXPECT_THROW(ReattachDB(connection, QStringLiteral("db"), QStringLiteral("/d/a.mdf"), true), std::exception);
    // The detach was executed before the attach was refused, so the exception leaves the database
    // detached. Registration must not follow, although it was requested.
    EXPECT_TRUE(connection.Log.contains(QStringLiteral("Proc sp_detach_db;1: ExecProc")));
    EXPECT_FALSE(connection.Log.join(QLatin1Char('\n')).contains(QStringLiteral("DBUsers")));
}

TEST(ListAttachedDatabases, ClosedConnectionAsksNothing)
{
    RecordingConnection connection;
    // A closed connection gives nullopt, which a caller can tell apart from an empty list of
    // databases.
    EXPECT_EQ(ListAttachedDatabases(connection), std::nullopt);
    EXPECT_TRUE(connection.Log.isEmpty());
}

TEST(ListAttachedDatabases, TrimsNameAndFileFromMaster)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    // The padded name " a " and the trailing blanks of the first file show that both fields are
    // trimmed. The dbid column is in the answer but not in the result.
    connection.AnswerQuery(AttachedDatabasesQuery(),
                           Table{{QStringLiteral("name"), QStringLiteral("dbid"), QStringLiteral("filename")},
                                 {{QStringLiteral(" a "), QStringLiteral("5"), QStringLiteral("/d/a.mdf  ")},
                                  {QStringLiteral("b"), QStringLiteral("6"), QStringLiteral("/d/b.mdf")}}});
    const auto list = ListAttachedDatabases(connection);
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (QList<AttachedDatabase>{{QStringLiteral("a"), QStringLiteral("/d/a.mdf")},
                                              {QStringLiteral("b"), QStringLiteral("/d/b.mdf")}}));
    // The switch to master precedes the query, which leaves out the server's own and sample
    // databases by name.
    EXPECT_EQ(connection.Log, (QStringList{QStringLiteral("DefaultDatabase=master"),
                                           QStringLiteral("Query(3600).Open: SELECT * FROM master.dbo.sysdatabases where "
                                                          "name not in ('master', 'model','msdb', 'Northwind', 'pubs', 'tempdb')")}));
    EXPECT_EQ(connection.LiveStatements, 0);
}

TEST(CheckProductDB, FoundRowMeansTheProductDatabase)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    // The apostrophe of O'Tamsel is doubled inside the SQL literal, while the row answered below
    // carries it single.
    const QString sql = QStringLiteral("SELECT value FROM DB_PROPERTY WHERE Name='DB_Name' and Value='O''Tamsel'");
    EXPECT_EQ(ProductCheckQuery(QStringLiteral("O'Tamsel")), sql);
    // No answer is scripted for the query yet, so no row is found and the database does not count
    // as the product's.
    EXPECT_FALSE(CheckProductDB(connection, QStringLiteral("t"), QStringLiteral("O'Tamsel")));
    connection.AnswerQuery(sql, Table{{QStringLiteral("value")}, {{QStringLiteral("O'Tamsel")}}});
    EXPECT_TRUE(CheckProductDB(connection, QStringLiteral("t"), QStringLiteral("O'Tamsel")));
    // Log grows over the calls, so its first two entries belong to the first check: the database
    // is selected, then queried.
    EXPECT_EQ(connection.Log.mid(0, 2), (QStringList{QStringLiteral("DefaultDatabase=t"), QStringLiteral("Query(3600).Open: ") + sql}));
    // A database without the DB_PROPERTY table makes the query fail. That counts as "not the
    // product", not as an error for the caller.
    connection.FailOn(QStringLiteral("DB_PROPERTY"), DatabaseError(QStringLiteral("Invalid object name")));
    EXPECT_FALSE(CheckProductDB(connection, QStringLiteral("t"), QStringLiteral("O'Tamsel")));
    // Emptied so that the last assertion speaks of the next call alone: an empty product name
    // gives false before the connection is touched.
    connection.Log.clear();
    EXPECT_FALSE(CheckProductDB(connection, QStringLiteral("t"), QString()));
    EXPECT_TRUE(connection.Log.isEmpty());
}

}  // namespace
