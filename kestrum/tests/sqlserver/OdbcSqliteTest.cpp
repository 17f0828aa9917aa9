// The ODBC connection against a real driver and database: SQLite's ODBC driver on a database file
// the test makes. The driver is named by its full path, so nothing needs registering.

#include "sqlserver/db/DatabaseError.h"
#include "sqlserver/odbc/OdbcConnection.h"
#include "tests/sqlserver/support/OdbcDrivers.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <thread>

using namespace kestrum;
using kestrum::testing::DriverSideFileName;
using kestrum::testing::SqliteDriverPath;

namespace {

// Drives OdbcConnection and its queries through a real SQLite driver, with a fresh database file
// and table for every test. Rows go in through Execute or a query with a file parameter and come
// back through the field readers or SaveFieldToFile. Failing statements are expected to raise
// DatabaseError, whose IsProviderError tells a driver's error from one of the connection layer
// itself. The tests rely on SetUp leaving Connection open and table t in place. Some of them use a
// second connection, to hold a lock or to fail on purpose.
class OdbcSqlite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The driver has no wide-character entry points: the driver manager converts texts by the
        // process locale, as an application's start-up sets it.
        std::setlocale(LC_ALL, "");
    }

    void SetUp() override
    {
        ASSERT_TRUE(Dir_.isValid());
        const QString driver = SqliteDriverPath();
        ASSERT_FALSE(driver.isEmpty()) << "libsqliteodbc is not installed (scripts/install-deps.sh)";
        // The driver's time-out is in milliseconds and says how long to wait for a locked
        // database. It lets the blocked insert of the asynchronous test wait for the lock instead
        // of failing soon as busy.
        Odbc_ = QStringLiteral("DRIVER=") + driver + QStringLiteral(";Database=") + DriverSideFileName(Dir_.filePath(QStringLiteral("t.db")))
                + QStringLiteral(";Timeout=20000");
        Connection.SetOdbcConnectionString(Odbc_);
        Connection.Open();
        Connection.Execute(QStringLiteral("create table t (id integer, name text, data blob, price real)"));
    }

    QString OdbcString() const { return Odbc_; }
    QString PathOf(const QString& Name) const { return Dir_.filePath(Name); }

    // Uses a new query on the shared connection, so tests also call it to show that the connection
    // still works after an error.
    qint64 Count(const QString& Table = QStringLiteral("t"))
    {
        auto query = Connection.CreateQuery();
        query->SetSQL(QStringLiteral("select count(*) from ") + Table);
        query->Open();
        return query->FieldText(0).toLongLong();
    }

    OdbcConnection Connection;

private:
    QTemporaryDir Dir_;
    QString Odbc_;
};

// The fixed seed gives the same bytes in every run, so a failure can be repeated. The array needs
// no initial fill because the loop writes every byte.
QByteArray RandomBytes(qsizetype Size)
{
    QByteArray bytes(Size, Qt::Uninitialized);
    QRandomGenerator generator(20240607);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.generate() & 0xFF);
    return bytes;
}

}  // namespace

TEST_F(OdbcSqlite, OpensAndCloses)
{
    EXPECT_TRUE(Connection.Connected());
    Connection.Close();
    EXPECT_FALSE(Connection.Connected());
    Connection.Close();  // closing twice does no harm
    Connection.Open();
    EXPECT_TRUE(Connection.Connected());
}

TEST_F(OdbcSqlite, WalksAQueryToItsEndByNameAndPosition)
{
    Connection.Execute(QStringLiteral(
        "insert into t values (1, 'Привет', x'00ff10', 12.5), (2, NULL, NULL, 2), (3, 'it''s', x'', 0.25)"));
    auto query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("select id, name, data, price from t order by id"));
    query->Open();

    ASSERT_EQ(query->FieldCount(), 4);
    EXPECT_EQ(query->FieldName(1), QStringLiteral("name"));
    QStringList lines;
    for (; !query->Eof(); query->Next()) {
        QStringList fields;
        for (int i = 0; i < query->FieldCount(); ++i)
            fields << query->FieldText(i);
        lines << fields.join(QLatin1Char('|'));
    }
    // NULL reads as an empty text and an empty blob as 0x, and the whole number 2 comes back from
    // the real column as 2.0. FieldIsNull is the way to tell a NULL from an empty text.
    EXPECT_EQ(lines, QStringList({QStringLiteral("1|Привет|0x00FF10|12.5"), QStringLiteral("2|||2.0"),
                                  QStringLiteral("3|it's|0x|0.25")}));
    // Past the end the last record stays current.
    EXPECT_EQ(query->FieldByName(QStringLiteral("NAME")), QStringLiteral("it's"));
    EXPECT_EQ(query->RecordCount(), 3);

    query->First();
    EXPECT_FALSE(query->Eof());
    EXPECT_EQ(query->FieldByName(QStringLiteral("name")), QStringLiteral("Привет"));
    query->Next();
    EXPECT_TRUE(query->FieldIsNull(1));
    EXPECT_FALSE(query->FieldIsNull(0));
    EXPECT_THROW(query->FieldByName(QStringLiteral("nosuch")), DatabaseError);
}

TEST_F(OdbcSqlite, ReadsLongValuesWhole)
{
    // The letter takes two bytes in UTF-8, so the text is 3003 characters but 6003 bytes long, and
    // its ending shows whether the tail was cut. The blob's 700 bytes become 1400 hex digits after
    // 0x. Selecting id last shows that reading long values does not disturb the column behind
    // them.
    const QString text = QString(3000, QChar(0x0416)) + QStringLiteral("end");
    Connection.Execute(QStringLiteral("insert into t (id, name, data) values (1, '") + text
                       + QStringLiteral("', zeroblob(700))"));
    auto query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("select name, data, id from t"));
    query->Open();
    EXPECT_EQ(query->FieldText(0), text);
    EXPECT_EQ(query->FieldText(1), QStringLiteral("0x") + QString(1400, QLatin1Char('0')));
    EXPECT_EQ(query->FieldText(2), QStringLiteral("1"));
}

TEST_F(OdbcSqlite, CountsRecordsBeforeWalkingThem)
{
    Connection.Execute(QStringLiteral("insert into t (id) values (1), (2), (3), (4)"));
    auto query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("select id from t order by id"));
    query->Open();
    // Counting must not move the query: the walk that follows still starts at the first record and
    // meets all four.
    EXPECT_EQ(query->RecordCount(), 4);
    QStringList ids;
    for (; !query->Eof(); query->Next())
        ids << query->FieldText(0);
    EXPECT_EQ(ids.join(QLatin1Char(',')), QStringLiteral("1,2,3,4"));

    // The same query takes a new statement. An empty result is at its end at once, and reading a
    // field then gives an empty text and no error.
    query->SetSQL(QStringLiteral("select id from t where id > 10"));
    query->Open();
    EXPECT_TRUE(query->Eof());
    EXPECT_EQ(query->RecordCount(), 0);
    EXPECT_EQ(query->FieldText(0), QString());
}

TEST_F(OdbcSqlite, UnidirectionalQueryRunsAgainForFirst)
{
    Connection.Execute(QStringLiteral("insert into t (id) values (1), (2), (3)"));
    auto query = Connection.CreateQuery();
    query->SetUnidirectional(true);
    query->SetSQL(QStringLiteral("select id from t order by id"));
    query->Open();
    // -1 stands for a count that is not known, as a unidirectional query does not read ahead to
    // find it.
    EXPECT_EQ(query->RecordCount(), -1);
    query->Next();
    query->Next();
    EXPECT_EQ(query->FieldText(0), QStringLiteral("3"));
    query->Next();
    EXPECT_TRUE(query->Eof());
    EXPECT_EQ(query->FieldText(0), QStringLiteral("3"));
    // A forward-only result has no way back, so the statement is run again. Rows changed in the
    // meantime would show up in the new result.
    query->First();
    EXPECT_FALSE(query->Eof());
    EXPECT_EQ(query->FieldText(0), QStringLiteral("1"));
}

// 0 and -1 mean different things: 0 says the statement ran and touched no row, -1 that there is no
// count to report.
TEST_F(OdbcSqlite, ReportsAffectedRowsOrNone)
{
    Connection.Execute(QStringLiteral("insert into t (id) values (1), (2), (3)"));
    auto query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("update t set price = 1 where id >= 2"));
    EXPECT_EQ(query->ExecSQL(), 2);
    query->SetSQL(QStringLiteral("delete from t where id = 99"));
    EXPECT_EQ(query->ExecSQL(), 0);
    // A statement that gives rows reports no count.
    query->SetSQL(QStringLiteral("select id from t"));
    EXPECT_EQ(query->ExecSQL(), -1);
    EXPECT_EQ(query->RowsAffected(), -1);
}

TEST_F(OdbcSqlite, OpenWithoutResultSetIsAnError)
{
    auto query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("update t set price = 1"));
    EXPECT_THROW(query->Open(), DatabaseError);
    EXPECT_FALSE(query->Active());
}

TEST_F(OdbcSqlite, BinaryParameterFromFileComesBackByteForByte)
{
    const QByteArray content = RandomBytes(5 * 1024 * 1024);
    const QString source = PathOf(QStringLiteral("source.bin"));
    {
        // The block closes the file and so flushes its buffer before the query reads the file by
        // name.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }
    const QString empty = PathOf(QStringLiteral("empty.bin"));
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    auto insert = Connection.CreateQuery();
    // The first :binaryData stands inside quotes, so it is text and must reach the table as
    // written; only the second one is a parameter.
    insert->SetSQL(QStringLiteral("insert into t (id, name, data) values (1, ':binaryData stays text', :binaryData)"));
    insert->SetBinaryParameterFromFile(QStringLiteral("binaryData"), source);
    EXPECT_EQ(insert->ExecSQL(), 1);
    // The parameter is found although its case differs between the statement and the call below.
    insert->SetSQL(QStringLiteral("insert into t (id, data) values (2, :BinaryData)"));
    insert->SetBinaryParameterFromFile(QStringLiteral("binaryData"), empty);
    EXPECT_EQ(insert->ExecSQL(), 1);

    auto select = Connection.CreateQuery();
    select->SetUnidirectional(true);
    select->SetSQL(QStringLiteral("select name, data from t order by id"));
    select->Open();
    // name is read before data, in the order of the select list, as ODBC drivers may allow only
    // ascending columns on a forward-only result.
    EXPECT_EQ(select->FieldByName(QStringLiteral("name")), QStringLiteral(":binaryData stays text"));
    const QString copy = PathOf(QStringLiteral("copy.bin"));
    select->SaveFieldToFile(QStringLiteral("data"), copy);
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE, so that a difference does not print 5 MiB of bytes from each
    // side.
    EXPECT_TRUE(file.readAll() == content);
    file.close();

    select->Next();
    // Saving over the earlier copy shows that its old content is cut off and that an empty value
    // still leaves a file, with size 0.
    select->SaveFieldToFile(QStringLiteral("data"), copy);
    EXPECT_EQ(QFileInfo(copy).size(), 0);
}

TEST_F(OdbcSqlite, MissingParameterFileIsAnErrorAndNothingRuns)
{
    auto insert = Connection.CreateQuery();
    insert->SetSQL(QStringLiteral("insert into t (id, data) values (1, :binaryData)"));
    // The file is already checked when the parameter is set, so the error comes before the
    // statement could be run.
    EXPECT_THROW(insert->SetBinaryParameterFromFile(QStringLiteral("binaryData"), PathOf(QStringLiteral("none.bin"))),
                 Exception);
    EXPECT_EQ(Count(), 0);
}

TEST_F(OdbcSqlite, AsynchronousStatementIsPolledToItsEnd)
{
    // A second connection holds the write lock, so the statement is certainly still running
    // while the test looks at it; it ends once the lock is let go.
    OdbcConnection holder;
    holder.SetOdbcConnectionString(OdbcString());
    holder.BeginTrans();
    // SQLite has one write lock for the whole database, and this insert keeps it until the
    // transaction ends. BeginTrans opened the connection by itself.
    holder.Execute(QStringLiteral("insert into t (id) values (1)"));

    QStringList messages;
    Connection.SetOnInfoMessage([&](const QString& Message) { messages << Message; });
    Connection.Execute(QStringLiteral("insert into t (id) values (2)"), ExecuteOption::Async);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Connection.IsExecuting());
    // A connection runs one statement at a time, and a second one is refused at once instead of
    // waiting for its turn.
    EXPECT_THROW(Connection.Execute(QStringLiteral("select 1")), DatabaseError);

    holder.CommitTrans();
    int polls = 0;
    while (Connection.IsExecuting()) {
        ++polls;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(polls, 0);
    EXPECT_FALSE(Connection.IsExecuting());
    EXPECT_EQ(Count(), 2);
}

// Execute returns without an error because it only starts the statement. The error comes out of
// the IsExecuting call that finds the statement ended, and only once: the next call gives false
// and the connection accepts new statements.
TEST_F(OdbcSqlite, AsynchronousErrorIsRaisedOnceWhenPolled)
{
    Connection.Execute(QStringLiteral("insert into nosuch values (1)"), ExecuteOption::Async);
    auto poll = [this] {
        while (Connection.IsExecuting())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    try {
        poll();
        FAIL() << "the error of the statement was not raised";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.IsProviderError());
        EXPECT_TRUE(error.Message().contains(QStringLiteral("nosuch"))) << error.what();
    }
    EXPECT_FALSE(Connection.IsExecuting());
    EXPECT_NO_THROW(Connection.Execute(QStringLiteral("insert into t (id) values (1)")));
}

TEST_F(OdbcSqlite, QueryExecutesAsynchronously)
{
    const QString source = PathOf(QStringLiteral("file.bin"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(RandomBytes(100000));
    }
    auto insert = Connection.CreateQuery();
    insert->SetSQL(QStringLiteral("insert into t (id, data) values (1, :binaryData)"));
    insert->SetBinaryParameterFromFile(QStringLiteral("binaryData"), source);
    insert->ExecSQLAsync();
    // The row count may be read only after this loop has seen the end of the statement.
    while (insert->IsExecuting())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(insert->RowsAffected(), 1);
    EXPECT_EQ(Count(), 1);
}

TEST_F(OdbcSqlite, RolledBackTransactionLeavesNothing)
{
    Connection.BeginTrans();
    EXPECT_TRUE(Connection.InTransaction());
    Connection.Execute(QStringLiteral("insert into t (id) values (1)"), ExecuteOption::NoRecords);
    Connection.RollbackTrans();
    EXPECT_FALSE(Connection.InTransaction());
    EXPECT_EQ(Count(), 0);

    Connection.BeginTrans();
    Connection.Execute(QStringLiteral("insert into t (id) values (2)"));
    Connection.CommitTrans();
    EXPECT_EQ(Count(), 1);

    try {
        // The driver is not involved in this refusal, so the error is not a provider error and has
        // the connection layer's own text.
        Connection.RollbackTrans();
        FAIL() << "a roll-back without a transaction was accepted";
    } catch (const DatabaseError& error) {
        EXPECT_FALSE(error.IsProviderError());
        EXPECT_EQ(error.Message(), QStringLiteral("Нет активной транзакции."));
    }
}

TEST_F(OdbcSqlite, ErrorCarriesTheDriversText)
{
    auto query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("select * from nosuch"));
    try {
        query->Open();
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.IsProviderError());
        EXPECT_FALSE(error.SqlState().isEmpty());
        EXPECT_TRUE(error.Message().contains(QStringLiteral("no such table: nosuch"))) << error.what();
    }
    // The connection stays usable.
    EXPECT_EQ(Count(), 0);
}

TEST_F(OdbcSqlite, ClosingTheConnectionClosesItsQueries)
{
    Connection.Execute(QStringLiteral("insert into t (id) values (1), (2)"));
    auto query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("select id from t"));
    query->Open();
    // The query object outlives the close and keeps its statement, so a later Open can run it
    // again over a reopened connection.
    Connection.Close();
    EXPECT_FALSE(query->Active());
    // A query opens its closed connection again.
    query->Open();
    EXPECT_TRUE(Connection.Connected());
    EXPECT_EQ(query->FieldText(0), QStringLiteral("1"));
}

TEST_F(OdbcSqlite, PassesTheDriversMessagesOn)
{
    QStringList messages;
    // The handler is set after SetUp has opened the connection, so only the message of the call
    // below is collected.
    Connection.SetOnInfoMessage([&](const QString& Message) { messages << Message; });
    // SQLite has no databases to change to: the driver answers with a warning.
    Connection.SetDefaultDatabase(QStringLiteral("main"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("option value changed"))) << qPrintable(messages[0]);
}

TEST_F(OdbcSqlite, FailedConnectKeepsThePasswordOutOfTheMessage)
{
    OdbcConnection other;
    // The driver manager's message names the driver; a message that echoed the password pair would
    // have it masked where it stands.
    other.SetOdbcConnectionString(QStringLiteral("DRIVER={/nonexistent/driver-42.so};UID=sa;PWD={Secret-42}"));
    try {
        other.Open();
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.IsProviderError());
        // This check and the next belong together: the password must be gone, while the rest of
        // the driver manager's text, here the driver's path, must still reach the user.
        EXPECT_FALSE(error.Message().contains(QStringLiteral("Secret-42"))) << error.what();
        EXPECT_TRUE(error.Message().contains(QStringLiteral("driver-42"))) << error.what();
    }
    EXPECT_FALSE(other.Connected());
}

TEST_F(OdbcSqlite, OtherProvidersAreRefused)
{
    OdbcConnection other;
    // The provider is not judged when the string is set but only by Open, which is why this line
    // stands outside the try block.
    other.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb;Password=pw"));
    try {
        other.Open();
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Поставщик \"Microsoft.Jet.OLEDB.4.0\" не поддерживается."));
    }
}
