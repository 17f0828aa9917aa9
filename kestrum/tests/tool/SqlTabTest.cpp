// The SQL tab, headless, through the real FreeTDS ODBC driver against the scripted TDS server.
#include "sqlserver/odbc/OdbcConnection.h"
#include "tests/sqlserver/support/OdbcDrivers.h"
#include "tool/core/RecordEditor.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tool/core/SqlConsole.h"
#include "tool/gui/SqlTab.h"
#include "tests/sqlserver/support/TdsTestServer.h"
#include "tool/core/ToolCore.h"
#include "tests/tool/support/TestFiles.h"
#include "tests/tool/support/ToolWindowFixture.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kestrum::tool;
using kestrum::OdbcConnection;
using kestrum::testing::TdsColumn;
using kestrum::testing::TdsReply;
using kestrum::testing::TdsRequest;
using kestrum::testing::TdsRow;
using kestrum::testing::TdsTestServer;
using kestrum::testing::TdsType;
using kestrum::testing::UseFreeTds;
using kestrum::tool::testing::ReadAll;
using kestrum::tool::testing::ToolWindowFixture;

namespace {

// The fields of the scripted results built on this list. A reply's rows must give their values in
// this order: a qint64 for id, a QString for the name, a QByteArray for data, with an empty
// QVariant for NULL. The Cyrillic name also carries non-ASCII text through the statement, the
// grid's header and the exported file.
const std::vector<TdsColumn> Columns = {{QStringLiteral("id"), TdsType::Int},
                                        {QStringLiteral("Имя"), TdsType::NVarChar, 50},
                                        {QStringLiteral("data"), TdsType::VarBinary, 16}};

// The bytes an export in windows-1251 should hold, one per Cyrillic letter: "Имя" takes three here
// against six in UTF-8. The page is not among QStringConverter's built-in encodings, so it is
// looked up by name.
QByteArray Windows1251(const QString& Text)
{
    QStringEncoder encoder("windows-1251");
    // encode() returns a lazy object that refers to the encoder. It becomes a QByteArray in this
    // return, while the encoder still exists; handing the lazy object itself out would leave it
    // pointing at a dead local.
    return encoder.encode(Text);
}

}  // namespace

// Each test scripts the server with Answer(), giving a piece of statement text and the reply for
// it, then works the tab's buttons, grid and navigator as a user would and waits for the session.
// It then checks both ends: what the tab shows (cells, count label, recorded messages) and what
// reached the server (Statements() and Requests()). A reply has to be scripted before the action
// that needs it. The fixture supplies the connection, core, dialogs, settings and temporary
// folder; server and tab belong to this class.
class SqlTabTest : public QObject, public ToolWindowFixture<OdbcConnection> {
    Q_OBJECT

    std::unique_ptr<TdsTestServer> Server_;
    // Holds references to the fixture's core and dialogs, so it must be destroyed before them;
    // cleanup() sees to that.
    std::unique_ptr<SqlTab> Tab_;
    // The tab reads this list through the callback given to it, so changing it in a test acts the
    // next time the tab asks, for example on DBNameDropDown().
    QStringList Attached_;

    // The console's own model, the same object the grid shows. It belongs to the console, so the
    // reference must not be kept across a rebuild of Tab_.
    SqlResultModel& Result() { return Tab_->Console().Result(); }
    QString Cell(int Row, int Column) { return Result().data(Result().index(Row, Column)).toString(); }

    // The button decides the path: BOpenSQL expects records and fills the grid, BExecSQL runs a
    // statement and reports its count in LWorkRecordCount.
    void Run(QPushButton* Button, const QString& Sql)
    {
        Tab_->SQLText->setPlainText(Sql);
        QTest::mouseClick(Button, Qt::LeftButton);
        // The click only starts the work, which runs on the session's thread. Without this wait
        // the checks that follow would read the grid and the label before the reply has arrived.
        WaitForSession();
    }
    // A query of three records: a binary value, a NULL beside an empty text, a tab and a line break.
    void OpenThreeRecords()
    {
        // QVariant() and QByteArray() differ on purpose: the first is NULL, the second a binary
        // value of no bytes. So record 2 has a NULL name beside an empty value, and record 3 a
        // NULL in data. The piece "select id" also matches the longer query sent below.
        Server_->Answer(QStringLiteral("select id"),
                        TdsReply().Rows(Columns, {{qint64(1), QStringLiteral("Пётр"), QByteArray("\x01\xAB", 2)},
                                                  {qint64(2), QVariant(), QByteArray()},
                                                  {qint64(3), QStringLiteral("a\tb\r\nc"), QVariant()}}));
        Run(Tab_->BOpenSQL, QStringLiteral("select id, [Имя], data from t"));
    }

private slots:
    void init()
    {
        // The fixture comes first because the lines after it use its connection, settings and
        // dialogs. Qt Test calls init() before each test function and each of its data rows, so no
        // test sees another's replies or messages.
        InitFixture();
        Server_ = std::make_unique<TdsTestServer>();
        // A failed check in init() makes Qt Test skip the test function and count it as failed, so
        // a machine without the driver reports this text and not a string of misleading errors.
        QVERIFY2(UseFreeTds(*Connection_, Server_->DataSource(), QStringLiteral("S3cret")),
                 "tdsodbc is not installed (scripts/install-deps.sh)");
        SetSetting(&ToolSettings::_CurrentDBName, QStringLiteral("tamsel_ts"));
        // Four names, one of them empty and the product database not first, so that choosing it
        // can be told apart from simply taking the first. The setting above and this list are
        // ready before the tab is made, since the first choice is made from them.
        Attached_ = {QStringLiteral("archive"), QStringLiteral("tamsel_ts"), QString(), QStringLiteral("test")};
        Tab_ = MakeSqlTab([this] { return Attached_; });
    }
    void cleanup()
    {
        // The tab goes first because it refers to the fixture's objects, and the server last, so
        // that it is still there while the fixture is taken down.
        Tab_.reset();
        CleanupFixture();
        Server_.reset();
    }

    void showingSelectsTheProductDatabaseThenTheFirstAfterADetach()
    {
        // Three entries from the four names: the empty one is left out. They are archive,
        // tamsel_ts and test, which makes index 2 below "test".
        QCOMPARE(Tab_->DBNameSQL->count(), 3);
        QCOMPARE(Tab_->DBNameSQL->currentText(), QStringLiteral("tamsel_ts"));
        QCOMPARE(Tab_->Console().RememberedDBName, QStringLiteral("tamsel_ts"));
        QVERIFY(Dialogs_->Messages.empty());

        // The user picks another database: remembered, and the connection moves there.
        Tab_->DBNameSQL->setCurrentIndex(2);
        // setCurrentIndex() from code does not emit textActivated, which Qt keeps for the user's
        // own choice. It is emitted by hand to take the path of a real pick.
        emit Tab_->DBNameSQL->textActivated(QStringLiteral("test"));
        WaitForSession();
        // Two separate effects are checked: the name is remembered in the console, and the
        // connection's default database has changed, which happens in the session and so needs the
        // wait above.
        QCOMPARE(Tab_->Console().RememberedDBName, QStringLiteral("test"));
        QCOMPARE(Connection_->DefaultDatabase(), QStringLiteral("test"));

        // It is detached: dropping the box down selects the first attached database.
        Attached_ = {QStringLiteral("archive"), QStringLiteral("tamsel_ts")};
        Tab_->DBNameDropDown();
        // With the remembered "test" gone the choice falls to the first name, not back to the
        // product database, although tamsel_ts is still in the list.
        QCOMPARE(Tab_->DBNameSQL->currentText(), QStringLiteral("archive"));
        // Re-attached, it is selected again: the name is remembered until the user picks another.
        Attached_ << QStringLiteral("test");
        Tab_->DBNameDropDown();
        QCOMPARE(Tab_->DBNameSQL->currentText(), QStringLiteral("test"));
    }

    void firstShowWithoutTheProductDatabaseSelectsTheFirst()
    {
        // init() has already made a tab with the product database in its list, so the first choice
        // can only be tried on a new one. The old tab is dropped before the list changes.
        Tab_.reset();
        Attached_ = {QStringLiteral("archive"), QStringLiteral("test")};
        // No parent widget is given, so the unique_ptr is the sole owner.
        Tab_ = std::make_unique<SqlTab>(
            *Core_, *Dialogs_, [this] { return Attached_; }, nullptr);
        Tab_->show();
        // The setting still names tamsel_ts, which is not attached here, so the first name is
        // taken.
        QCOMPARE(Tab_->DBNameSQL->currentText(), QStringLiteral("archive"));
        Attached_.clear();
        Tab_->DBNameDropDown();
        // An empty list empties the box; "archive" does not stay behind from the list before.
        QCOMPARE(Tab_->DBNameSQL->count(), 0);
    }

    void queryShowsItsRecordsInTheGrid()
    {
        OpenThreeRecords();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        // The query ran in the database chosen in the box, which init() left at tamsel_ts, without
        // the user having picked anything.
        QCOMPARE(Connection_->DefaultDatabase(), QStringLiteral("tamsel_ts"));
        QVERIFY(Server_->Statements().contains(QStringLiteral("select id, [Имя], data from t")));
        // Ties the checks made through Result() to the grid: they read the very model the user
        // sees.
        QCOMPARE(Tab_->ListLRecord->model(), &Result());
        QCOMPARE(Result().rowCount(), 3);
        QCOMPARE(Result().headerData(1, Qt::Horizontal).toString(), QStringLiteral("Имя"));
        QCOMPARE(Cell(0, 0), QStringLiteral("1"));
        QCOMPARE(Cell(0, 1), QStringLiteral("Пётр"));
        QCOMPARE(Cell(0, 2), QStringLiteral("0x01AB"));
        // NULL and an empty text both show nothing; NULL alone is greyed.
        QCOMPARE(Cell(1, 1), QString());
        // A binary value of no bytes shows its bare prefix, which sets it apart from the NULL in
        // record 3, shown as an empty cell.
        QCOMPARE(Cell(1, 2), QStringLiteral("0x"));
        QCOMPARE(Cell(2, 2), QString());
        // IsNull() is what separates the cases the text cannot: record 2 has NULL in its name and
        // an empty value in data, record 3 the other way round has a name and NULL in data.
        QVERIFY(Result().IsNull(1, 1));
        QVERIFY(Result().IsNull(2, 2));
        QVERIFY(!Result().IsNull(1, 2));
        QCOMPARE(Cell(2, 1), QStringLiteral("a\tb\r\nc"));
        QVERIFY(!Result().IsNull(2, 1));
        // The grey is given through BackgroundRole. A cell with a value returns an invalid variant
        // there, which leaves the view its usual background.
        QVERIFY(Result().data(Result().index(1, 1), Qt::BackgroundRole).isValid());
        QVERIFY(!Result().data(Result().index(2, 1), Qt::BackgroundRole).isValid());
        // The count label is the statements' alone.
        QCOMPARE(Tab_->LWorkRecordCount->text(), QStringLiteral("0"));
    }

    void navigatorBrowsesAndSaysWhyItDoesNotEdit()
    {
        // The tests address the actions by position: 0 goes to the first record, 1 back, 2
        // forward, 3 to the last, 4 inserts, 5 deletes, 6 edits, 7 posts and 9 refreshes. Moving
        // an action in the navigator changes what the other tests trigger.
        const QList<QAction*> actions = Tab_->NavigatorActions();
        QCOMPARE(actions.size(), 10);
        // Before a query is opened there is nothing to move through, so even the first action is
        // disabled.
        QVERIFY(!actions[0]->isEnabled());
        OpenThreeRecords();
        QCOMPARE(Tab_->ListLRecord->currentIndex().row(), 0);
        actions[3]->trigger();
        WaitForSession();
        QCOMPARE(Tab_->ListLRecord->currentIndex().row(), 2);
        // Going forward from the last record must stay there: the row remains 2 and does not wrap
        // round or become invalid.
        actions[2]->trigger();
        WaitForSession();
        QCOMPARE(Tab_->ListLRecord->currentIndex().row(), 2);
        actions[1]->trigger();
        WaitForSession();
        QCOMPARE(Tab_->ListLRecord->currentIndex().row(), 1);
        actions[0]->trigger();
        WaitForSession();
        QCOMPARE(Tab_->ListLRecord->currentIndex().row(), 0);
        // No description of the result is scripted in this test, so the table behind the fields is
        // unknown and the editing group, 4 to 8, stays disabled. The tooltip is compared by its
        // ending, since each action puts its own name before the reason.
        for (int editing = 4; editing <= 8; ++editing) {
            QVERIFY(!actions[editing]->isEnabled());
            // FreeTDS names no table for a field (the server sends none without browse mode).
            QVERIFY2(actions[editing]->toolTip().endsWith(
                         QStringLiteral(". Результат открыт только для просмотра: неизвестно, из какой таблицы взяты его поля")),
                     qPrintable(actions[editing]->toolTip()));
        }
        // Refresh runs the shown query again, not what was typed since, and stays on its record.
        QVERIFY(actions[9]->isEnabled());
        // Moves from record 0 to record 1 first. Had refresh been tried on record 0, staying on
        // the record could not be told from starting again at the top.
        actions[2]->trigger();
        WaitForSession();
        Tab_->SQLText->setPlainText(QStringLiteral("select something else"));
        // Statements() keeps growing through the test and already holds this query, so the rerun
        // is proved by the count rising by one and not by the text being present.
        const auto before = Server_->Statements().count(QStringLiteral("select id, [Имя], data from t"));
        actions[9]->trigger();
        WaitForSession();
        QCOMPARE(Server_->Statements().count(QStringLiteral("select id, [Имя], data from t")), before + 1);
        QVERIFY(!Server_->Statements().contains(QStringLiteral("select something else")));
        QCOMPARE(Tab_->ListLRecord->currentIndex().row(), 1);
        QVERIFY(Dialogs_->Messages.empty());
    }

    // The server describes the query of OpenThreeRecords: table t of tamsel_ts, keyed by id. IdType
    // is the key's type as the catalogue names it; the table may have an identity column besides.
    void DescribeTableT(const QString& IdType = QStringLiteral("int identity"), bool OtherIdentity = false)
    {
        // FreeTDS names no table for a field; the server's description of the result does.
        const std::vector<TdsColumn> described = {
            {QStringLiteral("is_hidden"), TdsType::Int}, {QStringLiteral("column_ordinal"), TdsType::Int}, {QStringLiteral("name"), TdsType::NVarChar, 128}, {QStringLiteral("source_database"), TdsType::NVarChar, 128}, {QStringLiteral("source_schema"), TdsType::NVarChar, 128}, {QStringLiteral("source_table"), TdsType::NVarChar, 128}, {QStringLiteral("source_column"), TdsType::NVarChar, 128}};
        // One row of the description: not hidden, the ordinal counted from 1 in the order of
        // Columns, and the field's name given both as the result's name and as the source column.
        // That leads each field back to [tamsel_ts].[dbo].[t].
        const auto field = [](qint64 Ordinal, const QString& Name) {
            return TdsRow{qint64(0), Ordinal, Name, QStringLiteral("tamsel_ts"), QStringLiteral("dbo"), QStringLiteral("t"), Name};
        };
        Server_->Answer(QStringLiteral("sp_describe_first_result_set"),
                        TdsReply().Rows(described, {field(1, QStringLiteral("id")), field(2, QStringLiteral("Имя")),
                                                    field(3, QStringLiteral("data"))}));
        // The shape of the sp_pkeys reply. The same list is adapted below for sp_columns, whose
        // first four columns are identical.
        const std::vector<TdsColumn> catalogue = {
            {QStringLiteral("TABLE_QUALIFIER"), TdsType::NVarChar, 128}, {QStringLiteral("TABLE_OWNER"), TdsType::NVarChar, 128}, {QStringLiteral("TABLE_NAME"), TdsType::NVarChar, 128}, {QStringLiteral("COLUMN_NAME"), TdsType::NVarChar, 128}, {QStringLiteral("KEY_SEQ"), TdsType::Int}};
        const auto column = [](const QString& Name, qint64 Sequence) {
            return TdsRow{QStringLiteral("tamsel_ts"), QStringLiteral("dbo"), QStringLiteral("t"), Name, Sequence};
        };
        // A copy, so that the key reply keeps KEY_SEQ. The fifth column is an integer in both
        // replies and only changes its name; TYPE_NAME is added after it.
        std::vector<TdsColumn> columns = catalogue;
        columns[4].Name = QStringLiteral("DATA_TYPE");
        columns.push_back({QStringLiteral("TYPE_NAME"), TdsType::NVarChar, 128});
        // Gives each column its ODBC type code with the matching type name: 4 with int, -9 with
        // nvarchar, -3 with varbinary.
        const auto typed = [](const QString& Name, qint64 DataType, const QString& TypeName) {
            return TdsRow{QStringLiteral("tamsel_ts"), QStringLiteral("dbo"), QStringLiteral("t"), Name, DataType, TypeName};
        };
        // The identity shows in the type's name: "int identity" marks id as filled by the server's
        // identity, while plain "int" says that the key's value comes from elsewhere.
        std::vector<TdsRow> rows = {typed(QStringLiteral("id"), 4, IdType),
                                    typed(QStringLiteral("Имя"), -9, QStringLiteral("nvarchar")),
                                    typed(QStringLiteral("data"), -3, QStringLiteral("varbinary"))};
        // This column belongs to the table but not to the query's result, so the table has an
        // identity that is not its key.
        if (OtherIdentity)
            rows.push_back(typed(QStringLiteral("rowno"), 4, QStringLiteral("int identity")));
        Server_->Answer(QStringLiteral("sp_columns"), TdsReply().Rows(columns, rows));
        // A single key column, id, first in the key's order. Both the WHERE of a change and the
        // reading back of a new record rest on it.
        Server_->Answer(QStringLiteral("sp_pkeys"), TdsReply().Rows(catalogue, {column(QStringLiteral("id"), 1)}));
    }

    void sqlServerTableIsEditedByItsDescriptionAndKey()
    {
        DescribeTableT();
        // One record changed is the sole count that lets a post be committed; the end of this test
        // and the next one try the others.
        Server_->Answer(QStringLiteral("UPDATE "), TdsReply().RowCount(1));
        OpenThreeRecords();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        // The description, columns and key are all known now, so the same action that was refused
        // in the navigator test is enabled and its tooltip carries no reason.
        QList<QAction*> actions = Tab_->NavigatorActions();
        QVERIFY(actions[6]->isEnabled());
        QCOMPARE(actions[6]->toolTip(), QStringLiteral("Изменить запись"));

        // A changed name and binary value; the statement names them in brackets, keyed by the id read.
        Tab_->ListLRecord->setCurrentIndex(Result().index(0, 1));
        WaitForSession();
        actions[6]->trigger();
        WaitForSession();
        // The editor the grid opened over the current cell. A missing one gives a null pointer,
        // hence the check before it is used.
        auto* editor = qobject_cast<QLineEdit*>(Tab_->ListLRecord->indexWidget(Result().index(0, 1)));
        QVERIFY(editor != nullptr);
        // The text is left in the open editor and never handed to the model here, so the post
        // itself must collect it. The binary value takes the other way, straight through
        // setData().
        editor->setText(QStringLiteral("Павел"));
        QVERIFY(Result().setData(Result().index(0, 2), QStringLiteral("0x00FF10")));
        actions[7]->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        QCOMPARE(Cell(0, 1), QStringLiteral("Павел"));
        // Found by the key and by the values read of the changed fields.
        const QString update = QStringLiteral(
            "UPDATE [tamsel_ts].[dbo].[t] SET [Имя] = @P1, [data] = @P2 WHERE [id] = @P3 AND [Имя] = @P4 AND [data] = @P5");
        const QStringList statements = Server_->Statements();
        QVERIFY2(statements.contains(update), qPrintable(statements.join(u'\n')));
        // Takes the statement with its two neighbours, so the update is shown to stand alone in
        // its transaction. The check above has made sure that it was sent; otherwise indexOf()
        // would give -1.
        QCOMPARE(statements.mid(statements.indexOf(update) - 1, 3),
                 (QStringList{QStringLiteral("BEGIN"), update, QStringLiteral("COMMIT")}));
        // Looks at the request itself, because the statement's text shows just the markers and not
        // the values. At least one request passes the filter, as the update was found among the
        // statements above.
        for (const TdsRequest& request : Server_->Requests()) {
            if (request.Statement() != update)
                continue;
            // sp_executesql: the statement, the declarations, then the values in order.
            QCOMPARE(request.Parameters.size(), size_t(7));
            // Seven parameters are the two texts and five values. The declared lengths are those
            // of the values sent: "Павел" has 5 characters, 0x00FF10 3 bytes, the key "1" 1
            // character, "Пётр" 4 and 0x01AB 2 bytes.
            QCOMPARE(request.Parameters[1].Value.toString(),
                     QStringLiteral("@P1 NVARCHAR(5),@P2 VARBINARY(3),@P3 NVARCHAR(1),@P4 NVARCHAR(4),@P5 VARBINARY(2)"));
            QCOMPARE(request.Parameters[2].Value, QVariant(QStringLiteral("Павел")));
            // The length is given because the value begins with a zero byte; taken as a C string
            // it would be empty.
            QCOMPARE(request.Parameters[3].Value, QVariant(QByteArray("\x00\xFF\x10", 3)));
            // The key travels as text, the character 1 and not the number, which agrees with its
            // NVARCHAR(1) declaration.
            QCOMPARE(request.Parameters[4].Value, QVariant(QStringLiteral("1")));
            QCOMPARE(request.Parameters[5].Value, QVariant(QStringLiteral("Пётр")));
            QCOMPARE(request.Parameters[6].Value, QVariant(QByteArray("\x01\xAB", 2)));
        }

        // A server that reports no count for the statement: rolled back and undone.
        Server_->Answer(QStringLiteral("UPDATE "), TdsReply().Done());
        // This name was NULL when read, so undoing the change must bring back NULL and not an
        // empty text; IsNull() below tells the two apart.
        QVERIFY(Result().setData(Result().index(1, 1), QStringLiteral("Ольга")));
        actions[7]->trigger();
        WaitForSession();
        // value(0) gives an empty string when there is no message, so a missing one fails the
        // comparison and does not stop the program.
        QCOMPARE(Dialogs_->Texts().value(0),
                 QStringLiteral("Сервер не сообщил, сколько записей затронуто; изменение отменено."));
        QCOMPARE(Server_->Statements().constLast(), QStringLiteral("ROLLBACK"));
        QVERIFY(Result().IsNull(1, 1));
    }

    void aUsersOwnTransactionIsNeverEndedByAPost()
    {
        DescribeTableT();
        // The user began a transaction in the console: the server counts it.
        Server_->Answer(QStringLiteral("@@TRANCOUNT"), TdsReply().Rows({{QStringLiteral("n"), TdsType::Int}}, {{qint64(1)}}));
        // The batch ends with its own SELECT of the count and the identity. Here one record was
        // changed, and the identity is NULL because an update creates none.
        Server_->Answer(QStringLiteral("SAVE TRANSACTION"),
                        TdsReply().RowCount(1).Rows({{QStringLiteral("rows"), TdsType::Int}, {QStringLiteral("id"), TdsType::Int}},
                                                    {{qint64(1), QVariant()}}));
        OpenThreeRecords();
        QVERIFY(Result().setData(Result().index(0, 1), QStringLiteral("Павел")));
        // Remembers how much was sent before the post, so that the search for transaction requests
        // below covers the post alone.
        const qsizetype before = Server_->Statements().size();
        Tab_->NavigatorActions()[7]->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        const QStringList sent = Server_->Statements().mid(before);
        // Inside the user's transaction under a savepoint, which alone is rolled back on a wrong count
        // (counted by the batch itself); no transaction request of the driver, whose end would end the
        // user's transaction too.
        QVERIFY2(sent.contains(QStringLiteral("SAVE TRANSACTION kestrum_post; UPDATE [tamsel_ts].[dbo].[t] SET [Имя] = @P1 "
                                              "WHERE [id] = @P2 AND [Имя] = @P3; DECLARE @kestrum_rows int = @@ROWCOUNT, "
                                              "@kestrum_id numeric(38, 0) = SCOPE_IDENTITY(); IF @kestrum_rows <> 1 ROLLBACK "
                                              "TRANSACTION kestrum_post; SELECT @kestrum_rows, @kestrum_id")),
                 qPrintable(sent.join(u'\n')));
        QCOMPARE(Cell(0, 1), QStringLiteral("Павел"));
        // The driver's own requests are recorded as these bare words. The savepoint's "ROLLBACK
        // TRANSACTION" stands inside the batch's text, so comparing whole entries does not take it
        // for one.
        for (const QString& request : {QStringLiteral("BEGIN"), QStringLiteral("COMMIT"), QStringLiteral("ROLLBACK")})
            QVERIFY2(!sent.contains(request), qPrintable(sent.join(u'\n')));
        QVERIFY(!Result().Pending());

        // The batch counts no record: someone else's change, refused, the typed value kept.
        Server_->Answer(QStringLiteral("SAVE TRANSACTION"),
                        TdsReply().RowCount(0).Rows({{QStringLiteral("rows"), TdsType::Int}, {QStringLiteral("id"), TdsType::Int}},
                                                    {{qint64(0), QVariant()}}));
        // The batch returns a count of 0, which is not 1, so it has rolled back to its savepoint.
        // Unlike a reply without a count, which undoes the change, a conflict leaves the record
        // pending, and the user can still see what was typed.
        QVERIFY(Result().setData(Result().index(1, 1), QStringLiteral("Ольга")));
        Tab_->NavigatorActions()[7]->trigger();
        WaitForSession();
        QCOMPARE(Dialogs_->Texts(), QStringList{ConflictMessage()});
        QVERIFY(Result().Pending());
        QCOMPARE(Cell(1, 1), QStringLiteral("Ольга"));
    }

    void aNewRecordTakesTheIdentityTheServerGaveIt()
    {
        DescribeTableT();
        // The values selected after the insert: one record added, with 77 as its identity.
        Server_->Answer(QStringLiteral("INSERT INTO"),
                        TdsReply().RowCount(1).Rows({{QStringLiteral("rows"), TdsType::Int}, {QStringLiteral("id"), TdsType::Int}},
                                                    {{qint64(1), qint64(77)}}));
        // The piece matches from the middle of the statement, since the text before FROM lists the
        // fields. This is the query that reads the new record back.
        Server_->Answer(QStringLiteral("FROM [tamsel_ts].[dbo].[t] WHERE"),
                        TdsReply().Rows(Columns, {{qint64(77), QStringLiteral("Новый"), QByteArray("\x05", 1)}}));
        OpenThreeRecords();
        // The new record takes the place of the current one, so with record 0 current it is filled
        // in and checked as row 0.
        Tab_->ListLRecord->setCurrentIndex(Result().index(0, 0));
        WaitForSession();
        Tab_->NavigatorActions()[4]->trigger();
        WaitForSession();
        // Only the name is filled in, so the INSERT expected below names that column alone and
        // leaves id and data to the server.
        QVERIFY(Result().setData(Result().index(0, 1), QStringLiteral("Новый")));
        Tab_->NavigatorActions()[7]->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        const QStringList sent = Server_->Statements();
        QVERIFY2(sent.contains(QStringLiteral("INSERT INTO [tamsel_ts].[dbo].[t] ([Имя]) VALUES (@P1); SELECT @@ROWCOUNT, SCOPE_IDENTITY()")),
                 qPrintable(sent.join(u'\n')));
        QVERIFY2(sent.contains(QStringLiteral("SELECT [id], [Имя], [data] FROM [tamsel_ts].[dbo].[t] WHERE [id] = @P1")),
                 qPrintable(sent.join(u'\n')));
        // Read back by that key: the server's values are shown.
        QCOMPARE(Cell(0, 0), QStringLiteral("77"));
        // Nobody typed 0x05: it can only have come from reading the record back after the insert.
        QCOMPARE(Cell(0, 2), QStringLiteral("0x05"));
    }

    void aKeyFilledByASequenceIsReadFromTheInsertedRowNeverFromTheIdentity()
    {
        // The key takes its value from a sequence (a default); the table's identity is another column,
        // whose SCOPE_IDENTITY() would name someone else's record. The inserted row's own key is read.
        DescribeTableT(QStringLiteral("int"), true);
        // 501 stands for the key as the inserted row returned it, under the same two-column shape
        // as an identity would have.
        Server_->Answer(QStringLiteral("INSERT INTO"),
                        TdsReply().RowCount(1).Rows({{QStringLiteral("rows"), TdsType::Int}, {QStringLiteral("id"), TdsType::Int}},
                                                    {{qint64(1), qint64(501)}}));
        Server_->Answer(QStringLiteral("FROM [tamsel_ts].[dbo].[t] WHERE"),
                        TdsReply().Rows(Columns, {{qint64(501), QStringLiteral("Новый"), QVariant()}}));
        OpenThreeRecords();
        Tab_->ListLRecord->setCurrentIndex(Result().index(0, 0));
        WaitForSession();
        Tab_->NavigatorActions()[4]->trigger();
        WaitForSession();
        QVERIFY(Result().setData(Result().index(0, 1), QStringLiteral("Новый")));
        Tab_->NavigatorActions()[7]->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        QStringList sent = Server_->Statements();
        // The key is caught in a table variable by OUTPUT ... INTO, and sql_variant lets one batch
        // text serve keys of different types. @@ROWCOUNT is selected straight after the INSERT
        // because any later statement would reset it.
        QVERIFY2(sent.contains(QStringLiteral("DECLARE @kestrum_new TABLE (k sql_variant); INSERT INTO [tamsel_ts].[dbo].[t] ([Имя]) "
                                              "OUTPUT INSERTED.[id] INTO @kestrum_new (k) VALUES (@P1); SELECT @@ROWCOUNT, "
                                              "(SELECT TOP (1) k FROM @kestrum_new)")),
                 qPrintable(sent.join(u'\n')));
        // With no transaction of the user's open, the identity is not asked for in any statement
        // sent so far.
        QVERIFY2(sent.filter(QStringLiteral("SCOPE_IDENTITY")).isEmpty(), qPrintable(sent.join(u'\n')));
        QVERIFY2(sent.contains(QStringLiteral("SELECT [id], [Имя], [data] FROM [tamsel_ts].[dbo].[t] WHERE [id] = @P1")),
                 qPrintable(sent.join(u'\n')));
        QCOMPARE(Cell(0, 0), QStringLiteral("501"));

        // Deleting the new record deletes it by its own key.
        Server_->Answer(QStringLiteral("DELETE FROM"), TdsReply().RowCount(1));
        // The answer is set before the action is triggered, because the question is put while the
        // action runs.
        Dialogs_->SetNextAnswer(MessageResult::Yes);
        Tab_->ListLRecord->setCurrentIndex(Result().index(0, 0));
        WaitForSession();
        Tab_->NavigatorActions()[5]->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Texts() == QStringList{QStringLiteral("Удалить запись?")}, qPrintable(Dialogs_->Texts().join(u'\n')));
        TdsRequest deleted;
        // Keeps the last DELETE that was sent. If there were none, the request would stay empty
        // and the comparison of its statement would fail.
        for (const TdsRequest& request : Server_->Requests()) {
            if (request.Statement().startsWith(QLatin1String("DELETE")))
                deleted = request;
        }
        QCOMPARE(deleted.Statement(), QStringLiteral("DELETE FROM [tamsel_ts].[dbo].[t] WHERE [id] = @P1"));
        QCOMPARE(deleted.Parameters.back().Value, QVariant(QStringLiteral("501")));

        // Inside the user's own transaction the savepoint's batch reads the inserted row's key too.
        Server_->Answer(QStringLiteral("@@TRANCOUNT"), TdsReply().Rows({{QStringLiteral("n"), TdsType::Int}}, {{qint64(1)}}));
        // The batch expected below contains both "SAVE TRANSACTION" and "INSERT INTO", and the
        // latter is still scripted with 501. The check for 502 at the end holds if this later
        // reply is the one used.
        Server_->Answer(QStringLiteral("SAVE TRANSACTION"),
                        TdsReply().RowCount(1).Rows({{QStringLiteral("rows"), TdsType::Int}, {QStringLiteral("id"), TdsType::Int}},
                                                    {{qint64(1), qint64(502)}}));
        // Scripts the read-back again under the same text, now with the record keyed 502; the
        // earlier reply would show 501.
        Server_->Answer(QStringLiteral("FROM [tamsel_ts].[dbo].[t] WHERE"),
                        TdsReply().Rows(Columns, {{qint64(502), QStringLiteral("Ещё"), QVariant()}}));
        Tab_->NavigatorActions()[4]->trigger();
        WaitForSession();
        QVERIFY(Result().setData(Result().index(0, 1), QStringLiteral("Ещё")));
        Tab_->NavigatorActions()[7]->trigger();
        WaitForSession();
        // The list taken earlier is a copy from before this post and has to be read again.
        sent = Server_->Statements();
        // SCOPE_IDENTITY() does appear in this batch, but its value is just declared. What the
        // last SELECT returns as the key comes from the table variable.
        QVERIFY2(sent.contains(QStringLiteral(
                     "SAVE TRANSACTION kestrum_post; DECLARE @kestrum_new TABLE (k sql_variant); INSERT INTO "
                     "[tamsel_ts].[dbo].[t] ([Имя]) OUTPUT INSERTED.[id] INTO @kestrum_new (k) VALUES (@P1); DECLARE "
                     "@kestrum_rows int = @@ROWCOUNT, @kestrum_id numeric(38, 0) = SCOPE_IDENTITY(); IF @kestrum_rows <> 1 "
                     "ROLLBACK TRANSACTION kestrum_post; SELECT @kestrum_rows, (SELECT TOP (1) k FROM @kestrum_new)")),
                 qPrintable(sent.join(u'\n')));
        QCOMPARE(Cell(0, 0), QStringLiteral("502"));
    }

    void aBatchSaysItHasMoreResultSets()
    {
        // Three result sets answer one batch. The grid takes the first, and the others are still
        // read through, since the label gives their total.
        Server_->Answer(QStringLiteral("select 1"), TdsReply()
                                                        .Rows({{QStringLiteral("a"), TdsType::Int}}, {{qint64(1)}})
                                                        .Rows({{QStringLiteral("b"), TdsType::Int}}, {{qint64(2)}})
                                                        .Rows({{QStringLiteral("c"), TdsType::Int}}, {{qint64(3)}}));
        Run(Tab_->BOpenSQL, QStringLiteral("select 1; select 2; select 3"));
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        QCOMPARE(Cell(0, 0), QStringLiteral("1"));
        QCOMPARE(Tab_->LWorkRecordCount->text(), QStringLiteral("Показан первый набор данных из 3."));
    }

    void aLongQueryOrStatementCanBeCancelled_data()
    {
        // One test for both buttons: true runs the text through BOpenSQL as a query, false through
        // BExecSQL as a statement.
        QTest::addColumn<bool>("Query");
        QTest::newRow("Выполнить запрос") << true;
        QTest::newRow("Выполнить апдейт") << false;
    }

    void aLongQueryOrStatementCanBeCancelled()
    {
        QFETCH(bool, Query);
        OpenThreeRecords();
        // The pause of 60000 ms is far longer than the cancelling takes. If the cancel did not
        // work, the test would wait out the minute and then fail on its checks, not hang for good.
        Server_->Answer(QStringLiteral("waitfor"), TdsReply().Pause(60000).Rows(Columns, {}));
        // Runs on the session's thread: the window takes events while the progress window says so,
        // and its "Отменить" (the session's cancel) stops the statement on the server.
        QSignalSpy titles(&Core_->Session(), &DbSession::operationStarted);
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            // Cancels only once the server has the request; earlier there would be no running
            // statement to stop. The zero timeout makes this a look and not a wait, so the
            // window's thread is not held up.
            if (!Core_->Session().Busy() || !Server_->WaitForRequest(QStringLiteral("waitfor"), 0))
                return;
            // Stopped before the cancel, so it is asked for once. The stopped timer is also the
            // proof, checked after Run(), that this branch was reached.
            watch.stop();
            Core_->Session().Cancel();
        });
        // Must be started before Run(), which returns only when the session has finished.
        watch.start(20);
        Run(Query ? Tab_->BOpenSQL : Tab_->BExecSQL, QStringLiteral("waitfor delay '01:00'; select 1"));
        // The timer ran while the statement did (the window's thread was free), and cancelled it.
        QVERIFY(!watch.isActive());
        // The spy was made after OpenThreeRecords(), so the one operation it counts is the long
        // one.
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles[0][0].toString(), QStringLiteral("Выполняется запрос…"));
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        QCOMPARE(Tab_->LWorkRecordCount->text(), QStringLiteral("Выполнение отменено."));
        bool attention = false;
        // Attention is the TDS message by which a client stops a running request. Finding it shows
        // that the statement was cancelled on the server and not merely abandoned by the tab.
        for (const TdsRequest& request : Server_->Requests())
            attention = attention || request.Type == TdsRequest::Kind::Attention;
        QVERIFY(attention);
        // A cancelled query leaves no result; the connection goes on serving the next one.
        QCOMPARE(Result().IsOpen(), !Query);
        // The same query again on the same connection: whatever the cancel left unread would spoil
        // this reply.
        OpenThreeRecords();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        QCOMPARE(Result().rowCount(), 3);
    }

    void statementReportsItsCount_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("word");
        // The word follows the number's last two digits. A last 1 takes this form unless the
        // number ends in 11: 21 and 101 belong here, 111 does not.
        for (const qint64 count : {1, 21, 101})
            QTest::addRow("%lld", count) << count << QStringLiteral("запись");
        // A last digit of 2 to 4 takes this form, again outside 12 to 14: 22 and 104 are here, 12
        // and 112 below.
        for (const qint64 count : {2, 3, 4, 22, 104})
            QTest::addRow("%lld", count) << count << QStringLiteral("записи");
        // The remaining numbers, with the exceptions to the two groups above. 111 ends in 1, but
        // its last two digits are 11, so it reads "Обработано 111 записей".
        for (const qint64 count : {0, 5, 11, 12, 14, 111, 112})
            QTest::addRow("%lld", count) << count << QStringLiteral("записей");
    }
    void statementReportsItsCount()
    {
        QFETCH(qint64, count);
        QFETCH(QString, word);
        Server_->Answer(QStringLiteral("update t"), TdsReply().RowCount(count));
        Run(Tab_->BExecSQL, QStringLiteral("update t set a = 1"));
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        // For 21 the label reads "Обработано 21 запись".
        QCOMPARE(Tab_->LWorkRecordCount->text(), QStringLiteral("Обработано %1 ").arg(count) + word);
        QVERIFY(Server_->Statements().contains(QStringLiteral("update t set a = 1")));
    }

    void statementWithoutACountIsUnknown()
    {
        // The reply finishes without a count, which is not the same as a count of 0: that one is
        // reported as "Обработано 0 записей".
        Server_->Answer(QStringLiteral("create table"), TdsReply().Done());
        Run(Tab_->BExecSQL, QStringLiteral("create table x (a int)"));
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        QCOMPARE(Tab_->LWorkRecordCount->text(), QStringLiteral("Результат неизвестен."));
    }

    void serverErrorsCloseTheResult()
    {
        OpenThreeRecords();
        Server_->Answer(QStringLiteral("select bad"),
                        TdsReply().Error({208, 1, 16, QStringLiteral("Invalid object name 'bad'.")}));
        // Opened over a result already shown, so the checks at the end can tell whether a failed
        // query closes it.
        Run(Tab_->BOpenSQL, QStringLiteral("select bad from bad"));
        // Rows first, then an error of a later statement.
        Server_->Answer(QStringLiteral("select half"), TdsReply()
                                                           .Rows({{QStringLiteral("x"), TdsType::Int}}, {{qint64(7)}})
                                                           .Error({547, 0, 16, QStringLiteral("Conflict.")}));
        // The record that came before the error is not kept: the whole text counts as failed, and
        // the server's message is shown.
        Run(Tab_->BOpenSQL, QStringLiteral("select half; delete y"));
        // A text that gives no records.
        Server_->Answer(QStringLiteral("delete from t"), TdsReply().RowCount(4));
        // The server accepts this text, and yet it is reported, because a query is expected to
        // bring a result set and a count of 4 is not one.
        Run(Tab_->BOpenSQL, QStringLiteral("delete from t"));

        const QStringList texts = Dialogs_->Texts();
        QCOMPARE(texts.size(), 3);
        QVERIFY2(texts[0].contains(QStringLiteral("Invalid object name 'bad'.")), qPrintable(texts[0]));
        QVERIFY2(texts[1].contains(QStringLiteral("Conflict.")), qPrintable(texts[1]));
        QCOMPARE(texts[2], QStringLiteral("Запрос не вернул набор данных."));
        for (const auto& message : Dialogs_->Messages)
            QCOMPARE(message.Caption, QStringLiteral("Настройка базы данных"));
        // A failed query closes the result it replaces: nothing is shown, nothing can be exported.
        QCOMPARE(Result().rowCount(), 0);
        QCOMPARE(Result().columnCount(), 0);
        QVERIFY(!Result().IsOpen());
        // An update that fails keeps the count label.
        Server_->Answer(QStringLiteral("update bad"), TdsReply().Error({208, 1, 16, QStringLiteral("No table.")}));
        Run(Tab_->BExecSQL, QStringLiteral("update bad set a = 1"));
        // The label still has its first text. Neither the queries before nor this failed statement
        // wrote to it; the failure shows in the fourth message.
        QCOMPARE(Tab_->LWorkRecordCount->text(), QStringLiteral("0"));
        QCOMPARE(Dialogs_->Messages.size(), size_t(4));
    }

    void exportWritesValuesAsTheyAreInTheAnsiCodePage()
    {
        OpenThreeRecords();
        // Fields are parted by tabs and records ended by CR LF, with NULL written as nothing.
        // Values are not quoted: the tab and line break inside "a\tb\r\nc" go out as they are, so
        // the third record spreads over two lines of the text.
        const QString expected = QStringLiteral("id\tИмя\tdata\r\n1\tПётр\t0x01AB\r\n2\t\t0x\r\n3\ta\tb\r\nc\t\r\n");
        // Emptied first, so that the comparison cannot pass on text left there by an earlier test.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(Tab_->BCopyBuffer, Qt::LeftButton);
        WaitForSession();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        // Afterwards the last record is the current one.
        QCOMPARE(Tab_->ListLRecord->currentIndex().row(), 2);

        // Replacing a longer file, without a byte-order mark.
        const QString file = Dir_->filePath(QStringLiteral("out.xls"));
        // 4096 bytes are many more than the export writes. If the file were overwritten in place
        // without being cut, the rest of the x's would fail the comparison.
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'x'));
        old.close();
        Dialogs_->SetNextFile(file);
        QTest::mouseClick(Tab_->BSaveExcel, Qt::LeftButton);
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        // Compares the whole content, so a byte-order mark, a leftover byte or a changed line end
        // would fail it.
        QCOMPARE(ReadAll(file), Windows1251(expected));
        QCOMPARE(Dialogs_->SaveTitles, QStringList{QStringLiteral("Укажите файл")});
        QCOMPARE(Dialogs_->FileRequests.back().Filter, QStringLiteral("Microsoft Excel|*.xls|Все файлы|*.*"));
        QCOMPARE(Dialogs_->FileRequests.back().DefaultExt, QStringLiteral("xls"));
        // The folder holds the saved file and nothing else: no temporary file is left beside it.
        QCOMPARE(QDir(Dir_->path()).entryList(QDir::Files), QStringList{QStringLiteral("out.xls")});

        // A code page named in the settings.
        SetSetting(&ToolSettings::ExportCodePage, QStringLiteral("UTF-8"));
        Dialogs_->SetNextFile(file);
        QTest::mouseClick(Tab_->BSaveExcel, Qt::LeftButton);
        WaitForSession();
        // The changed setting acts on the next save without the tab being made again, and UTF-8
        // too is written without a byte-order mark.
        QCOMPARE(ReadAll(file), expected.toUtf8());
    }

    void resultWithoutRecordsExportsTheHeaderAlone()
    {
        // A result with no records is still an open result: its fields are known, so saving it
        // gives the header line and no "closed" message.
        Server_->Answer(QStringLiteral("select id"), TdsReply().Rows(Columns, {}));
        Run(Tab_->BOpenSQL, QStringLiteral("select id, [Имя], data from t where 1 = 0"));
        QCOMPARE(Result().rowCount(), 0);
        const QString file = Dir_->filePath(QStringLiteral("empty.xls"));
        Dialogs_->SetNextFile(file);
        QTest::mouseClick(Tab_->BSaveExcel, Qt::LeftButton);
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        QCOMPARE(ReadAll(file), Windows1251(QStringLiteral("id\tИмя\tdata\r\n")));
    }

    void nothingIsCopiedOrSavedWithoutAResult()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseClick(Tab_->BCopyBuffer, Qt::LeftButton);
        WaitForSession();
        // The refusal must leave the clipboard as it was, not empty it.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        const QString file = Dir_->filePath(QStringLiteral("none.xls"));
        Dialogs_->SetNextFile(file);
        QTest::mouseClick(Tab_->BSaveExcel, Qt::LeftButton);
        WaitForSession();
        QVERIFY(!QFile::exists(file));
        // One message from each button: the copy and the save are refused with the same text.
        QCOMPARE(Dialogs_->Texts(), QStringList(2, QStringLiteral("Набор данных закрыт.")));
        // Cancelling the dialog does nothing.
        OpenThreeRecords();
        QTest::mouseClick(Tab_->BSaveExcel, Qt::LeftButton);
        WaitForSession();
        // Still the two messages from above: closing the dialog is not reported as an error.
        QCOMPARE(Dialogs_->Messages.size(), size_t(2));
    }

    void aFailedSaveLeavesNoFile()
    {
        OpenThreeRecords();
        // A folder that is not there.
        const QString missing = Dir_->filePath(QStringLiteral("no/out.xls"));
        Dialogs_->SetNextFile(missing);
        QTest::mouseClick(Tab_->BSaveExcel, Qt::LeftButton);
        WaitForSession();
        QCOMPARE(Dialogs_->Messages.size(), size_t(1));
        // Only the beginning is compared, because the path that follows differs from run to run.
        QVERIFY2(Dialogs_->Texts()[0].startsWith(QStringLiteral("Не удалось записать файл \"")),
                 qPrintable(Dialogs_->Texts()[0]));
        // A code page that is not known: the old file stays.
        const QString file = Dir_->filePath(QStringLiteral("kept.xls"));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        SetSetting(&ToolSettings::ExportCodePage, QStringLiteral("no-such-page"));
        Dialogs_->SetNextFile(file);
        QTest::mouseClick(Tab_->BSaveExcel, Qt::LeftButton);
        WaitForSession();
        QCOMPARE(Dialogs_->Texts().back(), QStringLiteral("Кодовая страница \"no-such-page\" неизвестна."));
        // The page is found to be unknown before the existing file is touched, so a mistake in the
        // settings does not cost the user the earlier export.
        QCOMPARE(ReadAll(file), QByteArray("old"));
        // Neither failed save has left a file of its own in the folder.
        QCOMPARE(QDir(Dir_->path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.xls")});
    }

    void exportButtonsKeepToTheBottomRightCorner()
    {
        // One size is lower than the first and one larger in both directions, so the buttons have
        // to follow the corner both ways. At 630 by 370 the save button must end 10 pixels from
        // the right edge, at 620, and 5 from the bottom, at 365.
        for (const QSize size : {QSize(630, 370), QSize(700, 330), QSize(800, 520)}) {
            Tab_->resize(size);
            QCOMPARE(Tab_->BSaveExcel->geometry().top(), Tab_->height() - Tab_->BSaveExcel->height() - 5);
            QCOMPARE(Tab_->BSaveExcel->geometry().left(), Tab_->width() - Tab_->BSaveExcel->width() - 10);
            QCOMPARE(Tab_->BCopyBuffer->geometry().top(), Tab_->height() - Tab_->BCopyBuffer->height() - 5);
            // QRect::right() is the last column inside the rectangle, one less than left plus
            // width. The 1 makes up for that, and the 5 is the gap between the two buttons.
            QCOMPARE(Tab_->BCopyBuffer->geometry().right() + 1 + 5, Tab_->BSaveExcel->geometry().left());
        }
    }
};

// Makes main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(SqlTabTest)
#include "SqlTabTest.moc"
