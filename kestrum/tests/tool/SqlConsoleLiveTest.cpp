// The SQL console's editing against a real SQL Server, run only when one is given in
// KESTRUM_TEST_MSSQL (an ODBC connection string, as for the maintenance operations' live test).
// The tables are made in tempdb under names of their own and dropped afterwards.

#include "tests/sqlserver/support/LiveServer.h"
#include "sqlserver/odbc/OdbcConnection.h"
#include "tool/core/SqlConsole.h"
#include "sqlserver/db/SqlText.h"
#include "tool/core/ToolCore.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <clocale>

using namespace kestrum;
using namespace kestrum::tool;

namespace {


// Edits records through SqlConsole on a real SQL Server and checks the outcome with queries of its
// own. SetUp connects and fills two tables; a test opens a query, starts an edit or insert, sets
// values in the result model and posts, and Scalar then reads what the server holds. The console
// and Scalar use the same connection. Without a connection string the tests are skipped, and
// TearDown has nothing to drop.
class LiveSqlServerConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString odbc = kestrum::testing::LiveServerConnectionString();
        if (odbc.isEmpty())
            GTEST_SKIP() << kestrum::testing::LiveServerSkipReason();
        std::setlocale(LC_ALL, "");
        Connection.SetOdbcConnectionString(odbc);
        Connection.Open();
        // Eight hexadecimal digits keep runs on the same server apart. The second test cuts this
        // suffix from the end of People to name its own table and sequence.
        const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
        People = QStringLiteral("kestrum_people_") + suffix;
        Pets = QStringLiteral("kestrum_pets_") + suffix;
        Connection.SetDefaultDatabase(QStringLiteral("tempdb"));
        Connection.Execute(QStringLiteral("create table ") + QuoteSqlIdentifier(People)
                           + QStringLiteral(" (id int primary key, name nvarchar(50) not null, photo varbinary(16), born datetime)"));
        Connection.Execute(QStringLiteral("insert into ") + QuoteSqlIdentifier(People)
                           + QStringLiteral(" values (1, N'Анна', 0x00FF, '20000131 10:00'), (2, N'Борис', null, null)"));
        Connection.Execute(QStringLiteral("create table ") + QuoteSqlIdentifier(Pets)
                           + QStringLiteral(" (owner int, name nvarchar(50))"));
        Connection.Execute(QStringLiteral("insert into ") + QuoteSqlIdentifier(Pets) + QStringLiteral(" values (1, N'Мурка')"));
    }

    // Runs after a skipped SetUp as well, when there is no connection. Each table is dropped in a
    // try of its own, so a failure with the first does not leave the second behind.
    void TearDown() override
    {
        if (!Connection.Connected())
            return;
        for (const QString& table : {People, Pets}) {
            try {
                Connection.SetDefaultDatabase(QStringLiteral("tempdb"));
                Connection.Execute(QStringLiteral("drop table ") + QuoteSqlIdentifier(table));
            } catch (const std::exception&) {
            }
        }
    }

    QString Scalar(const QString& Sql)
    {
        auto query = Connection.CreateQuery();
        query->SetSQL(Sql);
        query->Open();
        return query->Eof() ? QStringLiteral("<none>") : query->FieldText(0);
    }

    OdbcConnection Connection;
    QString People;
    QString Pets;
};

}  // namespace

TEST_F(LiveSqlServerConsole, EditsAKeyedTableAndRefusesAJoin)
{
    ToolCore core(Connection);
    SqlConsole console(core);
    const QString people = QuoteSqlIdentifier(People);
    console.OpenQuery(QStringLiteral("tempdb"), QStringLiteral("select id, name, photo, born from ") + people
                                                    + QStringLiteral(" order by id"));
    // The reference is used again after the second OpenQuery below, so the console has to refill
    // this model and not replace it.
    SqlResultModel& result = console.Result();
    ASSERT_TRUE(result.IsEditable()) << qPrintable(result.ReadOnlyReason());

    // Only the changed fields are written: the datetime is not sent back as text.
    console.StartEdit(0);
    result.SetValue(0, 1, QStringLiteral("Анна-Мария"));
    result.SetValue(0, 2, QStringLiteral("0x0102"));
    console.Post();
    EXPECT_EQ(Scalar(QStringLiteral("select name + N' ' + convert(varchar(10), photo, 1) from ") + people
                     + QStringLiteral(" where id = 1")),
              QStringLiteral("Анна-Мария 0x0102"));
    // Style 120 gives the 19 characters of yyyy-mm-dd hh:mi:ss; the time of day shows that the
    // post left the datetime alone.
    EXPECT_EQ(Scalar(QStringLiteral("select convert(varchar(19), born, 120) from ") + people + QStringLiteral(" where id = 1")),
              QStringLiteral("2000-01-31 10:00:00"));

    // Row 2 is one past the two records read, so the new record goes to the end.
    console.StartInsert(2);
    result.SetValue(2, 0, QStringLiteral("3"));
    result.SetValue(2, 1, QStringLiteral("Вера"));
    console.Post();
    EXPECT_EQ(Scalar(QStringLiteral("select name from ") + people + QStringLiteral(" where id = 3")), QStringLiteral("Вера"));

    // Row 1 is Борис. With him gone, Вера moves up from row 2 to row 1, where the next edit looks
    // for her.
    console.DeleteRecord(1);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ") + people), QStringLiteral("2"));

    // Changed behind the grid: nothing found, undone.
    Connection.Execute(QStringLiteral("delete from ") + people + QStringLiteral(" where id = 3"));
    console.StartEdit(1);
    result.SetValue(1, 1, QStringLiteral("x"));
    EXPECT_THROW(console.Post(), PostRefused);
    // Text still gives the value read, not the "x" that was refused.
    EXPECT_EQ(result.Text(1, 1), QStringLiteral("Вера"));

    console.OpenQuery(QStringLiteral("tempdb"), QStringLiteral("select p.id, q.name from ") + people + QStringLiteral(" p join ")
                                                    + QuoteSqlIdentifier(Pets) + QStringLiteral(" q on q.owner = p.id"));
    EXPECT_FALSE(result.IsEditable());
    EXPECT_TRUE(result.ReadOnlyReason().contains(QStringLiteral("нескольких таблиц"))) << qPrintable(result.ReadOnlyReason());
}

TEST_F(LiveSqlServerConsole, ANewRecordTakesTheKeyTheSequenceGaveItNeverTheIdentitysNumber)
{
    // The key is filled by a sequence; the table's identity is another column. The identity's number
    // of the new record (2) is the key of another user's record, which must never be taken for it.
    const QString suffix = People.mid(People.lastIndexOf(QLatin1Char('_')) + 1);
    const QString keys = QuoteSqlIdentifier(QStringLiteral("kestrum_keys_") + suffix);
    const QString sequence = QuoteSqlIdentifier(QStringLiteral("kestrum_sequence_") + suffix);
    Connection.Execute(QStringLiteral("create sequence ") + sequence + QStringLiteral(" as int start with 500"));
    Connection.Execute(QStringLiteral("create table ") + keys + QStringLiteral(" (id int primary key default (next value for ")
                       + sequence + QStringLiteral("), rowno int identity, name nvarchar(50))"));
    // Cleans up even when an ASSERT returns early. The table goes before the sequence, because its
    // default refers to the sequence and the server would refuse the other order. Exceptions are
    // swallowed, as one leaving a destructor would end the program.
    struct Drop {
        OdbcConnection& On;
        QString Table, Sequence;
        ~Drop()
        {
            try {
                On.SetDefaultDatabase(QStringLiteral("tempdb"));
                On.Execute(QStringLiteral("drop table ") + Table + QStringLiteral("; drop sequence ") + Sequence);
            } catch (const std::exception&) {
            }
        }
    } drop{Connection, keys, sequence};
    // An id given outright does not draw from the sequence, so the next default is still 500. This
    // record takes rowno 1, which leaves rowno 2 for the console's insert: the same number as this
    // record's id.
    Connection.Execute(QStringLiteral("insert into ") + keys + QStringLiteral(" (id, name) values (2, N'чужая')"));

    ToolCore core(Connection);
    SqlConsole console(core);
    console.OpenQuery(QStringLiteral("tempdb"), QStringLiteral("select id, name from ") + keys + QStringLiteral(" order by id"));
    SqlResultModel& result = console.Result();
    ASSERT_TRUE(result.IsEditable()) << qPrintable(result.ReadOnlyReason());
    console.StartInsert(0);
    // The id is left unset, so the insert omits it and the default fills it.
    result.SetValue(0, 1, QStringLiteral("новая"));
    console.Post();
    // Had the record been read back by its identity number 2, this would show "2" and "чужая".
    EXPECT_EQ(result.Text(0, 0), QStringLiteral("500"));
    EXPECT_EQ(result.Text(0, 1), QStringLiteral("новая"));

    // Deleting the new record deletes it, and the other user's stays.
    console.DeleteRecord(0);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ") + keys + QStringLiteral(" where id = 500")), QStringLiteral("0"));
    EXPECT_EQ(Scalar(QStringLiteral("select name from ") + keys + QStringLiteral(" where id = 2")), QStringLiteral("чужая"));
}
