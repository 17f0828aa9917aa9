// The main window and its attach tab, headless, against a recording connection and recording dialogs.
#include "tool/core/AttachOperations.h"
#include "tool/gui/AttachTab.h"
#include "tool/gui/FileEdit.h"
#include "tests/sqlserver/RecordingConnection.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tool/gui/RestoreTab.h"
#include "tool/gui/TFormDB.h"
#include "tool/core/ToolCore.h"
#include "tests/tool/support/ToolWindowFixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace kestrum::tool;
using kestrum::DatabaseError;
using kestrum::testing::RecordingConnection;
using kestrum::testing::Table;
using kestrum::tool::testing::ToolWindowFixture;

namespace {

// Taken from the program's own function, so the scripted answers and the log checks below use the
// very text that is sent and keep matching if the query is changed.
const QString ListQuery = AttachedDatabasesQuery();

// Wraps rows of name and file path as the result of ListQuery, in the column order that Row()
// reads back.
Table Databases(const QList<QStringList>& Rows)
{
    return Table{{QStringLiteral("name"), QStringLiteral("filename")}, Rows};
}

// Returns the two cells of a grid row. A cell that was never filled has no item and gives a null
// string, which QString compares equal to an empty one; a row without items and a row of empty
// items therefore look the same to the tests.
QStringList Row(const QTableWidget* Grid, int Index)
{
    QStringList cells;
    for (int column = 0; column < 2; ++column) {
        const QTableWidgetItem* item = Grid->item(Index, column);
        cells << (item != nullptr ? item->text() : QString());
    }
    return cells;
}

}  // namespace

// No server is involved: the connection writes each call into Log as text and replies from the
// answers and failures set by the test. Most tests follow one pattern: script the answers, act on
// a widget, call WaitForSession(), then look at the widgets, Log and Dialogs_->Messages.
class FormDBTest : public QObject, public ToolWindowFixture<RecordingConnection> {
    Q_OBJECT

    std::unique_ptr<TFormDB> Form_;

    // The window connects while it starts, on the session. Without the wait the checks would see a
    // half-finished start. Files and OpenError that shall affect the start must be set before this
    // call.
    void Start()
    {
        Form_ = MakeMainWindow();
        WaitForSession();
    }
    // Tab() and List() reach through Form_, so they may be used only between Start() and
    // cleanup().
    AttachTab& Tab() { return *Form_->TabAttachDB; }
    QTableWidget& List() { return *Form_->TabAttachDB->ListDB; }

private slots:
    void init() { InitFixture(); }
    // The window uses the core, connection and dialogs of the fixture and must be gone before they
    // are.
    void cleanup()
    {
        Form_.reset();
        CleanupFixture();
    }

    // Neither settings.ini nor dbs.xml is written here, so the values checked are the program's
    // built-in defaults.
    void startsWithoutSettings()
    {
        Start();
        QCOMPARE(Form_->size(), QSize(643, 508));
        QVERIFY(Form_->windowTitle().startsWith(QStringLiteral("Настройка базы данных. Версия: ")));
        QCOMPARE(Form_->Server->text(), QStringLiteral(".\\sqlexpress"));
        QCOMPARE(Form_->UserName->text(), QStringLiteral("sa"));
        QCOMPARE(Form_->Password->text(), QString());
        QCOMPARE(Form_->Password->echoMode(), QLineEdit::Password);
        QVERIFY(!Form_->isAuthorization->isChecked());
        QVERIFY(Form_->UserName->isEnabled());
        QCOMPARE(Form_->LDBConnect->text(), QStringLiteral("Соединение установлено"));
        QCOMPARE(Form_->LDBConnect->palette().color(QPalette::WindowText), QColor(Qt::blue));
        QCOMPARE(Tab().DBName->currentText(), QStringLiteral("tamsel_ts"));
        QCOMPARE(Form_->TabRestoreDB->RestoreDBName->text(), QStringLiteral("tamsel_ts"));
        QCOMPARE(Form_->TabRestoreDB->RestoreToDirectory->FileName(), QStringLiteral("Data"));
        QCOMPARE(Form_->PageControl->count(), 3);
        QCOMPARE(Form_->PageControl->tabText(0), QStringLiteral("Подключить/отключить базу"));
        QCOMPARE(Form_->PageControl->tabText(1), QStringLiteral("Восстановить базу"));
        QCOMPARE(Form_->PageControl->tabText(2), QStringLiteral("SQL запрос"));
        QCOMPARE(Form_->PageControl->currentIndex(), 0);
        // Adding files needs a database recognised as the product's own, and none is selected yet;
        // productDatabaseEnablesAddingFiles covers the other case.
        QVERIFY(!Tab().isFileInDB->isEnabled());
        QVERIFY(!Form_->Timer1->isActive());
        QVERIFY(!Form_->isCommandCMD());
        QVERIFY(Dialogs_->Messages.empty());
    }

    void windowsAuthenticationDisablesUserAndPassword()
    {
        Write(QStringLiteral("settings.ini"), "[db]\r\nis_authorization=1\r\nuser_name=operator\r\n");
        Start();
        QVERIFY(Form_->isAuthorization->isChecked());
        QVERIFY(!Form_->UserName->isEnabled());
        QVERIFY(!Form_->Password->isEnabled());
        // The name from the settings stays visible although the field is disabled, so it is at
        // hand when the box is cleared.
        QCOMPARE(Form_->UserName->text(), QStringLiteral("operator"));
        // Clearing the box enables them and connects with the login.
        Form_->isAuthorization->setChecked(false);
        // Clearing the box starts a new connect on the session; the connection string is not
        // settled until that has ended.
        WaitForSession();
        QVERIFY(Form_->UserName->isEnabled());
        // The settings name no server, so the default instance is used, and the missing password
        // is sent as an empty value.
        QCOMPARE(Connection_->ConnectionString(), QStringLiteral("Data Source=.\\sqlexpress;User ID=operator;Password="));
    }

    void dataLinkForSqlAuthenticationFillsThePanel()
    {
        // The settings hold only a path to the link file; server, user, password and database all
        // have to come from the file.
        Write(QStringLiteral("settings.ini"), "[db]\nfile_udl=" + Dir_->filePath(QStringLiteral("a.udl")).toUtf8());
        const QString udl = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                                           "Provider=SQLOLEDB.1;Password=p;w=d;User ID=op;Initial Catalog=tamsel_2;Data Source=host\\SQL\r\n");
        // A data link file is UTF-16 little-endian text that starts with the byte order mark FF
        // FE. The explicit length 2 takes just these two bytes.
        QByteArray bytes("\xFF\xFE", 2);
        // utf16() yields code units in the machine's order, so this matches the mark on
        // little-endian machines. Each unit is two bytes, hence size() * 2.
        bytes += QByteArray(reinterpret_cast<const char*>(udl.utf16()), udl.size() * 2);
        Write(QStringLiteral("a.udl"), bytes);
        Start();
        QCOMPARE(Form_->Server->text(), QStringLiteral("host\\SQL"));
        QCOMPARE(Form_->UserName->text(), QStringLiteral("op"));
        // An unquoted semicolon ends a value: "Password=p;w=d" reads as the password "p" followed
        // by a separate key "w" with the value "d".
        QCOMPARE(Form_->Password->text(), QStringLiteral("p"));
        QCOMPARE(Tab().DBName->currentText(), QStringLiteral("tamsel_2"));
    }

    void unreadableKnownDatabasesShowsTheErrorAndOpens()
    {
        // The db element is not closed before </dbs>, so the text is not well-formed XML.
        Write(QStringLiteral("dbs.xml"), "<dbs><db name='a'></dbs>");
        Start();
        QCOMPARE(Dialogs_->Messages.size(), std::size_t(1));
        const kestrum::tool::MessageRequest& box = Dialogs_->Messages.front();
        QVERIFY2(box.Text.startsWith(QStringLiteral("Список названий баз данных не загружен.")), qPrintable(box.Text));
        QCOMPARE(box.Caption, QStringLiteral("Настройка базы данных"));
        QCOMPARE(box.Icon, MessageIcon::Error);
        // The name "a" stands before the error, yet it is not offered: a list that cannot be read
        // in full is not used in part.
        QCOMPARE(Tab().DBName->count(), 0);
        // The broken list does not stop the start; the connection is made all the same.
        QCOMPARE(Form_->LDBConnect->text(), QStringLiteral("Соединение установлено"));
    }

    void duplicateKnownNamesAreListedTwice()
    {
        Write(QStringLiteral("dbs.xml"), "<dbs><db name='a'/><db name='a' default_mdf='/x/a.mdf'/></dbs>");
        Start();
        QCOMPARE(Tab().DBName->count(), 2);
        // Names are matched without regard to case, so "A" finds "a". The first entry has no path,
        // so the path shown has to come from the second: duplicates are kept in the list, and the
        // one with the data is still reached.
        Tab().DBName->setCurrentText(QStringLiteral("A"));
        QCOMPARE(Tab().DBFileName->FileName(), QStringLiteral("/x/a.mdf"));
    }

    void failedConnectionShowsRedAndOneEmptyRow()
    {
        // Set before Start(), because the first connect is already part of it.
        Connection_->OpenError = DatabaseError(QStringLiteral("Unable to connect"));
        Start();
        // The settings name no server: the line names the default one.
        QCOMPARE(Form_->LDBConnect->text(), QStringLiteral("Соединение не было установлено с сервером «.\\sqlexpress»"));
        QCOMPARE(Form_->LDBConnect->palette().color(QPalette::WindowText), QColor(Qt::red));
        Form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form_.get()));
        // A grid without databases keeps one blank row instead of none, so code that walks the
        // list must expect a row with an empty name.
        QCOMPARE(List().rowCount(), 1);
        QCOMPARE(Row(&List(), 0), (QStringList{QString(), QString()}));
        QVERIFY(Dialogs_->Messages.empty());
        // The buttons of the list do nothing on the empty row.
        Tab().BDeleteDB->click();
        // A detach would first ask its question, and a reattach would report its result. The empty
        // message list below shows that neither got that far.
        WaitForSession();
        Tab().BReConnectDB->click();
        WaitForSession();
        QVERIFY(Dialogs_->Messages.empty());
    }

    void leavingTheServerUnchangedRefreshesWithoutReconnecting()
    {
        Start();
        // Set after the start, so the row can reach the grid only through the refresh tested here.
        Connection_->AnswerQuery(ListQuery, Databases({{QStringLiteral("tamsel_ts"), QStringLiteral("/d/t.mdf")}}));
        // The start has already logged an "Open"; without clearing it the check below could not
        // tell a reconnect.
        Connection_->Log.clear();
        QFocusEvent out(QEvent::FocusOut);
        // The event is sent directly, so the test does not depend on a window system giving the
        // field real focus. sendEvent handles it before returning and leaves the event to the
        // caller, so it can live on the stack.
        QCoreApplication::sendEvent(Form_->Server, &out);
        WaitForSession();
        // Log is a string list, and contains() compares whole entries: "Query(3600).Open: ..."
        // does not count as "Open".
        QVERIFY(!Connection_->Log.contains(QStringLiteral("Open")));
        QVERIFY(Connection_->Log.contains(QStringLiteral("Query(3600).Open: ") + ListQuery));
        QCOMPARE(Row(&List(), 0), (QStringList{QStringLiteral("tamsel_ts"), QStringLiteral("/d/t.mdf")}));
        // A changed server reconnects.
        Form_->Server->setText(QStringLiteral("other"));
        Form_->BRefreshConnect->click();
        WaitForSession();
        // Again whole entries are counted: one changed server means one reconnect, not one for the
        // field and another for the button.
        QCOMPARE(Connection_->Log.count(QStringLiteral("Open")), 1);
    }

    void attachWithoutRegistrationAppendsAndSelectsTheRow()
    {
        Start();
        Tab().RefreshListDB();
        WaitForSession();
        Tab().DBName->setCurrentText(QStringLiteral("new"));
        Tab().DBFileName->SetFileName(QStringLiteral("/d/new.mdf"));
        // Without a log file the attach uses sp_attach_single_file_db; with one it uses
        // sp_attach_db, as attachWithRegistration shows.
        Tab().DBLogFileName->SetFileName(QString());
        Connection_->Log.clear();
        Tab().bAttachDB->click();
        WaitForSession();
        QVERIFY(Connection_->Log.contains(QStringLiteral("Proc sp_attach_single_file_db;1: @physname=/d/new.mdf")));
        // Joined into one text, the log can be searched for a part of an entry. With the default
        // SQL login no user is registered, so the table must not be mentioned at all.
        QVERIFY(!Connection_->Log.join(QLatin1Char('\n')).contains(QStringLiteral("DBUsers")));
        // After the empty row of an empty server.
        QCOMPARE(List().rowCount(), 2);
        QCOMPARE(Row(&List(), 1), (QStringList{QStringLiteral("new"), QStringLiteral("/d/new.mdf")}));
        // The new row becomes the current one, so the list's buttons act on the database just
        // attached.
        QCOMPARE(List().currentRow(), 1);
        QCOMPARE(Dialogs_->Messages.size(), std::size_t(1));
        QCOMPARE(Dialogs_->Messages[0].Text, QStringLiteral("База подключена"));
        QCOMPARE(Dialogs_->Messages[0].Caption, QStringLiteral("Настройка базы данных"));
        QCOMPARE(Dialogs_->Messages[0].Icon, MessageIcon::Information);
    }

    // With Windows authentication an attach has a second step, which registers the login in the
    // attached database. The first half checks both steps, the second half what happens when only
    // the registration fails.
    void attachWithRegistration()
    {
        Write(QStringLiteral("settings.ini"), "[db]\nis_authorization=1\n");
        Start();
        Tab().DBName->setCurrentText(QStringLiteral("t"));
        Tab().DBFileName->SetFileName(QStringLiteral("/d/t.mdf"));
        Tab().DBLogFileName->SetFileName(QStringLiteral("/d/t.ldf"));
        Tab().bAttachDB->click();
        WaitForSession();
        QVERIFY(Connection_->Log.contains(QStringLiteral("Proc sp_attach_db;1: @filename2=/d/t.ldf")));
        QVERIFY(Connection_->Log.contains(QStringLiteral("Execute(None): ") + RegisterLoginStatement(QStringLiteral("t"))));

        // A failing registration: its message, and no row.
        Connection_->FailOn(QStringLiteral("insert DBUsers"), DatabaseError(QStringLiteral("no table")));
        // Counted after the successful attach, so the comparison isolates the failing one.
        const int rows = List().rowCount();
        Tab().bAttachDB->click();
        WaitForSession();
        // The row is added only when the registration has succeeded too, although the attach
        // before it went through.
        QCOMPARE(List().rowCount(), rows);
        QCOMPARE(Dialogs_->Messages.back().Text, QStringLiteral("Неудалось добавить пользователя в таблицу \"DBUsers\"."));
        QCOMPARE(Dialogs_->Messages.back().Icon, MessageIcon::Error);
    }

    void detachingTheLastRowSelectsTheNewLastRow()
    {
        Start();
        // The first listing gets three rows and the later ones two, as the server would report
        // before and after "c" is detached.
        Connection_->AnswerQueryOnce(ListQuery, Databases({{QStringLiteral("a"), QStringLiteral("/d/a.mdf")},
                                                           {QStringLiteral("b"), QStringLiteral("/d/b.mdf")},
                                                           {QStringLiteral("c"), QStringLiteral("/d/c.mdf")}}));
        Connection_->AnswerQuery(ListQuery, Databases({{QStringLiteral("a"), QStringLiteral("/d/a.mdf")},
                                                       {QStringLiteral("b"), QStringLiteral("/d/b.mdf")}}));
        Tab().RefreshListDB();
        WaitForSession();
        List().setCurrentCell(2, 0);
        // The answer is set before the click, since the question is asked while the click is being
        // handled.
        Dialogs_->SetNextAnswer(MessageResult::Yes);
        Tab().BDeleteDB->click();
        WaitForSession();
        // The reference is read only before the next click, which may add further messages.
        const kestrum::tool::MessageRequest& question = Dialogs_->Messages.front();
        QCOMPARE(question.Text, QStringLiteral("Вы действительно хотете отключить базу данных \"c\"?"));
        QCOMPARE(question.Caption, QStringLiteral("Вынимание"));
        QCOMPARE(question.Icon, MessageIcon::Question);
        QCOMPARE(question.Buttons, MessageButtons::YesNo);
        QVERIFY(Connection_->Log.contains(QStringLiteral("Proc sp_detach_db;1: @dbname=c")));
        QVERIFY(Connection_->Log.contains(QStringLiteral("Proc sp_detach_db;1: ExecProc")));
        QCOMPARE(List().rowCount(), 2);
        // Row 2 was current and no longer exists after the refresh, so the selection moves to the
        // last row left, index 1.
        QCOMPARE(List().currentRow(), 1);

        // Answering No detaches nothing.
        Connection_->Log.clear();
        // No answer is scripted this time, so the recording dialogs reply with their own default,
        // which is not Yes.
        Tab().BDeleteDB->click();
        WaitForSession();
        QVERIFY(!Connection_->Log.join(QLatin1Char('\n')).contains(QStringLiteral("sp_detach_db")));
    }

    void reattachWhoseDetachFailsStillAttaches()
    {
        Start();
        Connection_->AnswerQuery(ListQuery, Databases({{QStringLiteral("a"), QStringLiteral("/d/a.mdf")}}));
        Tab().RefreshListDB();
        WaitForSession();
        // A detach may fail because the database is already gone from the server; reattaching is
        // then just what the user needs, so the failure must not stop the attach.
        Connection_->FailOn(QStringLiteral("sp_detach_db"), DatabaseError(QStringLiteral("not there"), QStringLiteral("42000"), 15010, true));
        Connection_->Log.clear();
        Tab().BReConnectDB->click();
        WaitForSession();
        QVERIFY(Connection_->Log.contains(QStringLiteral("Proc sp_attach_single_file_db;1: @physname=/d/a.mdf")));
        // Comparing the whole list shows that success is the only message: the failed detach is
        // not reported.
        QCOMPARE(Dialogs_->Texts(), QStringList{QStringLiteral("База переподключена")});
        QVERIFY(Connection_->Log.contains(QStringLiteral("Query(3600).Open: ") + ListQuery));

        // The attach's refusal is the error shown; the list is refreshed all the same.
        Connection_->FailOn(QStringLiteral("sp_attach"), DatabaseError(QStringLiteral("Database 'a' already exists."),
                                                                       QStringLiteral("42000"), 1801, true));
        // Cleared so that the query found at the end belongs to this second attempt and not to the
        // first.
        Connection_->Log.clear();
        Tab().BReConnectDB->click();
        WaitForSession();
        QVERIFY(Dialogs_->Messages.back().Text.contains(QStringLiteral("already exists")));
        QCOMPARE(Dialogs_->Messages.back().Icon, MessageIcon::Error);
        // The detach may have changed the server even though the attach was refused, so the list
        // has to be read again.
        QVERIFY(Connection_->Log.contains(QStringLiteral("Query(3600).Open: ") + ListQuery));
    }

    void productDatabaseEnablesAddingFiles()
    {
        Write(QStringLiteral("settings.ini"), "[other]\ndb_name_file_add=TAMSEL\n");
        Start();
        Connection_->AnswerQuery(ListQuery, Databases({{QStringLiteral("t"), QStringLiteral("/d/t.mdf")},
                                                       {QStringLiteral("x"), QStringLiteral("/d/x.mdf")}}));
        // The check reads a value from the selected database and compares it with the name in the
        // settings; here both are TAMSEL.
        Connection_->AnswerQuery(ProductCheckQuery(QStringLiteral("TAMSEL")), Table{{QStringLiteral("value")}, {{QStringLiteral("TAMSEL")}}});
        Tab().RefreshListDB();
        WaitForSession();
        QVERIFY(Tab().isFileInDB->isEnabled());
        // Checked now, so that the last line can show the mark being removed and not merely
        // absent.
        Tab().isFileInDB->setChecked(true);
        // The other database has no DB_PROPERTY.
        Connection_->FailOn(QStringLiteral("DefaultDatabase=x"), DatabaseError(QStringLiteral("cannot open x")));
        // Selecting a row starts the check for that database on the session, hence the wait. A
        // check that fails counts as "not the product's", without leaving an old mark behind.
        List().setCurrentCell(1, 0);
        WaitForSession();
        QVERIFY(!Tab().isFileInDB->isEnabled());
        QVERIFY(!Tab().isFileInDB->isChecked());
    }

    // Each known database can name two places for each file. The first is taken when its folder
    // exists, otherwise the default, and the data file and the log are decided separately.
    void knownNameChoosesTheDefaultWhenTheFolderIsMissing()
    {
        // Only the folder is made; t.ldf itself does not exist. The choice therefore depends on
        // the folder, not on the file.
        QDir(Dir_->path()).mkdir(QStringLiteral("data"));
        Write(QStringLiteral("dbs.xml"), "<dbs><db name='tamsel_ts' path_mdf='/missing/t.mdf' default_mdf='/nowhere/t.mdf'"
                                         " path_ldf='"
                                             + Dir_->filePath(QStringLiteral("data/t.ldf")).toUtf8()
                                             + "' default_ldf='/nowhere/t.ldf'/></dbs>");
        Start();
        Tab().DBFileName->SetFileName(QStringLiteral("typed"));
        Tab().DBName->setCurrentText(QStringLiteral("unknown"));
        // A name that is not in the list leaves the fields alone, so a path typed by hand is not
        // lost.
        QCOMPARE(Tab().DBFileName->FileName(), QStringLiteral("typed"));
        Tab().DBName->setCurrentIndex(0);
        Tab().DBName->setCurrentText(QStringLiteral("TAMSEL_TS"));
        // /missing does not exist, so the default is used. /nowhere does not exist either: the
        // default is taken without a check.
        QCOMPARE(Tab().DBFileName->FileName(), QStringLiteral("/nowhere/t.mdf"));
        // Here the folder exists, so path_ldf wins over its default.
        QCOMPARE(Tab().DBLogFileName->FileName(), Dir_->filePath(QStringLiteral("data/t.ldf")));
    }

    void rowCopyAndFolder()
    {
        Start();
        Connection_->AnswerQuery(ListQuery, Databases({{QStringLiteral("t"), Dir_->filePath(QStringLiteral("t.mdf"))},
                                                       {QStringLiteral("g"), QStringLiteral("/gone/g.mdf")}}));
        Tab().RefreshListDB();
        WaitForSession();
        // Nothing was selected by the test: after a refresh the first row is current, and the
        // shortcut copies it.
        QTest::keyClick(&List(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        // The two cells are joined by a tab, so the text pastes into a spreadsheet as two columns.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("t\t") + Dir_->filePath(QStringLiteral("t.mdf")));
        Tab().ListDBDblClick();
        // The folder holding t.mdf is opened, although the file itself was not created.
        QCOMPARE(Dialogs_->OpenedFolders, QStringList{AppDir()});
        List().setCurrentCell(1, 0);
        WaitForSession();
        Tab().ListDBDblClick();
        // /gone does not exist, so nothing is opened and the count stays at the one folder from
        // before.
        QCOMPARE(Dialogs_->OpenedFolders.size(), 1);
    }

    void fileFieldsBrowseAndSelectAll()
    {
        Start();
        Dialogs_->SetNextFile(QStringLiteral("/d/picked.mdf"));
        Tab().DBFileName->BrowseButton()->click();
        WaitForSession();
        QCOMPARE(Tab().DBFileName->FileName(), QStringLiteral("/d/picked.mdf"));
        // The text before the bar is the label and the text after it the pattern, in pairs; the
        // second pair lets the user pick a file with another extension.
        QCOMPARE(Dialogs_->FileRequests.back().Filter, QStringLiteral("Файл данных|*.MDF|All files (*.*)|*.*"));
        // No file is scripted for this dialog; only the filter it asks for matters here.
        Tab().DBLogFileName->BrowseButton()->click();
        WaitForSession();
        QCOMPARE(Dialogs_->FileRequests.back().Filter, QStringLiteral("Журнал транзакций|*.LDF|All files (*.*)|*.*"));
        QCOMPARE(Tab().DBFileName->Edit()->maxLength(), 255);

        // A file dropped from the file manager is taken whole.
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(QStringLiteral("/srv/Архив/t_log.ldf"))});
        // The drop is handed over as plain MIME data, so no drag has to be simulated. The Cyrillic
        // folder shows that the URL is turned back into the file's real name.
        QVERIFY(Tab().DBLogFileName->Edit()->TakeDrop(&dropped));
        QMimeData text;
        text.setText(QStringLiteral("not a file"));
        // Data without a file URL is refused, and the field keeps the path dropped before, as the
        // next check shows.
        QVERIFY(!Tab().DBLogFileName->Edit()->TakeDrop(&text));
        QCOMPARE(Tab().DBLogFileName->FileName(), QStringLiteral("/srv/Архив/t_log.ldf"));

        QLineEdit* edit = Form_->TabRestoreDB->RestoreDBName;
        edit->setText(QStringLiteral("копия"));
        // Any selection is removed first, so the selected text below can only come from the
        // shortcut.
        edit->deselect();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(edit->selectedText(), QStringLiteral("копия"));
    }

    void valuesOfTheProgramAreNotCutButTypingIs()
    {
        // 5 + 300 + 1 = 306 characters, so every path built on it is beyond the field's 255 even
        // before the file name is added.
        const QString folder = QStringLiteral("/srv/") + QString(300, QLatin1Char('d')) + QLatin1Char('/');
        Write(QStringLiteral("settings.ini"), "[other]\ndb_file_name=" + folder.toUtf8() + "settings.mdf\n");
        Write(QStringLiteral("dbs.xml"), "<dbs><db name='long' default_mdf='" + folder.toUtf8() + "known.mdf' default_ldf='"
                                             + folder.toUtf8() + "known.ldf'/></dbs>");
        Start();
        // From the settings, from the known databases, from a drop: whole.
        QCOMPARE(Tab().DBFileName->FileName(), folder + QStringLiteral("settings.mdf"));
        Tab().DBName->setCurrentText(QStringLiteral("long"));
        QCOMPARE(Tab().DBFileName->FileName(), folder + QStringLiteral("known.mdf"));
        QCOMPARE(Tab().DBLogFileName->FileName(), folder + QStringLiteral("known.ldf"));
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(folder + QStringLiteral("dropped.ldf"))});
        QVERIFY(Tab().DBLogFileName->Edit()->TakeDrop(&dropped));
        QCOMPARE(Tab().DBLogFileName->FileName(), folder + QStringLiteral("dropped.ldf"));

        // Typing stops at 255 characters, as the platform's edit does.
        DropLineEdit* edit = Tab().DBFileName->Edit();
        // The field now holds the 315 characters of known.mdf (306 + 9), already more than typing
        // may produce.
        const QString whole = edit->text();
        edit->setCursorPosition(10);
        QTest::keyClicks(edit, QStringLiteral("xyz"));
        // With no room left the keys add nothing, and they also do not cut the long value down to
        // 255.
        QCOMPARE(edit->text(), whole);
        // Selects the first 315 - 250 = 65 characters, so deleting them leaves 250 and the cursor
        // at the start.
        edit->setSelection(0, static_cast<int>(whole.size()) - 250);
        QTest::keyClick(edit, Qt::Key_Delete);
        WaitForSession();
        QCOMPARE(edit->text().size(), 250);
        QTest::keyClicks(edit, QStringLiteral("0123456789"));
        QCOMPARE(edit->text().size(), 255);
        // From 250 characters there is room for five, so of the ten digits 0 to 4 go in at the
        // cursor and the rest are refused.
        QCOMPARE(edit->text().left(5), QStringLiteral("01234"));
        Tab().DBFileName->SetFileName(QString(10, QLatin1Char('s')));
        QTest::keyClicks(edit, QString(300, QLatin1Char('t')));
        // A short value set by the program leaves the limit in force: of the 300 keys 245 are
        // taken after the 10 characters already there.
        QCOMPARE(edit->text().size(), 255);
    }
};

// The test class is declared in this source file, so the moc output has to be included after it;
// without that include the Q_OBJECT members would be undefined when linking.
QTEST_MAIN(FormDBTest)
#include "FormDBTest.moc"
