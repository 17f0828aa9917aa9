// Editing records in the SQL tab's grid, headless, through SQLite's ODBC driver on a database file
// the test makes: a server that really changes rows, so what was posted can be read back.
#include "sqlserver/odbc/OdbcConnection.h"
#include "tests/sqlserver/support/OdbcDrivers.h"
#include "tool/core/RecordEditor.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tool/core/SqlConsole.h"
#include "tool/gui/SqlTab.h"
#include "tool/core/ToolCore.h"
#include "tests/tool/support/ToolWindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>

#include <clocale>
#include <memory>

using namespace kestrum::tool;
using kestrum::OdbcConnection;
using kestrum::testing::SqliteDriverPath;
using kestrum::tool::testing::ToolWindowFixture;

namespace {

// Works the SQL tab as a user would, without a display: a query is opened, cells are typed into
// through the grid's editors, navigator buttons post or cancel, and the result is compared with
// what a SQLite file then holds. The enumerators index the tab's NavigatorActions(), so their
// order must follow that list. Clicks and triggers are followed by WaitForSession before the
// outcome is checked, and the answer to a dialog is set before the action that asks. init and
// cleanup give each test, and each data row of one, a fresh database and tab.
enum NavigatorButton {
    First,
    Prior,
    Next,
    Last,
    Insert,
    Delete,
    Edit,
    Post,
    Cancel,
    Refresh
};

// The tests address fields by position: id 0, name 1, photo 2, the computed len 3, note 4.
// Ordering by id fixes the rows as well: Anna 0, Boris 1, Vera 2.
const QString People = QStringLiteral("select id, name, photo, length(name) as len, note from people order by id");

}  // namespace

// QObject has to come first among the bases for moc. The private slots below are what Qt Test
// runs, with init and cleanup around them.
class SqlTabEditingTest : public QObject, public ToolWindowFixture<OdbcConnection> {
    Q_OBJECT

    std::unique_ptr<SqlTab> Tab_;

    SqlResultModel& Result() { return Tab_->Console().Result(); }
    QAction* Button(NavigatorButton Which) { return Tab_->NavigatorActions()[Which]; }
    // Reads the display role, so it gives what the grid shows: a typed value still pending, or a
    // long value shortened. Checks of the whole value use the edit role or the export.
    QString Cell(int Row, int Column) { return Result().data(Result().index(Row, Column)).toString(); }

    void Execute(const QString& Sql) { Connection_->Execute(Sql); }
    // The first field of the first record, read through the same connection; "NULL" for NULL.
    QString Scalar(const QString& Sql)
    {
        auto query = Connection_->CreateQuery();
        query->SetSQL(Sql);
        query->Open();
        // The end of the data is tested first, since without a record there is no field to ask
        // about.
        return query->Eof()            ? QStringLiteral("<none>")
               : query->FieldIsNull(0) ? QStringLiteral("NULL")
                                       : query->FieldText(0);
    }
    // A failing query does not throw here; its error arrives as a dialog message, which the tests
    // read with LastMessage.
    void Open(const QString& Sql)
    {
        Tab_->SQLText->setPlainText(Sql);
        QTest::mouseClick(Tab_->BOpenSQL, Qt::LeftButton);
        WaitForSession();
    }
    // Types Text into the cell through the grid's own editor, left open for the navigator to finish.
    void Type(int Row, int Column, const QString& Text)
    {
        // Making the cell current can itself post a pending record of another row, hence the wait
        // before the editor is looked for.
        const QModelIndex cell = Result().index(Row, Column);
        Tab_->ListLRecord->setCurrentIndex(cell);
        WaitForSession();
        // An editor may already be open on the cell; a second request to edit it is then left out.
        if (Tab_->ListLRecord->indexWidget(cell) == nullptr)
            Tab_->ListLRecord->edit(cell);
        auto* editor = qobject_cast<QLineEdit*>(Tab_->ListLRecord->indexWidget(cell));
        // A failed check returns from this helper and not from the test. Values that open in the
        // multi-line editor fail here too, so the tests for those open the editor themselves.
        QVERIFY2(editor != nullptr, "no editor opened on the cell");
        editor->setText(Text);
    }
    // Empty when no dialog was shown, as back() may not be called on an empty list.
    QString LastMessage() const { return Dialogs_->Messages.empty() ? QString() : Dialogs_->Messages.back().Text; }

private slots:
    void initTestCase()
    {
        // The driver has no wide-character entry points: the driver manager converts by the locale.
        std::setlocale(LC_ALL, "C.UTF-8");
    }

    void init()
    {
        InitFixture();
        const QString driver = SqliteDriverPath();
        QVERIFY2(!driver.isEmpty(), "libsqliteodbc is not installed (scripts/install-deps.sh)");
        Connection_->SetOdbcConnectionString(QStringLiteral("DRIVER=") + driver + QStringLiteral(";Database=")
                                             + Dir_->filePath(QStringLiteral("t.db")) + QStringLiteral(";Timeout=20000"));
        Connection_->Open();
        Execute(QStringLiteral("create table people (id integer primary key, name text not null, photo blob, note text)"));
        // Boris has an empty note and Anna a NULL one, so the tests can tell whether a post keeps
        // the two apart.
        Execute(QStringLiteral("insert into people values (1, 'Anna', x'00FF', null), (2, 'Boris', null, ''), "
                               "(3, 'Vera', null, 'x')"));
        Tab_ = MakeSqlTab([] { return QStringList(); });
    }

    // The tab is destroyed before the fixture is cleaned up, and the directory that holds t.db
    // goes last.
    void cleanup()
    {
        Tab_.reset();
        CleanupFixture();
        Dir_.reset();
    }

    // One long session in which later steps build on earlier ones. The ids by row start as 1, 2,
    // 3; changing the key gives 7, 2, 3; the insert gives 7, 2, 10, 3; the delete leaves 7, 10, 3.
    // A step added in the middle shifts the rows that the steps after it use.
    void keyedTableIsEditedInsertedAndDeleted()
    {
        Open(People);
        QCOMPARE(Result().rowCount(), 3);
        for (const NavigatorButton button : {Insert, Delete, Edit})
            QVERIFY(Button(button)->isEnabled());
        // Post and Cancel are enabled only while a record is pending; Edit is the reverse.
        QVERIFY(!Button(Post)->isEnabled());
        QVERIFY(!Button(Cancel)->isEnabled());
        QVERIFY(!Button(Edit)->toolTip().contains(QStringLiteral("только для просмотра")));
        // A computed field is shown but cannot be typed into.
        QVERIFY(!(Result().flags(Result().index(0, 3)) & Qt::ItemIsEditable));
        QVERIFY(Result().flags(Result().index(0, 1)) & Qt::ItemIsEditable);

        // Edit: only the typed fields are written, the key found as it was read.
        Type(1, 1, QStringLiteral("Борис"));
        // The record counts as pending while its editor is still open, and its row header,
        // numbered from 1, carries the mark until the post.
        QCOMPARE(Result().headerData(1, Qt::Vertical).toString(), QStringLiteral("2 ✎"));
        QVERIFY(Button(Post)->isEnabled());
        QVERIFY(!Button(Edit)->isEnabled());
        // No one closes the editor first: the post has to take over the text still in it.
        Button(Post)->trigger();
        WaitForSession();
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 2")), QStringLiteral("Борис"));
        // Scalar would give "NULL" here if the post had turned the untouched empty note into NULL.
        QCOMPARE(Scalar(QStringLiteral("select note from people where id = 2")), QString());
        QCOMPARE(Cell(1, 1), QStringLiteral("Борис"));
        QCOMPARE(Result().headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));
        QVERIFY(!Button(Post)->isEnabled());

        // Binary data in its hexadecimal form; the key itself changed.
        Type(0, 2, QStringLiteral("0x0102ff"));
        // The update must look for the key as read, 1, while it sets the key to 7; looking for 7
        // would find nothing.
        Type(0, 0, QStringLiteral("7"));
        Button(Post)->trigger();
        WaitForSession();
        QCOMPARE(Scalar(QStringLiteral("select hex(photo) from people where id = 7")), QStringLiteral("0102FF"));
        QCOMPARE(Scalar(QStringLiteral("select count(*) from people where id = 1")), QStringLiteral("0"));
        // Read back as the table holds it.
        QCOMPARE(Cell(0, 2), QStringLiteral("0x0102FF"));

        // Insert, posted by moving to another record as the grid does.
        Tab_->ListLRecord->setCurrentIndex(Result().index(2, 1));
        WaitForSession();
        Button(Insert)->trigger();
        WaitForSession();
        QCOMPARE(Result().rowCount(), 4);
        QCOMPARE(Tab_->ListLRecord->currentIndex().row(), 2);
        QCOMPARE(Result().headerData(2, Qt::Vertical).toString(), QStringLiteral("*"));
        Type(2, 0, QStringLiteral("10"));
        Tab_->ListLRecord->FinishEditing(true);
        Type(2, 1, QStringLiteral("Новый"));
        Tab_->ListLRecord->FinishEditing(true);
        // Leaving the record for row 0 is what posts it; the Post button is not used.
        Tab_->ListLRecord->setCurrentIndex(Result().index(0, 1));
        WaitForSession();
        QVERIFY(!Result().Pending());
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 10")), QStringLiteral("Новый"));
        // A field never typed into is left to the server, which stores NULL as the column has no
        // default.
        QCOMPARE(Scalar(QStringLiteral("select photo from people where id = 10")), QStringLiteral("NULL"));

        // Cancel puts the record back and writes nothing.
        Type(3, 1, QStringLiteral("gone"));
        Button(Cancel)->trigger();
        WaitForSession();
        QCOMPARE(Cell(3, 1), QStringLiteral("Vera"));
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 3")), QStringLiteral("Vera"));

        // The grid's keys: Insert adds a record, Escape puts it back.
        Tab_->ListLRecord->setFocus();
        QTest::keyClick(Tab_->ListLRecord, Qt::Key_Insert);
        WaitForSession();
        QCOMPARE(Result().rowCount(), 5);
        // Closes any editor the insert opened, dropping its text, so that Escape reaches the grid
        // and takes back the record instead of just ending the editor.
        Tab_->ListLRecord->FinishEditing(false);
        QTest::keyClick(Tab_->ListLRecord, Qt::Key_Escape);
        WaitForSession();
        QCOMPARE(Result().rowCount(), 4);
        QVERIFY(!Result().Pending());

        // Delete asks first (Ctrl+Delete as well); No keeps the record.
        Tab_->ListLRecord->setCurrentIndex(Result().index(1, 0));
        WaitForSession();
        // The fixture's dialogs answer at once with this, so it has to be set before the key is
        // pressed.
        Dialogs_->SetNextAnswer(MessageResult::No);
        QTest::keyClick(Tab_->ListLRecord, Qt::Key_Delete, Qt::ControlModifier);
        WaitForSession();
        QCOMPARE(LastMessage(), QStringLiteral("Удалить запись?"));
        QCOMPARE(Result().rowCount(), 4);
        Dialogs_->SetNextAnswer(MessageResult::Yes);
        Button(Delete)->trigger();
        WaitForSession();
        QCOMPARE(Result().rowCount(), 3);
        QCOMPARE(Scalar(QStringLiteral("select count(*) from people where id = 2")), QStringLiteral("0"));
        QCOMPARE(Scalar(QStringLiteral("select count(*) from people")), QStringLiteral("3"));
        // The two delete questions and nothing else: no step above raised an error or asked
        // anything.
        QCOMPARE(Dialogs_->Messages.size(), size_t(2));
    }

    // Another user's connection to the same database file.
    std::unique_ptr<OdbcConnection> SecondConnection()
    {
        auto other = std::make_unique<OdbcConnection>();
        other->SetOdbcConnectionString(QStringLiteral("DRIVER=") + SqliteDriverPath() + QStringLiteral(";Database=")
                                       + Dir_->filePath(QStringLiteral("t.db")) + QStringLiteral(";Timeout=20000"));
        other->Open();
        return other;
    }

    // An update looks for its record by the key and by the values read of the fields it changes.
    // Here it asks for id 2 with the name Boris, finds nothing since the name is now another, and
    // is refused.
    void aRecordChangedByAnotherUserIsNotOverwritten()
    {
        Open(People);
        const auto other = SecondConnection();
        // The other user changes the name of Boris after it was read.
        other->Execute(QStringLiteral("update people set name = 'Борис Петрович' where id = 2"));
        Type(1, 1, QStringLiteral("Boris II"));
        Button(Post)->trigger();
        WaitForSession();
        QCOMPARE(LastMessage(), ConflictMessage());
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 2")), QStringLiteral("Борис Петрович"));
        // What the user typed stays for them to see, still pending.
        QVERIFY(Result().Pending());
        QCOMPARE(Cell(1, 1), QStringLiteral("Boris II"));
        QVERIFY(Button(Post)->isEnabled());
        // Takes back the refused edit, so that the next Type does not start with a record still
        // pending.
        Button(Cancel)->trigger();
        WaitForSession();

        // A deleted record is refused the same way, and a delete of it as well.
        other->Execute(QStringLiteral("delete from people where id = 3"));
        Type(2, 1, QStringLiteral("Вера"));
        Button(Post)->trigger();
        WaitForSession();
        QCOMPARE(LastMessage(), ConflictMessage());
        Button(Cancel)->trigger();
        WaitForSession();
        Tab_->ListLRecord->setCurrentIndex(Result().index(2, 0));
        WaitForSession();
        Dialogs_->SetNextAnswer(MessageResult::Yes);
        Button(Delete)->trigger();
        WaitForSession();
        QCOMPARE(LastMessage(), ConflictMessage());
        // A refused delete leaves the row in the grid, although the table no longer has the
        // record.
        QCOMPARE(Result().rowCount(), 3);

        // A change of another column of the record is no conflict: the post is written and the
        // record read back shows both changes.
        other->Execute(QStringLiteral("update people set note = 'from the other user' where id = 1"));
        Type(0, 1, QStringLiteral("Анна"));
        Button(Post)->trigger();
        WaitForSession();
        QCOMPARE(Scalar(QStringLiteral("select name || '/' || note from people where id = 1")),
                 QStringLiteral("Анна/from the other user"));
        QCOMPARE(Cell(0, 1), QStringLiteral("Анна"));
        // The post did not write note; the value is here because the whole record was read again.
        QCOMPARE(Cell(0, 4), QStringLiteral("from the other user"));
        QVERIFY(!Result().Pending());
    }

    // The cross join with two rows gives 3 × 2 = 6 records: rows 0 and 1 are Anna, 2 and 3 Boris,
    // 4 and 5 Vera. The fields shown come from people alone and include its key, which is what
    // makes the result editable.
    void copiesOfARecordFollowItsPost()
    {
        // Every record twice: the fields all come from people, so the result can be edited.
        Open(QStringLiteral("select p.id, p.name from people p, (select 1 union all select 2) k order by p.id"));
        QCOMPARE(Result().rowCount(), 6);
        QVERIFY(Result().IsEditable());
        Type(0, 1, QStringLiteral("Анна"));
        Button(Post)->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(LastMessage()));
        QCOMPARE(Cell(0, 1), QStringLiteral("Анна"));
        QCOMPARE(Cell(1, 1), QStringLiteral("Анна"));
        // The copy shows what the record holds now, so editing it is no conflict.
        Type(1, 1, QStringLiteral("Анна II"));
        Button(Post)->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(LastMessage()));
        QCOMPARE(Cell(0, 1), QStringLiteral("Анна II"));
        // A deleted record goes with its copy.
        Tab_->ListLRecord->setCurrentIndex(Result().index(2, 0));
        WaitForSession();
        Dialogs_->SetNextAnswer(MessageResult::Yes);
        Button(Delete)->trigger();
        WaitForSession();
        // Deleting row 2 takes row 3 with it, 6 - 2 = 4, and Vera comes up from row 4 to row 2.
        QCOMPARE(Result().rowCount(), 4);
        QCOMPARE(Cell(2, 1), QStringLiteral("Vera"));
        QCOMPARE(Scalar(QStringLiteral("select group_concat(name) from people")), QStringLiteral("Анна II,Vera"));
    }

    // Column is a position in the select list of the test, and Stored is the answer of SQLite's
    // quote(): NULL without quotes, or '' for an empty text, so the two cannot be confused. The
    // last row types a number to show that the column takes one.
    void clearedCellsOfOtherTypesAreNull_data()
    {
        QTest::addColumn<int>("Column");
        QTest::addColumn<QString>("Typed");
        QTest::addColumn<QString>("Stored");
        QTest::newRow("integer") << 1 << QString() << QStringLiteral("NULL");
        QTest::newRow("real") << 2 << QString() << QStringLiteral("NULL");
        QTest::newRow("date") << 3 << QString() << QStringLiteral("NULL");
        QTest::newRow("blob") << 4 << QString() << QStringLiteral("NULL");
        QTest::newRow("text stays empty text") << 5 << QString() << QStringLiteral("''");
        QTest::newRow("integer typed") << 1 << QStringLiteral("12") << QStringLiteral("12");
    }

    void clearedCellsOfOtherTypesAreNull()
    {
        QFETCH(int, Column);
        QFETCH(QString, Typed);
        QFETCH(QString, Stored);
        Execute(QStringLiteral("create table measures (code text not null primary key, amount integer, "
                               "rate real, taken date, scan blob, note text)"));
        Execute(QStringLiteral("insert into measures values ('a', 5, 1.5, '2024-01-02', x'01', 'n')"));
        Open(QStringLiteral("select code, amount, rate, taken, scan, note from measures"));
        Type(0, Column, Typed);
        Button(Post)->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(LastMessage()));
        // The first entry only fills the place of the key, so that Column indexes the names as it
        // does the result.
        const QString columns[] = {QString(), QStringLiteral("amount"), QStringLiteral("rate"), QStringLiteral("taken"),
                                   QStringLiteral("scan"), QStringLiteral("note")};
        QCOMPARE(Scalar(QStringLiteral("select quote(") + columns[Column] + QStringLiteral(") from measures")), Stored);
        // The model has to agree with the table: a cleared number is NULL in it, an empty text is
        // not.
        QCOMPARE(Result().IsNull(0, Column), Stored == QLatin1String("NULL"));
    }

    // Clearing a text cell stores an empty text, so NULL needs a key of its own. In an integer
    // cell clearing does mean NULL, and for a primary key that is refused with a message naming
    // the field.
    void textIsSetNullOnPurposeAndAKeyIsNeverCleared()
    {
        Execute(QStringLiteral("create table measures (code integer not null primary key, note text)"));
        Execute(QStringLiteral("insert into measures values (5, 'n')"));
        Open(QStringLiteral("select code, note from measures"));
        // Ctrl+0 sets the text cell to NULL; it shows greyed.
        Tab_->ListLRecord->setCurrentIndex(Result().index(0, 1));
        WaitForSession();
        Tab_->ListLRecord->setFocus();
        QTest::keyClick(Tab_->ListLRecord, Qt::Key_0, Qt::ControlModifier);
        WaitForSession();
        QVERIFY(Result().IsNull(0, 1));
        QVERIFY(Result().data(Result().index(0, 1), Qt::BackgroundRole).isValid());
        Button(Post)->trigger();
        WaitForSession();
        QCOMPARE(Scalar(QStringLiteral("select quote(note) from measures")), QStringLiteral("NULL"));
        // The key column does not allow NULL: refused, the record stays pending as typed.
        Type(0, 0, QString());
        Button(Post)->trigger();
        WaitForSession();
        QCOMPARE(LastMessage(), QStringLiteral("Поле \"code\" входит в первичный ключ и не может быть пустым (NULL)."));
        QVERIFY(Result().Pending());
        // Nothing reached the table: the key is still 5.
        QCOMPARE(Scalar(QStringLiteral("select code from measures")), QStringLiteral("5"));
    }

    void aNewRecordIsReadBackWithWhatTheServerGaveIt()
    {
        Execute(QStringLiteral("create table items (id integer primary key, name text, state text default 'new', "
                               "changed integer default 0)"));
        // Counts the updates of name. Its own update touches changed alone, so it does not fire
        // the trigger again.
        Execute(QStringLiteral("create trigger items_changed after update of name on items begin "
                               "update items set changed = changed + 1 where id = new.id; end"));
        // The explicit 41 makes the next key predictable: SQLite gives an integer primary key the
        // highest one plus 1, so the new record gets 42.
        Execute(QStringLiteral("insert into items (id, name) values (41, 'old')"));
        Open(QStringLiteral("select id, name, state, changed from items"));
        Button(Insert)->trigger();
        WaitForSession();
        Type(0, 1, QStringLiteral("Новая"));
        Button(Post)->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(LastMessage()));
        // The key the server gave it and the default of a column not typed into.
        QCOMPARE(Cell(0, 0), QStringLiteral("42"));
        // The insert names just the typed field, so the default applies; the cell can show it only
        // because the record was read back.
        QCOMPARE(Cell(0, 2), QStringLiteral("new"));
        // At once editable: an update finds it by that key, and is read back (the trigger's count).
        Type(0, 1, QStringLiteral("Новая II"));
        Button(Post)->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(LastMessage()));
        // The insert left the count at 0 and this update raised it to 1. The client never sent
        // that value.
        QCOMPARE(Cell(0, 3), QStringLiteral("1"));
        QCOMPARE(Scalar(QStringLiteral("select name from items where id = 42")), QStringLiteral("Новая II"));
        // And deleted.
        Tab_->ListLRecord->setCurrentIndex(Result().index(0, 0));
        WaitForSession();
        Dialogs_->SetNextAnswer(MessageResult::Yes);
        Button(Delete)->trigger();
        WaitForSession();
        QCOMPARE(Scalar(QStringLiteral("select count(*) from items")), QStringLiteral("1"));
        // Just the delete question; neither post raised a message.
        QCOMPARE(Dialogs_->Messages.size(), size_t(1));
    }

    // A long or multi-line value is shown in another form than it is stored in, so the test checks
    // that neither the shortened display nor the editor's own line breaks ever reach the table.
    void aLongTextIsEditedWhole()
    {
        const QString longText = QString(40000, QLatin1Char('x')) + QStringLiteral("end");
        Execute(QStringLiteral("update people set note = '") + longText + QStringLiteral("' where id = 1"));
        Execute(QStringLiteral("update people set note = 'line 1' || char(13, 10) || 'line 2' where id = 2"));
        Open(People);
        // Shown shortened, with its length; the editing form and the export hold all of it.
        QVERIFY(Cell(0, 4).size() < 400);
        QVERIFY2(Cell(0, 4).endsWith(QStringLiteral("… (всего 40003 символов)")), qPrintable(Cell(0, 4).right(40)));
        QCOMPARE(Result().data(Result().index(0, 4), Qt::EditRole).toString(), longText);
        QVERIFY(ExportText(Result()).contains(longText));
        // Row 0 gets the multi-line editor for its length, row 1 for its line break.
        for (const int row : {0, 1}) {
            const QModelIndex cell = Result().index(row, 4);
            Tab_->ListLRecord->setCurrentIndex(cell);
            WaitForSession();
            Tab_->ListLRecord->edit(cell);
            auto* editor = qobject_cast<QPlainTextEdit*>(Tab_->ListLRecord->indexWidget(cell));
            QVERIFY2(editor != nullptr, "a long or multi-line value opens in a multi-line editor");
            // The stored value has 14 characters, 6 + CR LF + 6; the editor counts the break as
            // one, which makes 13.
            QCOMPARE(editor->toPlainText().size(), row == 0 ? longText.size() : 13);
            // Confirmed unchanged: nothing to write.
            Tab_->ListLRecord->FinishEditing(true);
            Button(Post)->trigger();
            WaitForSession();
        }
        // The length is still 40000 + 3, so confirming the long value did not write its shortened
        // form.
        QCOMPARE(Scalar(QStringLiteral("select length(note) from people where id = 1")), QStringLiteral("40003"));
        // Changed: written whole, its line breaks as they were.
        const QModelIndex cell = Result().index(1, 4);
        Tab_->ListLRecord->setCurrentIndex(cell);
        WaitForSession();
        Tab_->ListLRecord->edit(cell);
        auto* editor = qobject_cast<QPlainTextEdit*>(Tab_->ListLRecord->indexWidget(cell));
        QVERIFY(editor != nullptr);
        editor->selectAll();
        // The editor works with LF alone. The value read had CR LF, so the breaks must become CR
        // LF again when it is posted.
        editor->insertPlainText(QStringLiteral("line 1\nline 2\nline 3"));
        Button(Post)->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(LastMessage()));
        QCOMPARE(Scalar(QStringLiteral("select replace(replace(note, char(13), '<CR>'), char(10), '<LF>') from people where id = 2")),
                 QStringLiteral("line 1<CR><LF>line 2<CR><LF>line 3"));
    }

    // Find is the text to select, with its final \n standing for the end of a line, and Replace is
    // what is typed over it. The rows cover a change between mixed breaks, one next to a no-break
    // space, a break removed and a break added.
    void theMultiLineEditorChangesOnlyWhatTheUserChanged_data()
    {
        QTest::addColumn<QString>("Find");
        QTest::addColumn<QString>("Replace");
        QTest::newRow("a word between mixed breaks") << QStringLiteral("вторая") << QStringLiteral("2-я");
        QTest::newRow("the amount's digits") << QStringLiteral("000") << QStringLiteral("500");
        QTest::newRow("a line joined to the next") << QStringLiteral("третья\n") << QStringLiteral("третья ");
        QTest::newRow("a line added") << QStringLiteral("конец") << QStringLiteral("конец\nещё");
    }

    // QPlainTextEdit gives its text back with no-break spaces as spaces and line separators as \n.
    // Writing that text as it is would alter places the user never touched, so the change has to
    // be carried over into the original value.
    void theMultiLineEditorChangesOnlyWhatTheUserChanged()
    {
        // Text pasted from a document: no-break spaces, a line separator, a lone CR, CR LF and LF.
        QFETCH(QString, Find);
        QFETCH(QString, Replace);
        const QString value = QStringLiteral("№\u00A05 от 1\u00A0000 руб.\u2028строка\rвторая\r\nтретья\nконец");
        auto insert = Connection_->CreateQuery();
        insert->SetSQL(QStringLiteral("update people set note = :note where id = 1"));
        // Bound as a parameter, so the control characters need not be spelled in SQL.
        insert->SetParameter(QStringLiteral("note"), value);
        insert->ExecSQL();
        Open(People);
        // Checked before the edit, so that a difference found at the end comes from the editor and
        // not from storing or reading.
        QCOMPARE(Result().data(Result().index(0, 4), Qt::EditRole).toString(), value);

        const QModelIndex cell = Result().index(0, 4);
        Tab_->ListLRecord->setCurrentIndex(cell);
        WaitForSession();
        Tab_->ListLRecord->edit(cell);
        auto* editor = qobject_cast<QPlainTextEdit*>(Tab_->ListLRecord->indexWidget(cell));
        QVERIFY2(editor != nullptr, "a multi-line value opens in the multi-line editor");
        // The user's change, made as typing makes it: the found text selected and typed over.
        // A line break is found as the end of its line.
        const bool withBreak = Find.endsWith(QLatin1Char('\n'));
        // The search works within a line, so a final \n is cut off here and the selection is then
        // extended by one character over the break.
        QTextCursor found = editor->document()->find(withBreak ? Find.chopped(1) : Find);
        QVERIFY(!found.isNull());
        if (withBreak)
            found.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        editor->setTextCursor(found);
        editor->insertPlainText(Replace);
        Button(Post)->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(LastMessage()));

        // Everything the user did not touch is as it was, character for character; a line the user
        // added is broken as the value's first line is.
        QString expected = value;
        // Replaces the first occurrence, the one the editor's search finds. An added LF is
        // expected as CR, the value's first ordinary break; the U+2028 before it does not count as
        // one. Replace is copied because QString::replace changes the string it is called on.
        expected.replace(expected.indexOf(Find), Find.size(), QString(Replace).replace(QLatin1Char('\n'), QLatin1Char('\r')));
        // Compared as UTF-8 bytes in hexadecimal, where a changed space or line break shows;
        // SQLite's hex() gives capitals, hence toUpper.
        QCOMPARE(Scalar(QStringLiteral("select hex(note) from people where id = 1")), QString::fromLatin1(expected.toUtf8().toHex().toUpper()));
    }

    void aFloatValueCanAlwaysBeChanged()
    {
        // Values the driver prints with 15 digits, which are not the values stored: a comparison by
        // that text would refuse every change as someone else's.
        Execute(QStringLiteral("create table amounts (id integer primary key, amount real, share float, note text)"));
        // For example, 0.1 + 0.2 is stored as 0.30000000000000004 but has 15 digits as 0.3, and a
        // condition on 0.3 would not find the record.
        Execute(QStringLiteral("insert into amounts values (1, 0.1 + 0.2, 1.0 / 3, 'a'), (2, 2.0 / 3, 1e-320, 'b')"));
        Open(QStringLiteral("select id, amount, share, note from amounts order by id"));
        QVERIFY(Result().IsEditable());
        for (const int row : {0, 1}) {
            Type(row, 1, QStringLiteral("0.5"));
            Type(row, 2, QStringLiteral("0.25"));
            Button(Post)->trigger();
            WaitForSession();
            QVERIFY2(Dialogs_->Messages.empty(), qPrintable(LastMessage()));
            QVERIFY(!Result().Pending());
        }
        QCOMPARE(Scalar(QStringLiteral("select group_concat(amount || '/' || share, ';') from amounts")),
                 QStringLiteral("0.5/0.25;0.5/0.25"));
        // A change of another column of such a record is found by its key as before.
        Type(0, 3, QStringLiteral("c"));
        Button(Post)->trigger();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(LastMessage()));
        QCOMPARE(Scalar(QStringLiteral("select note from amounts where id = 1")), QStringLiteral("c"));
    }

    void aLargeBinaryValueIsShownShortAndNotEditedInTheGrid()
    {
        // 10485760 bytes are 10 × 1024 × 1024, or 20971520 hexadecimal digits after the 0x.
        Execute(QStringLiteral("insert into people values (4, 'Big', zeroblob(10485760), null)"));
        Open(People);
        QCOMPARE(Result().rowCount(), 4);
        const QString shown = Cell(3, 2);
        QVERIFY2(shown.size() < 400, qPrintable(shown.right(60)));
        QVERIFY2(shown.startsWith(QStringLiteral("0x0000")) && shown.endsWith(QStringLiteral("… (всего 10485760 байт)")),
                 qPrintable(shown.right(60)));
        QVERIFY(Tab_->ListLRecord->columnWidth(2) <= 400);
        // Never posted from its display: not editable in the grid, and says why.
        QVERIFY(!(Result().flags(Result().index(3, 2)) & Qt::ItemIsEditable));
        QVERIFY(Result().data(Result().index(3, 2), Qt::ToolTipRole).toString().contains(QStringLiteral("слишком длинное")));
        // The limit holds for the one cell: the name in the same record can still be edited.
        QVERIFY(Result().flags(Result().index(3, 1)) & Qt::ItemIsEditable);
        // The export carries the whole value.
        QVERIFY(ExportText(Result()).endsWith(QStringLiteral("\tBig\t0x") + QString(2 * 10485760, QLatin1Char('0'))
                                              + QStringLiteral("\t3\t\r\n")));
    }

    // Three ways of leaving a pending record; each has to ask the same question and respect its
    // three answers.
    void aPendingRecordIsNeverDroppedWithoutAsking_data()
    {
        QTest::addColumn<QString>("Action");
        QTest::newRow("refresh") << QStringLiteral("refresh");
        QTest::newRow("run query") << QStringLiteral("open");
        QTest::newRow("close window") << QStringLiteral("close");
    }

    void aPendingRecordIsNeverDroppedWithoutAsking()
    {
        QFETCH(QString, Action);
        // The tab inside a window, as in the program, so closing the window can be asked about.
        QWidget window;
        Tab_->setParent(&window);
        // The window destroys its children, but the tab belongs to Tab_. Declared after the
        // window, this guard runs before the window's destructor and takes the tab out, also when
        // a check returns early, so the tab is not deleted twice.
        const auto detach = qScopeGuard([this] { Tab_->setParent(nullptr); });
        window.show();
        Open(People);
        // Gives the answer of close(), which is false when the window refuses to close, and true
        // for the other two actions.
        const auto act = [&] {
            if (Action == QLatin1String("refresh"))
                Button(Refresh)->trigger();
            else if (Action == QLatin1String("open"))
                QTest::mouseClick(Tab_->BOpenSQL, Qt::LeftButton);
            else
                return window.close();
            return true;
        };
        const QString question = QStringLiteral("Запись изменена, но не сохранена. Сохранить изменения?");
        // Cancel: back to the record, nothing lost, the window stays.
        Type(1, 1, QStringLiteral("typed"));
        Dialogs_->SetNextAnswer(MessageResult::Cancel);
        const bool closed = act();
        WaitForSession();
        QCOMPARE(LastMessage(), question);
        QCOMPARE(Dialogs_->Messages.back().Buttons, MessageButtons::YesNoCancel);
        // Matters for "close" alone, where Cancel must make close() return false.
        QVERIFY(!closed || Action != QLatin1String("close"));
        QVERIFY(window.isVisible());
        QVERIFY(Result().Pending());
        QCOMPARE(Cell(1, 1), QStringLiteral("typed"));
        // Yes: posted, then the action goes on.
        Dialogs_->SetNextAnswer(MessageResult::Yes);
        act();
        WaitForSession();
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 2")), QStringLiteral("typed"));
        QVERIFY(!Result().Pending());
        // The window closed after the post; it is shown again so that the last step can close it
        // once more.
        if (Action == QLatin1String("close")) {
            QVERIFY(!window.isVisible());
            window.show();
        }
        // No: dropped, nothing written.
        Type(1, 1, QStringLiteral("dropped"));
        Dialogs_->SetNextAnswer(MessageResult::No);
        act();
        WaitForSession();
        QVERIFY(!Result().Pending());
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 2")), QStringLiteral("typed"));
        // One question for each of the three answers, so no action asked twice.
        QCOMPARE(Dialogs_->Messages.size(), size_t(3));
    }

    void switchingTheDatabaseAsksFirst()
    {
        Open(People);
        {
            // Filling the list would otherwise emit the signals of a changed selection. With them
            // blocked, the remembered name is set by hand below.
            const QSignalBlocker blocker(Tab_->DBNameSQL);
            Tab_->DBNameSQL->addItems({QStringLiteral("main"), QStringLiteral("temp")});
            Tab_->DBNameSQL->setCurrentIndex(0);
        }
        Tab_->Console().RememberedDBName = QStringLiteral("main");
        Type(1, 1, QStringLiteral("typed"));
        Dialogs_->SetNextAnswer(MessageResult::Cancel);
        Tab_->DBNameSQL->setCurrentIndex(1);
        // Qt emits textActivated for a choice made by the user and not for setCurrentIndex, so the
        // test emits it itself.
        emit Tab_->DBNameSQL->textActivated(QStringLiteral("temp"));
        WaitForSession();
        QCOMPARE(LastMessage(), QStringLiteral("Запись изменена, но не сохранена. Сохранить изменения?"));
        QVERIFY(Result().Pending());
        // On Cancel the list goes back to the remembered database, so it names the one the pending
        // record belongs to.
        QCOMPARE(Tab_->DBNameSQL->currentText(), QStringLiteral("main"));
    }

    // The three records of the first query must not stay behind the failed one, where they could
    // be edited or saved as if they were its result.
    void aFailedQueryClosesTheResult()
    {
        Open(People);
        Open(QStringLiteral("select * from no_such_table"));
        QVERIFY(LastMessage().contains(QStringLiteral("no_such_table")));
        QCOMPARE(Result().rowCount(), 0);
        QVERIFY(!Result().IsOpen());
        const QString file = Dir_->filePath(QStringLiteral("old.xls"));
        // Offers a file name, so that the missing file below is due to the closed result and not
        // to a cancelled dialog.
        Dialogs_->SetNextFile(file);
        QTest::mouseClick(Tab_->BSaveExcel, Qt::LeftButton);
        WaitForSession();
        QCOMPARE(LastMessage(), QStringLiteral("Набор данных закрыт."));
        QVERIFY(!QFile::exists(file));
    }

    void charactersTheCodePageLacksAskForUtf8()
    {
        // windows-1251 has neither ß nor 漢, while the second record, Boris, is plain ASCII.
        Execute(QStringLiteral("update people set name = 'Straße 漢' where id = 1"));
        SetSetting(&ToolSettings::ExportCodePage, QStringLiteral("windows-1251"));
        Open(QStringLiteral("select id, name from people where id <= 2 order by id"));
        const QString file = Dir_->filePath(QStringLiteral("out.xls"));
        const QString question = QStringLiteral("В результате есть символы, которых нет в кодировке файла Excel. "
                                                "Сохранить файл в кодировке UTF-8 (Excel её откроет)?");
        // No: nothing is written.
        Dialogs_->SetNextFile(file);
        Dialogs_->SetNextAnswer(MessageResult::No);
        QTest::mouseClick(Tab_->BSaveExcel, Qt::LeftButton);
        WaitForSession();
        QCOMPARE(LastMessage(), question);
        QVERIFY(!QFile::exists(file));
        // Yes: UTF-8 after a byte-order mark, every character kept.
        Dialogs_->SetNextFile(file);
        Dialogs_->SetNextAnswer(MessageResult::Yes);
        QTest::mouseClick(Tab_->BSaveExcel, Qt::LeftButton);
        WaitForSession();
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("\xEF\xBB\xBF") + QStringLiteral("id\tname\r\n1\tStraße 漢\r\n2\tBoris\r\n").toUtf8());
        // Text the code page holds is saved in it without a question.
        Open(QStringLiteral("select id, name from people where id = 2"));
        Dialogs_->SetNextFile(file);
        QTest::mouseClick(Tab_->BSaveExcel, Qt::LeftButton);
        WaitForSession();
        // Still the two questions from the first two saves: the third one asked nothing.
        QCOMPARE(Dialogs_->Messages.size(), size_t(2));
    }

    void aPostThatWouldChangeSeveralRecordsIsRolledBack()
    {
        // SQLite lets a text primary key hold NULL more than once: the key, and the value read of the
        // changed field, no longer find one record.
        Execute(QStringLiteral("create table codes (code text primary key, title text)"));
        Execute(QStringLiteral("insert into codes values (null, 'a'), (null, 'a'), ('x', 'c')"));
        // Sorting by title puts the two records with NULL keys in rows 0 and 1.
        Open(QStringLiteral("select code, title from codes order by title"));
        // The update looks for code IS NULL and title 'a', which both records match. The count of
        // 2 is known once the statement has run, so the change has to be rolled back.
        Type(0, 1, QStringLiteral("z"));
        Button(Post)->trigger();
        WaitForSession();
        QCOMPARE(LastMessage(), QStringLiteral("Изменение затронуло бы 2 записи вместо одной и отменено."));
        QCOMPARE(Scalar(QStringLiteral("select group_concat(title) from codes")), QStringLiteral("a,a,c"));
        // Here the cell shows the value read again without a Cancel, unlike after a conflict,
        // where the typed text stays.
        QCOMPARE(Cell(0, 1), QStringLiteral("a"));
        // Deleting by such a key is refused the same way.
        Dialogs_->SetNextAnswer(MessageResult::Yes);
        // A delete goes by the key alone, and code IS NULL matches the same two records.
        Button(Delete)->trigger();
        WaitForSession();
        QCOMPARE(LastMessage(), QStringLiteral("Изменение затронуло бы 2 записи вместо одной и отменено."));
        QCOMPARE(Scalar(QStringLiteral("select count(*) from codes")), QStringLiteral("3"));
        QCOMPARE(Result().rowCount(), 3);
    }

    // Correction happens in place: after the first refusal the same pending record is typed into
    // again, with no second Insert.
    void aFailedPostKeepsTheRecordForCorrection()
    {
        Open(People);
        // A value the server refuses: the error is shown and the record stays as typed.
        Button(Insert)->trigger();
        WaitForSession();
        // Vera already has id 3, so the server refuses the insert for its primary key.
        Type(0, 0, QStringLiteral("3"));
        Type(0, 1, QStringLiteral("Twin"));
        Button(Post)->trigger();
        WaitForSession();
        QVERIFY2(LastMessage().contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive), qPrintable(LastMessage()));
        QVERIFY(Result().Pending());
        QCOMPARE(Cell(0, 1), QStringLiteral("Twin"));
        // Not binary data: refused before anything is sent.
        Type(0, 0, QStringLiteral("4"));
        Type(0, 2, QStringLiteral("0xZZ"));
        Button(Post)->trigger();
        WaitForSession();
        QCOMPARE(LastMessage(), QStringLiteral("Значение \"0xZZ\" не является двоичным: нужны 0x и шестнадцатеричные цифры."));
        QVERIFY(Result().Pending());
        Button(Cancel)->trigger();
        WaitForSession();
        // Cancelling an insert removes its row, which brings the grid from 4 rows back to 3.
        QCOMPARE(Result().rowCount(), 3);
        QCOMPARE(Scalar(QStringLiteral("select count(*) from people")), QStringLiteral("3"));
    }

    // Calls the console directly, without the grid. Starting an edit, or deleting, while another
    // record is pending posts that one first, and the row asked for must still mean the same
    // record afterwards.
    void anotherPendingRecordIsPostedFirst()
    {
        Open(People);
        // An inserted record above the one edited next: written first, and the edit reaches its own record.
        Tab_->Console().StartInsert(0);
        Result().SetValue(0, 0, QStringLiteral("20"));
        Result().SetValue(0, 1, QStringLiteral("first"));
        // While the record in row 0 is pending, a value for another row is refused, so one
        // record's change cannot end up in another.
        QVERIFY(!Result().setData(Result().index(2, 1), QStringLiteral("typed elsewhere")));
        // Row 2 is Boris, moved down by the inserted row. Posting id 20 leaves it in row 0, so row
        // 2 stays his.
        Tab_->Console().StartEdit(2);
        Result().SetValue(2, 1, QStringLiteral("Boris II"));
        Tab_->Console().Post();
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 20")), QStringLiteral("first"));
        QCOMPARE(Scalar(QStringLiteral("select name from people where id = 2")), QStringLiteral("Boris II"));
        // The same before a delete: the deleted record is the one asked for.
        Tab_->Console().StartInsert(0);
        Result().SetValue(0, 0, QStringLiteral("21"));
        Result().SetValue(0, 1, QStringLiteral("second"));
        // The rows are now 21, 20, 1, 2, 3, so row 4 is id 3.
        Tab_->Console().DeleteRecord(4);
        QCOMPARE(Scalar(QStringLiteral("select group_concat(id) from (select id from people order by id)")),
                 QStringLiteral("1,2,20,21"));
        QCOMPARE(Result().rowCount(), 4);
        // The console deletes without asking; the question seen in the other tests belongs to the
        // tab.
        QVERIFY(Dialogs_->Messages.empty());
    }

    // Each query fails another condition for editing: fields from one table, a table with a
    // primary key, that key among the fields, and a known source for them. Reason is the exact end
    // of the tooltip.
    void otherResultsAreReadOnlyAndSayWhy_data()
    {
        QTest::addColumn<QString>("Sql");
        QTest::addColumn<QString>("Reason");
        QTest::newRow("join") << QStringLiteral("select p.id, l.line from people p join log l on l.id = p.id")
                              << QStringLiteral("его поля взяты из нескольких таблиц (\"people\", \"log\")");
        QTest::newRow("no key") << QStringLiteral("select id, line from log")
                                << QStringLiteral("у таблицы \"log\" нет первичного ключа");
        QTest::newRow("key left out") << QStringLiteral("select name from people")
                                      << QStringLiteral("в нём нет поля \"id\" первичного ключа таблицы \"people\"");
        QTest::newRow("computed") << QStringLiteral("select count(*) from people")
                                  << QStringLiteral("неизвестно, из какой таблицы взяты его поля");
    }

    void otherResultsAreReadOnlyAndSayWhy()
    {
        QFETCH(QString, Sql);
        QFETCH(QString, Reason);
        Execute(QStringLiteral("create table log (id integer, line text)"));
        Execute(QStringLiteral("insert into log values (1, 'started')"));
        Open(Sql);
        // Being read-only is no error: the query opens without a message and the buttons give the
        // reason.
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(LastMessage()));
        for (const NavigatorButton button : {Insert, Delete, Edit, Post, Cancel}) {
            QVERIFY(!Button(button)->isEnabled());
            QVERIFY2(Button(button)->toolTip().endsWith(QStringLiteral(". Результат открыт только для просмотра: ") + Reason),
                     qPrintable(Button(button)->toolTip()));
        }
        QVERIFY(!(Result().flags(Result().index(0, 0)) & Qt::ItemIsEditable));
        // The model refuses the value itself, even when it is called past the flags that keep the
        // grid from opening an editor.
        QVERIFY(!Result().setData(Result().index(0, 0), QStringLiteral("9")));
        QVERIFY(!Result().Pending());
    }
};

// Makes the QApplication that the widgets need. The class is declared in a .cpp file, so its moc
// output has to be included after it.
QTEST_MAIN(SqlTabEditingTest)
#include "SqlTabEditingTest.moc"
