// The connection layer through the real FreeTDS ODBC driver against the scripted TDS server: what
// the driver allows (one active statement per connection) and what the server was sent.

#include "sqlserver/db/DatabaseError.h"
#include "sqlserver/db/DbConnection.h"
#include "tests/sqlserver/FreeTdsFixture.h"
#include "sqlserver/db/OdbcConnectionString.h"

#include <QRegularExpression>
#include "sqlserver/MyMSSQL.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

using FreeTdsConnection = FreeTdsTest;

// Makes the list of statements readable in a failure message; the separator shows where one
// statement ends when a statement has several lines.
QString Joined(const QStringList& Statements)
{
    return Statements.join(QStringLiteral("\n---\n"));
}

// One row in the shape of an answer to "select @@version". The tests expect the helpers to shorten
// it to "Microsoft SQL Server 2008" and to read the year 2008 from it, with the "R2" and the build
// number left out.
TdsReply VersionReply()
{
    return TdsReply().Rows({{QStringLiteral("Version"), TdsType::NVarChar, 200}},
                           {{QStringLiteral("Microsoft SQL Server 2008 R2 (SP2) - 10.50.4000.0")}});
}

}  // namespace

// Follows the settings all the way: what the server decodes from the login packet has to match the
// OLE DB string, after the translation and the driver have both handled it.
TEST_F(FreeTdsConnection, ConnectsWithTheTranslatedConnectionString)
{
    Connection.Open();
    EXPECT_TRUE(Connection.Connected());
    const auto logins = Server.Logins();
    // Exactly one login also shows that opening does not log in twice. It is an ASSERT because the
    // lines below index the list.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].UserName, QStringLiteral("sa"));
    EXPECT_EQ(logins[0].Password, QStringLiteral("S3cret"));
    EXPECT_EQ(logins[0].Database, QStringLiteral("master"));
}

TEST_F(FreeTdsConnection, RefusedLoginKeepsTheServersWordsAndNoPassword)
{
    // A password that is also a letter of the message: masking it by its text would garble the
    // message and tell the password.
    Server.RefuseLogins(QStringLiteral("Login failed for user 'sa'."));
    // The letter "a" shows up masking that goes by text, and "S3cret" shows up a leak. The second
    // round also proves that a refused login leaves the connection fit for a new string and
    // another try.
    for (const QString& password : {QStringLiteral("a"), QStringLiteral("S3cret")}) {
        Connection.SetConnectionString(OleDbString(password));
        try {
            Connection.Open();
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& error) {
            // The refusal came from the server through the driver, unlike the errors raised while
            // the string is being translated.
            EXPECT_TRUE(error.IsProviderError());
            EXPECT_TRUE(error.Message().contains(QStringLiteral("Login failed for user 'sa'."))) << error.what();
            EXPECT_FALSE(error.Message().contains(QStringLiteral("***"))) << error.what();
            EXPECT_FALSE(error.Message().contains(QStringLiteral("S3cret"))) << error.what();
        }
        EXPECT_FALSE(Connection.Connected());
    }
}

TEST_F(FreeTdsConnection, AMessageThatQuotesTheConnectionStringShowsNoPassword)
{
    // The password is masked where it stands in the string the driver was given.
    const QString odbc = OdbcConnectionStringFromOleDb(OleDbString(QStringLiteral("S3cret")), QStringLiteral("SQLOLEDB.1"),
                                                       QStringLiteral("FreeTDS"), false);
    // Takes the text from PWD= up to the next semicolon, which is the whole pair only because this
    // password holds no semicolon itself.
    const QString pair = QRegularExpression(QStringLiteral("PWD=[^;]*")).match(odbc).captured();
    // Without the password in the quoted piece, the check for its absence below would pass while
    // proving nothing.
    ASSERT_TRUE(pair.contains(QStringLiteral("S3cret"))) << odbc.toStdString();
    // The server's refusal now repeats the pair word for word, as a message that echoes the
    // connection string would.
    Server.RefuseLogins(QStringLiteral("Cannot log in with ") + pair + QStringLiteral("."));
    try {
        Connection.Open();
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Cannot log in with PWD=***."))) << error.what();
        EXPECT_FALSE(error.Message().contains(QStringLiteral("S3cret"))) << error.what();
    }
}

// The driver allows one active statement per connection, so an open query must not hold one: its
// rows have to be in memory by the time Open returns. Two queries are kept open here while
// statements, a change of database and a transaction run between them.
TEST_F(FreeTdsConnection, AnOpenQueryLeavesTheConnectionFree)
{
    // A scripted answer is chosen by a piece of the statement's text, so it has to be registered
    // before the statement is sent.
    Server.Answer(QStringLiteral("select @@version"), VersionReply());
    Server.Answer(QStringLiteral("select name from t"),
                  TdsReply().Rows({{QStringLiteral("name"), TdsType::VarChar, 50}},
                                  {{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}}));
    const auto query = Connection.CreateQuery();
    // The helper runs its statement on the query it is given and leaves it open, which the rest of
    // the test relies on.
    EXPECT_EQ(GetServerVersion(*query), QStringLiteral("Microsoft SQL Server 2008"));
    EXPECT_TRUE(query->Active());

    // The query stays open on its result while every other kind of statement runs.
    Connection.Execute(QStringLiteral("select 2"));
    Connection.SetDefaultDatabase(QStringLiteral("tamsel"));
    EXPECT_EQ(Connection.DefaultDatabase(), QStringLiteral("tamsel"));
    Connection.BeginTrans();
    Connection.CommitTrans();
    const auto other = Connection.CreateQuery();
    other->SetSQL(QStringLiteral("select name from t"));
    other->Open();
    EXPECT_EQ(other->FieldText(0), QStringLiteral("a"));
    // Asking through the first query must not disturb the second, which still has its three rows
    // and its place on the first of them; two steps forward then reach "c".
    EXPECT_EQ(GetServerVersionYear(*query), 2008);
    EXPECT_EQ(other->RecordCount(), 3);
    other->Next();
    other->Next();
    EXPECT_EQ(other->FieldText(0), QStringLiteral("c"));
    // The first 25 characters are exactly "Microsoft SQL Server 2008"; the field itself still
    // holds the longer text the server sent.
    EXPECT_EQ(query->FieldByName(QStringLiteral("Version")).left(25), QStringLiteral("Microsoft SQL Server 2008"));
}

// The server sends a good row first and the error after it. Open therefore has to read on to the
// end of the reply; if it stopped at the rows, the failed second statement would pass unnoticed.
TEST_F(FreeTdsConnection, QueryRaisesAnErrorThatFollowsItsRows)
{
    Server.Answer(QStringLiteral("select 1; select * from nosuch"),
                  TdsReply()
                      .Rows({{QStringLiteral("x"), TdsType::Int}}, {{1}})
                      .Error({208, 1, 16, QStringLiteral("Invalid object name 'nosuch'.")}));
    const auto query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("select 1; select * from nosuch"));
    try {
        query->Open();
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        // The server's own error number has to survive the way through the driver, since callers
        // can tell errors apart by it.
        EXPECT_EQ(error.NativeError(), 208);
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Invalid object name 'nosuch'."))) << error.what();
    }
    // The row that did arrive is not offered as a result: after the error the query is closed.
    EXPECT_FALSE(query->Active());
    // Would raise if the failed statement still occupied the connection.
    Connection.Execute(QStringLiteral("select 3"));
}

// The first row holds a value of each type, and the second holds nulls only, so every column is
// read both ways through the same result.
TEST_F(FreeTdsConnection, ReadsEveryColumnTypeAndNulls)
{
    // 70002 bytes, more than a 16-bit length can express, so the value cannot pass as a short one.
    // It ends in a zero byte and 0xFF, which reading it as text would lose or change; the explicit
    // length 2 keeps the zero byte from ending the literal.
    const QByteArray image = QByteArray(70000, '\x5A') + QByteArray("\x00\xFF", 2);
    Server.Answer(QStringLiteral("select *"),
                  TdsReply().Rows({{QStringLiteral("i"), TdsType::Int},
                                   {QStringLiteral("b"), TdsType::BigInt},
                                   {QStringLiteral("Имя"), TdsType::NVarChar, 50},
                                   {QStringLiteral("v"), TdsType::VarChar, 50},
                                   {QStringLiteral("c"), TdsType::Char, 4},
                                   {QStringLiteral("vb"), TdsType::VarBinary, 10},
                                   {QStringLiteral("img"), TdsType::Image},
                                   {QStringLiteral("d"), TdsType::DateTime}},
                                  {{-7, Q_INT64_C(10737418240), QStringLiteral("Ёлка"), QStringLiteral("Путь"),
                                    QStringLiteral("ab"), QByteArray("\x01\xAB", 2), image,
                                    QDateTime(QDate(2024, 6, 7), QTime(13, 45, 30))},
                                   {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                                    QVariant(), QVariant()}}));
    const auto query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("select * from t"));
    query->Open();
    EXPECT_EQ(query->FieldText(0), QStringLiteral("-7"));
    // 10737418240 is ten times 2 to the 30th and does not fit in 32 bits, so a narrower conversion
    // on the way would show.
    EXPECT_EQ(query->FieldText(1), QStringLiteral("10737418240"));
    EXPECT_EQ(query->FieldName(2), QStringLiteral("Имя"));
    // Field names are matched without regard to case, and this has to hold for Cyrillic letters as
    // well as Latin ones.
    EXPECT_EQ(query->FieldByName(QStringLiteral("имя")), QStringLiteral("Ёлка"));
    EXPECT_EQ(query->FieldText(3), QStringLiteral("Путь"));
    // A CHAR(4) column is padded by its type, so "ab" comes back with two spaces, which are not
    // trimmed.
    EXPECT_EQ(query->FieldText(4), QStringLiteral("ab  "));
    EXPECT_EQ(query->FieldText(5), QStringLiteral("0x01AB"));
    QTemporaryDir dir;
    query->SaveFieldToFile(QStringLiteral("img"), dir.filePath(QStringLiteral("img")));
    QFile saved(dir.filePath(QStringLiteral("img")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), image);
    // Only the beginning is compared, because a fraction of a second may follow.
    EXPECT_TRUE(query->FieldText(7).startsWith(QStringLiteral("2024-06-07 13:45:30"))) << query->FieldText(7).toStdString();
    query->Next();
    // A null reads as empty text, so FieldIsNull is what tells it from a real empty string.
    for (int i = 0; i < query->FieldCount(); ++i) {
        EXPECT_TRUE(query->FieldIsNull(i)) << i;
        EXPECT_EQ(query->FieldText(i), QString()) << i;
    }
}

// The text has to survive the conversion to the driver's encoding and back to what the server
// decodes. The statement is compared in full, so a single replaced letter fails the test.
TEST_F(FreeTdsConnection, SendsCyrillicAndRunsTheRecordedStatements)
{
    Connection.Execute(QStringLiteral("update t set name = N'Таможня' where id = 1"));
    EXPECT_TRUE(Server.Statements().contains(QStringLiteral("update t set name = N'Таможня' where id = 1")))
        << Joined(Server.Statements()).toStdString();
}

// Follows the transaction calls down to the requests on the wire, where a manual-commit ODBC
// connection sends more than the calls suggest. The first BeginTrans and RollbackTrans give BEGIN
// ROLLBACK ROLLBACK, the second pair gives BEGIN COMMIT ROLLBACK.
TEST_F(FreeTdsConnection, TransactionsReachTheServer)
{
    Connection.BeginTrans();
    EXPECT_TRUE(Connection.InTransaction());
    Connection.Execute(QStringLiteral("delete from t"));
    Connection.RollbackTrans();
    Connection.BeginTrans();
    Connection.CommitTrans();
    EXPECT_FALSE(Connection.InTransaction());
    QStringList kinds;
    for (const TdsRequest& request : Server.Requests()) {
        if (request.Type == TdsRequest::Kind::Transaction)
            kinds << request.Text;
    }
    // Ending a transaction starts the next one, and switching auto-commit back on rolls that back.
    EXPECT_EQ(kinds.join(QLatin1Char(' ')).toStdString(), "BEGIN ROLLBACK ROLLBACK BEGIN COMMIT ROLLBACK");
    const QStringList statements = Server.Statements();
    // The delete has to come directly after BEGIN; anywhere else it could have run outside the
    // transaction, and the rollback would not undo it.
    EXPECT_EQ(statements.indexOf(QStringLiteral("delete from t")), statements.indexOf(QStringLiteral("BEGIN")) + 1);
    // With no transaction open, a rollback is an error and not a silent success.
    EXPECT_THROW(Connection.RollbackTrans(), DatabaseError);
}

// RefreshParameters asks the server for the procedure's parameters, SetParameter checks names
// against that list, and ExecProc sends one statement that assigns the result to @RETURN_VALUE and
// hands it back as a row.
TEST_F(FreeTdsConnection, StoredProcedureTakesItsListedParametersAndGivesItsReturnValue)
{
    Server.Answer(QStringLiteral("sp_sproc_columns"),
                  ProcedureColumns(QStringLiteral("sp_detach_db"), {QStringLiteral("@dbname"), QStringLiteral("@skipchecks")}));
    Server.Answer(QStringLiteral("exec @RETURN_VALUE"), ReturnValueRow(3));
    const auto proc = Connection.CreateStoredProc();
    proc->SetProcedureName(QStringLiteral("sp_detach_db;1"));
    proc->RefreshParameters();
    EXPECT_EQ(proc->ParameterNames(),
              QStringList({QStringLiteral("@RETURN_VALUE"), QStringLiteral("@dbname"), QStringLiteral("@skipchecks")}));
    // Once a list is known, a name that is not on it is refused at the assignment, before anything
    // is sent.
    EXPECT_THROW(proc->SetParameter(QStringLiteral("@other"), 1), DatabaseError);
    proc->SetParameter(QStringLiteral("@dbname"), QStringLiteral("База 'Т]'"));
    proc->SetParameter(QStringLiteral("@skipchecks"), QStringLiteral("TRUE"));
    proc->ExecProc();
    EXPECT_EQ(proc->Parameter(QStringLiteral("@RETURN_VALUE")).toInt(), 3);

    // The driver wraps a statement with parameters in sp_executesql. Its first two parameters are
    // the statement and the declarations, so the procedure's own values begin at index 2, which
    // makes four in all.
    const TdsRequest sent = LastRequest(Server, QStringLiteral("exec @RETURN_VALUE"));
    EXPECT_EQ(sent.Text, QStringLiteral("sp_executesql"));
    EXPECT_TRUE(sent.Statement().contains(QStringLiteral("sp_detach_db;1 @dbname = @P1, @skipchecks = @P2")))
        << sent.Statement().toStdString();
    ASSERT_EQ(sent.Parameters.size(), 4u);
    // The quote and the bracket arrive as they were given, because the value travels as a
    // parameter and is not written into the statement.
    EXPECT_EQ(sent.Parameters[2].Value.toString(), QStringLiteral("База 'Т]'"));
    EXPECT_EQ(sent.Parameters[3].Value.toString(), QStringLiteral("TRUE"));
    // The ";1" is cut off for the lookup, which wants the bare name, but stays in the statement
    // that is executed.
    EXPECT_EQ(LastRequest(Server, QStringLiteral("sp_sproc_columns")).Parameter(QStringLiteral("@procedure_name")).toString(),
              QStringLiteral("sp_detach_db"));
}

// A missing list must not be taken for a procedure without parameters: the names are then accepted
// as the caller gives them, and a wrong one is left to the server.
TEST_F(FreeTdsConnection, ProcedureWhoseParametersAreNotListedTakesEveryName)
{
    // The driver gives no list at all, or an empty one.
    for (const TdsReply& listing :
         {TdsReply().Done(), ProcedureColumns(QStringLiteral("x"), {}).Rows({{QStringLiteral("a"), TdsType::Int}}, {})}) {
        Server.Answer(QStringLiteral("sp_sproc_columns"), listing, 1);
        Server.Answer(QStringLiteral("exec @RETURN_VALUE"), ReturnValueRow(0), 1);
        const auto proc = Connection.CreateStoredProc();
        proc->SetProcedureName(QStringLiteral("sp_attach_single_file_db;1"));
        proc->RefreshParameters();
        proc->SetParameter(QStringLiteral("@DBName"), QStringLiteral("tamsel"));
        proc->SetParameter(QStringLiteral("@physname"), QStringLiteral("D:\\Data\\tamsel.mdf"));
        proc->ExecProc();
        const TdsRequest sent = LastRequest(Server, QStringLiteral("exec @RETURN_VALUE"));
        ASSERT_EQ(sent.Parameters.size(), 4u);
        // Index 3 is the second value set, so the parameters went out in the order of the
        // assignments.
        EXPECT_EQ(sent.Parameters[3].Value.toString(), QStringLiteral("D:\\Data\\tamsel.mdf"));
    }
}

// Follows a file through a named binary parameter to the server. The size is well beyond what fits
// in one network packet, so the value has to be put together again from many pieces.
TEST_F(FreeTdsConnection, BinaryParameterOfFiveMegabytesArrivesByteForByte)
{
    QTemporaryDir dir;
    // 5242897 bytes, an odd number: no even chunk size divides it, so a short last piece is always
    // part of the transfer.
    QByteArray data(5 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator generator(8);
    for (char& byte : data)
        byte = static_cast<char>(generator.generate() & 0xFF);
    QFile file(dir.filePath(QStringLiteral("data.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    // Closing writes out what is still buffered; the query opens the file again by its name.
    file.close();

    Server.Answer(QStringLiteral("insert into files"), TdsReply().RowCount(1));
    const auto query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("insert into files (path, file_data) values (N'Путь', :binaryData)"));
    query->SetBinaryParameterFromFile(QStringLiteral("binaryData"), file.fileName());
    EXPECT_EQ(query->ExecSQL(), 1);
    const TdsRequest sent = LastRequest(Server, QStringLiteral("insert into files"));
    // The name :binaryData is replaced by the driver's own marker, while the Cyrillic literal
    // beside it stays as it was.
    EXPECT_EQ(sent.Statement(), QStringLiteral("insert into files (path, file_data) values (N'Путь', @P1)"));
    ASSERT_EQ(sent.Parameters.size(), 3u);
    // Compared inside EXPECT_TRUE, so a mismatch prints the name and the size and not five
    // megabytes of data.
    EXPECT_TRUE(sent.Parameters[2].Value.toByteArray() == data)
        << sent.Parameters[2].Name.toStdString() << " " << sent.Parameters[2].Value.toByteArray().size();
}

// The server would keep the statement for 30 seconds. Cancel has to end it early, return only when
// it is over and leave the connection ready for use.
TEST_F(FreeTdsConnection, CancelStopsARunningStatementAndFreesTheConnection)
{
    Server.Answer(QStringLiteral("waitfor"), TdsReply().Info(QStringLiteral("started")).Pause(30000).RowCount(1));
    Connection.Open();
    const auto started = std::chrono::steady_clock::now();
    Connection.Execute(QStringLiteral("waitfor delay '00:00:30'"), ExecuteOption::Async);
    // Execute with Async returns before the end of the statement, so the test waits until the
    // server has it; otherwise Cancel might come before there is anything to stop.
    ASSERT_TRUE(Server.WaitForRequest(QStringLiteral("waitfor")));
    EXPECT_TRUE(Connection.IsExecuting());
    Connection.Cancel();
    // The limit lies below the 30 second pause, so the test cannot pass by sitting the statement
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_FALSE(Connection.IsExecuting());
    // Attention is the TDS request that cancels a running statement. It shows that the server was
    // told to stop and that the client did not merely stop listening.
    EXPECT_EQ(Server.Requests().back().Type, TdsRequest::Kind::Attention);
    Connection.Execute(QStringLiteral("select 1"));
    EXPECT_EQ(Server.Statements().back(), QStringLiteral("select 1"));
}

TEST_F(FreeTdsConnection, ACancelAnsweredLateGivesTheConnectionUpAndTheNextStatementRunsOnANewOne)
{
    // The server stops the statement at once but acknowledges the cancel only a minute later, as one
    // rolling back a large change does (and as the driver behaves when its reply is left unread): the
    // caller is not held that long, and the next statement logs in again instead of finding the
    // connection busy.
    Server.Answer(QStringLiteral("waitfor"), TdsReply().Pause(60000).RowCount(1).AnswerAttentionAfter(60000));
    Connection.Open();
    Connection.Execute(QStringLiteral("waitfor delay '00:01:00'"), ExecuteOption::Async);
    ASSERT_TRUE(Server.WaitForRequest(QStringLiteral("waitfor")));
    const auto started = std::chrono::steady_clock::now();
    Connection.Cancel();
    // The acknowledgement is due after 60 seconds, so returning in under 40 means that Cancel
    // stopped waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
    EXPECT_FALSE(Connection.IsExecuting());
    EXPECT_EQ(Server.Requests().back().Type, TdsRequest::Kind::Attention);
    Connection.Execute(QStringLiteral("select 1"));
    EXPECT_EQ(Server.Statements().back(), QStringLiteral("select 1"));
    // The first login is that of Open. The second belongs to the statement after the cancel, which
    // found the old connection given up and opened a new one without being told to.
    EXPECT_EQ(Server.Logins().size(), 2u);
}

// The destructor has to cancel what is running and disconnect; if it waited for the statement,
// closing the program could hang for as long as the server works.
TEST_F(FreeTdsConnection, DestroyingTheConnectionStopsItsStatement)
{
    Server.Answer(QStringLiteral("waitfor"), TdsReply().Pause(30000).RowCount(1));
    const auto started = std::chrono::steady_clock::now();
    {
        // A connection of its own and not the fixture's, so that its destructor runs at the end of
        // this block, inside the measured time.
        OdbcConnection connection;
        connection.SetDriverName(FreeTdsDriverPath());
        connection.SetConnectionString(OleDbString(QStringLiteral("S3cret")));
        // There is no Open before this: the first statement opens the connection itself.
        connection.Execute(QStringLiteral("waitfor delay '00:00:30'"), ExecuteOption::Async);
        ASSERT_TRUE(Server.WaitForRequest(QStringLiteral("waitfor")));
        // A query on a connection that is running an asynchronous statement gets an error at once
        // and does not queue behind it. The query is destroyed before the connection, being
        // declared after it.
        const auto query = connection.CreateQuery();
        EXPECT_THROW(query->ExecSQL(), DatabaseError);  // busy
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(Server.WaitForDisconnect());
    EXPECT_EQ(Server.Requests().back().Type, TdsRequest::Kind::Attention);
}

// A caller that polls IsExecuting takes false to mean finished. When the statement was cancelled
// from elsewhere, the first poll therefore raises an error, and only later polls answer false.
TEST_F(FreeTdsConnection, AStatementTakenAwayWhileItIsAwaitedIsAnErrorNeverAnEnd)
{
    // A RESTORE awaited by its caller while the connection is closed, or takes over a new login,
    // is cancelled by that: the wait must not count it as finished.
    Server.Answer(QStringLiteral("RESTORE"), TdsReply().Pause(30000).RowCount(1));
    const struct {
        const char* Name;
        bool NewLogin;
    } cases[] = {{"closed", false}, {"a new login taken over", true}};
    for (const auto& taken : cases) {
        SCOPED_TRACE(taken.Name);
        // Each round starts from an open connection, whichever way the round before it ended.
        Connection.Open();
        Connection.Execute(QStringLiteral("RESTORE DATABASE [x] FROM DISK = N'/b/x.bak'"), ExecuteOption::Async);
        ASSERT_TRUE(Server.WaitForRequest(QStringLiteral("RESTORE")));
        EXPECT_TRUE(Connection.IsExecuting());
        if (taken.NewLogin) {
            // Opening in three steps: the login is prepared, run apart from the connection's
            // current state and then taken over. The takeover replaces the connection on which the
            // RESTORE is running, which ends that statement just as Close does.
            std::unique_ptr<DbOpening> opening = Connection.PrepareOpen();
            opening->Run({});
            Connection.FinishOpen(std::move(opening));
        } else {
            Connection.Close();
        }
        EXPECT_THROW(Connection.IsExecuting(), DatabaseError);
        // Told once; the connection then serves the next statement.
        EXPECT_FALSE(Connection.IsExecuting());
        Connection.Execute(QStringLiteral("select 1"));
        EXPECT_EQ(Server.Statements().back(), QStringLiteral("select 1"));
    }

    // The same for a query's own statement, and for the wait of the maintenance operations.
    const auto query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("RESTORE VERIFYONLY FROM DISK = N'/b/x.bak'"));
    // Here the wait is on the query and not on the connection, so the loss has to be remembered
    // for the query's own poll as well.
    query->ExecSQLAsync();
    // The longer text is needed because the earlier RESTORE statements are among the requests
    // already received.
    ASSERT_TRUE(Server.WaitForRequest(QStringLiteral("RESTORE VERIFYONLY")));
    Connection.Close();
    EXPECT_THROW(query->IsExecuting(), DatabaseError);
}

// Runs the procedure twice: once through a query that reads its rows, once through Execute, which
// has no use for them.
TEST_F(FreeTdsConnection, ResultsOfAProcedureWithReturnStatusAndOutputValueAreRead)
{
    // What a server sends for "exec" of a procedure: its rows, then the output parameter and the
    // return status; the query reads the rows and the rest does not disturb the next statement.
    Server.Answer(QStringLiteral("exec dbo.ListFiles"),
                  TdsReply()
                      .Rows({{QStringLiteral("Name"), TdsType::NVarChar, 128}, {QStringLiteral("Filename"), TdsType::VarChar, 260}},
                            {{QStringLiteral("tamsel"), QStringLiteral("D:\\Data\\tamsel.mdf")}})
                      .ReturnValue(QStringLiteral("@count"), 1)
                      .ReturnStatus(0));
    const auto query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("exec dbo.ListFiles"));
    query->Open();
    EXPECT_EQ(query->RecordCount(), 1);
    EXPECT_EQ(query->FieldByName(QStringLiteral("Filename")), QStringLiteral("D:\\Data\\tamsel.mdf"));
    // Nobody reads the rows, the output value and the return status of this call, so Execute has
    // to clear them away itself; left unread, they would keep the connection busy and the next
    // statement would fail.
    Connection.Execute(QStringLiteral("exec dbo.ListFiles"));
    Connection.Execute(QStringLiteral("select 1"));
    EXPECT_EQ(Server.Statements().back(), QStringLiteral("select 1"));
}
