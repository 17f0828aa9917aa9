// The main window while a connection attempt runs, through the real FreeTDS ODBC driver against the
// scripted TDS server: nothing that uses the connection can be started, so the connection is never
// used by two threads at once nor logged into on the window's thread; and the console's result stays
// with the login it was read over, so no edit of it reaches another server.
#include "sqlserver/odbc/OdbcConnection.h"
#include "tests/sqlserver/support/OdbcDrivers.h"
#include "tests/sqlserver/support/TdsTestServer.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tests/tool/support/ToolWindowFixture.h"
#include "tool/core/SqlConsole.h"
#include "tool/core/ToolCore.h"
#include "tool/gui/FileEdit.h"
#include "tool/gui/RestoreTab.h"
#include "tool/gui/SqlTab.h"
#include "tool/gui/TFormDB.h"
#include "utils/MyException.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <memory>

using namespace kestrum::tool;
using kestrum::OdbcConnection;
using kestrum::testing::TdsColumn;
using kestrum::testing::TdsReply;
using kestrum::testing::TdsRow;
using kestrum::testing::TdsTestServer;
using kestrum::testing::TdsType;
using kestrum::tool::testing::ToolWindowFixture;

namespace {

// Generous: the machine may be busy.
constexpr int DeadlineMs = 60000;

const QString Connected = QStringLiteral("Соединение установлено");
const QString PendingQuestion = QStringLiteral("Запись изменена, но не сохранена. Сохранить изменения?");
const QString Query = QStringLiteral("select id, name from t");
const QString Elsewhere = QStringLiteral("Запись не записана: результат прочитан через другое подключение или из другой базы");

enum NavigatorButton {
    Insert = 4,
    Delete = 5,
    Post = 7,
};

// What every server answers at start-up: no last backup, one attached database.
void ScriptStartUp(TdsTestServer& Server)
{
    Server.Answer(QStringLiteral("physical_device_name"),
                  TdsReply().Rows({{QStringLiteral("physical_device_name"), TdsType::NVarChar, 260}}, {}));
    Server.Answer(QStringLiteral("sysdatabases"), TdsReply().Rows({{QStringLiteral("name"), TdsType::NVarChar, 128},
                                                                   {QStringLiteral("filename"), TdsType::NVarChar, 260}},
                                                                  {{QStringLiteral("tamsel_ts"), QStringLiteral("/data/t.mdf")}}));
}

// The server's description of Query: table t of tamsel_ts, keyed by its identity id; and its record.
void ScriptTableT(TdsTestServer& Server, const QString& Name)
{
    const std::vector<TdsColumn> described = {
        {QStringLiteral("is_hidden"), TdsType::Int}, {QStringLiteral("column_ordinal"), TdsType::Int}, {QStringLiteral("name"), TdsType::NVarChar, 128}, {QStringLiteral("source_database"), TdsType::NVarChar, 128}, {QStringLiteral("source_schema"), TdsType::NVarChar, 128}, {QStringLiteral("source_table"), TdsType::NVarChar, 128}, {QStringLiteral("source_column"), TdsType::NVarChar, 128}};
    const auto field = [](qint64 Ordinal, const QString& Column) {
        return TdsRow{qint64(0), Ordinal, Column, QStringLiteral("tamsel_ts"), QStringLiteral("dbo"), QStringLiteral("t"), Column};
    };
    Server.Answer(QStringLiteral("sp_describe_first_result_set"),
                  TdsReply().Rows(described, {field(1, QStringLiteral("id")), field(2, QStringLiteral("name"))}));
    const std::vector<TdsColumn> columns = {
        {QStringLiteral("TABLE_QUALIFIER"), TdsType::NVarChar, 128}, {QStringLiteral("TABLE_OWNER"), TdsType::NVarChar, 128}, {QStringLiteral("TABLE_NAME"), TdsType::NVarChar, 128}, {QStringLiteral("COLUMN_NAME"), TdsType::NVarChar, 128}, {QStringLiteral("DATA_TYPE"), TdsType::Int}, {QStringLiteral("TYPE_NAME"), TdsType::NVarChar, 128}};
    const auto column = [](const QString& Column, qint64 DataType, const QString& TypeName) {
        return TdsRow{QStringLiteral("tamsel_ts"), QStringLiteral("dbo"), QStringLiteral("t"), Column, DataType, TypeName};
    };
    Server.Answer(QStringLiteral("sp_columns"),
                  TdsReply().Rows(columns, {column(QStringLiteral("id"), 4, QStringLiteral("int identity")),
                                            column(QStringLiteral("name"), -9, QStringLiteral("nvarchar"))}));
    std::vector<TdsColumn> keys(columns.begin(), columns.begin() + 4);
    keys.push_back({QStringLiteral("KEY_SEQ"), TdsType::Int});
    Server.Answer(QStringLiteral("sp_pkeys"), TdsReply().Rows(keys, {{QStringLiteral("tamsel_ts"), QStringLiteral("dbo"),
                                                                      QStringLiteral("t"), QStringLiteral("id"), qint64(1)}}));
    Server.Answer(Query, TdsReply().Rows({{QStringLiteral("id"), TdsType::Int}, {QStringLiteral("name"), TdsType::NVarChar, 50}},
                                         {{qint64(1), Name}}));
}

// The statements of Server that read the backup history of msdb: the start-up's last backup, then
// each history read.
qsizetype HistoryReads(const TdsTestServer& Server)
{
    return Server.Statements().filter(QStringLiteral("msdb.dbo.backupset")).size();
}

// Whether a statement changing records reached Server.
bool SentAnEdit(const TdsTestServer& Server)
{
    for (const QString& statement : Server.Statements()) {
        if (statement.contains(QLatin1String("UPDATE")) || statement.contains(QLatin1String("DELETE"))
            || statement.contains(QLatin1String("INSERT")))
            return true;
    }
    return false;
}

}  // namespace

class FormDBAttemptTest : public QObject, public ToolWindowFixture<OdbcConnection> {
    Q_OBJECT

    std::unique_ptr<TdsTestServer> Server_;
    std::unique_ptr<TdsTestServer> Other_;
    std::unique_ptr<TFormDB> Form_;

    SqlTab& Sql() { return *Form_->TabSQLQuery; }
    SqlResultModel& Result() { return Sql().Console().Result(); }
    QAction* Button(NavigatorButton Which) { return Sql().NavigatorActions()[Which]; }
    QString Status() const { return Form_->LDBConnect->text(); }

    // The window over settings.ini for the first server, shown and connected, the SQL tab current.
    void StartConnected()
    {
        Write(QStringLiteral("settings.ini"),
              "[db]\r\nserver=" + Server_->DataSource().toUtf8() + "\r\nuser_name=sa\r\npassword=S3cret\r\nlogin_timeout=60\r\n");
        Form_ = MakeMainWindow();
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        WaitForSession();
        Form_->show();
        QApplication::setActiveWindow(Form_.get());
        QVERIFY(QTest::qWaitForWindowActive(Form_.get()));
        Form_->PageControl->setCurrentWidget(Form_->TabSQLQuery);
    }
    // Reads Query into the console from the server connected to, editable by its key.
    void OpenQuery()
    {
        WaitForSession();
        Sql().SQLText->setPlainText(Query);
        Sql().BOpenSQL->click();
        WaitForSession();
        QVERIFY2(Dialogs_->Messages.empty(), qPrintable(Dialogs_->Texts().join(u'\n')));
        QVERIFY(Result().IsOpen());
        QVERIFY(Result().IsEditable());
        QCOMPARE(Result().rowCount(), 1);
    }
    // Points the panel at Server, as typed and confirmed with "Обновить подключение".
    void RefreshConnectionTo(const TdsTestServer& Server)
    {
        Form_->Server->setText(Server.DataSource());
        Form_->BRefreshConnectClick();
    }
    // Whether long work runs on the session's thread.
    bool SessionBusy() const { return Core_->Session().Busy(); }

private slots:
    void initTestCase() { QVERIFY2(!kestrum::testing::FreeTdsDriverPath().isEmpty(), "tdsodbc is not installed"); }

    void init()
    {
        InitFixture();
        Server_ = std::make_unique<TdsTestServer>();
        Other_ = std::make_unique<TdsTestServer>();
        Connection_->SetDriverName(kestrum::testing::FreeTdsDriverPath());
        ScriptStartUp(*Server_);
        ScriptStartUp(*Other_);
    }
    void cleanup()
    {
        Form_.reset();
        // The core's end joins the session's thread, which may still wait for a held login.
        Server_->ReleaseLogins();
        Other_->ReleaseLogins();
        QVERIFY(Core_->Session().WaitUntilIdle(DeadlineMs));
        CleanupFixture();
        Server_.reset();
        Other_.reset();
    }

    void nothingThatUsesTheConnectionRunsWhileAnAttemptWaits()
    {
        Write(QStringLiteral("settings.ini"),
              "[db]\r\nserver=" + Server_->DataSource().toUtf8() + "\r\nuser_name=sa\r\npassword=S3cret\r\nlogin_timeout=60\r\n");
        Server_->Answer(QStringLiteral("msdb.dbo.backupset"), TdsReply().Rows({{QStringLiteral("type"), TdsType::NVarChar, 1}}, {}));
        Server_->HoldLogins();
        Form_ = MakeMainWindow();
        QVERIFY(Server_->WaitForHeldLogins(1));
        Form_->show();
        QApplication::setActiveWindow(Form_.get());
        QVERIFY(QTest::qWaitForWindowActive(Form_.get()));
        Form_->PageControl->setCurrentWidget(Form_->TabRestoreDB);
        Form_->TabRestoreDB->BackupFileName->SetFileName(QStringLiteral("/backups/tamsel_ts.bak"));
        Form_->TabRestoreDB->RestoreToDirectory->SetFileName(QStringLiteral("/data"));

        // The test restore and the history are disabled with every other control that uses the
        // connection; clicked all the same, they start nothing.
        for (QPushButton* button : {Form_->TabRestoreDB->BTestRestoreDB, Form_->TabRestoreDB->BBackupHistory}) {
            QVERIFY(Form_->ConnectionControls().contains(button));
            QVERIFY2(!button->isEnabled(), qPrintable(button->text()));
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(!SessionBusy());
        }
        // Called directly, their handlers refuse before anything touches the connection: no login on
        // the window's thread, no worker thread beside the attempt's end.
        QVERIFY_THROWS_EXCEPTION(kestrum::Exception, Form_->BTestRestoreDBClick());
        QVERIFY_THROWS_EXCEPTION(kestrum::Exception, Form_->BBackupHistoryClick());
        QVERIFY_THROWS_EXCEPTION(kestrum::Exception, Form_->BRestoreDBClick());
        QVERIFY(Dialogs_->Messages.empty());
        QVERIFY(Dialogs_->HistoryRows.empty());
        QCOMPARE(Server_->HeldLogins(), 1);
        QVERIFY2(Server_->Statements().isEmpty(), qPrintable(Server_->Statements().join(u'\n')));

        // Once the attempt has ended and the start-up steps have run, the history reads the server's.
        Server_->ReleaseLogins();
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        WaitForSession();
        QVERIFY(Form_->TabRestoreDB->BBackupHistory->isEnabled());
        QVERIFY(Form_->TabRestoreDB->BTestRestoreDB->isEnabled());
        const qsizetype before = HistoryReads(*Server_);
        QTest::mouseClick(Form_->TabRestoreDB->BBackupHistory, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(HistoryReads(*Server_), before + 1, DeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(!SessionBusy(), DeadlineMs);
    }

    void theHistoryClickedAsTheAttemptEndsNeverSharesTheConnection()
    {
        // The attempt is answered while the user clicks at the history again and again: every click
        // either does nothing (the attempt still runs) or reads the history alone, after the start-up
        // steps. A sanitizer run of this test sees any second thread on the connection.
        Write(QStringLiteral("settings.ini"),
              "[db]\r\nserver=" + Server_->DataSource().toUtf8() + "\r\nuser_name=sa\r\npassword=S3cret\r\nlogin_timeout=60\r\n");
        Server_->Answer(QStringLiteral("msdb.dbo.backupset"), TdsReply().Rows({{QStringLiteral("type"), TdsType::NVarChar, 1}}, {}));
        Server_->HoldLogins();
        Form_ = MakeMainWindow();
        QVERIFY(Server_->WaitForHeldLogins(1));
        Form_->show();
        Form_->PageControl->setCurrentWidget(Form_->TabRestoreDB);
        Server_->ReleaseLogins();
        QPushButton* history = Form_->TabRestoreDB->BBackupHistory;
        while (Status() != Connected) {
            history->click();
            QVERIFY(Dialogs_->Messages.empty());
            QCOMPARE(HistoryReads(*Server_), 0);
            QTest::qWait(5);
        }
        // The start-up's step (the last backup's file) runs; the history reads after it.
        QTRY_COMPARE_WITH_TIMEOUT(HistoryReads(*Server_), 1, DeadlineMs);
        WaitForSession();
        history->click();
        QTRY_COMPARE_WITH_TIMEOUT(HistoryReads(*Server_), 2, DeadlineMs);
        QVERIFY2(Dialogs_->Texts().size() <= 1, qPrintable(Dialogs_->Texts().join(u'\n')));
    }

    void theConsolesResultIsClosedWhenTheServerChanges()
    {
        StartConnected();
        ScriptTableT(*Server_, QStringLiteral("A's record"));
        OpenQuery();

        // A pending record: the user is asked while the first server still holds it; Cancel keeps the
        // record and the connection as they are.
        QVERIFY(Result().setData(Result().index(0, 1), QStringLiteral("changed")));
        QVERIFY(Result().Pending());
        Other_->HoldLogins();
        Dialogs_->SetNextAnswer(MessageResult::Cancel);
        RefreshConnectionTo(*Other_);
        QCOMPARE(Dialogs_->Texts(), QStringList{PendingQuestion});
        QVERIFY(!Core_->AttemptRunning());
        QCOMPARE(Status(), Connected);
        QVERIFY(Result().IsOpen());
        QVERIFY(Result().Pending());
        // The same for Windows authentication: the box goes back.
        Form_->Server->setText(Server_->DataSource());
        Dialogs_->SetNextAnswer(MessageResult::Cancel);
        Form_->isAuthorization->click();
        QCOMPARE(Dialogs_->Texts(), (QStringList{PendingQuestion, PendingQuestion}));
        QVERIFY(!Form_->isAuthorization->isChecked());
        QVERIFY(!Core_->Panel().IsAuthorization);
        QVERIFY(!Core_->AttemptRunning());
        QVERIFY(Result().Pending());
        Dialogs_->Messages.clear();

        // No: the record is dropped and the result closed before the connection leaves for the other
        // server; nothing of it is ever sent anywhere.
        Dialogs_->SetNextAnswer(MessageResult::No);
        RefreshConnectionTo(*Other_);
        QCOMPARE(Dialogs_->Texts(), QStringList{PendingQuestion});
        QVERIFY(Other_->WaitForHeldLogins(1));
        QVERIFY(!Result().IsOpen());
        QCOMPARE(Result().rowCount(), 0);
        for (const NavigatorButton button : {Insert, Delete, Post})
            QVERIFY(!Button(button)->isEnabled());
        Other_->ReleaseLogins();
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        WaitForSession();
        QVERIFY(!SentAnEdit(*Server_));
        QVERIFY(!SentAnEdit(*Other_));

        // Yes posts the record to the server it was read from, then the result is closed.
        ScriptTableT(*Other_, QStringLiteral("B's record"));
        Other_->Answer(QStringLiteral("UPDATE "), TdsReply().RowCount(1));
        Dialogs_->Messages.clear();
        OpenQuery();
        QVERIFY(Result().setData(Result().index(0, 1), QStringLiteral("B changed")));
        Dialogs_->SetNextAnswer(MessageResult::Yes);
        RefreshConnectionTo(*Server_);
        QVERIFY(Other_->WaitForRequest(QStringLiteral("UPDATE ")));
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        WaitForSession();
        QVERIFY(!Result().IsOpen());
        QVERIFY(!SentAnEdit(*Server_));
    }

    void anEditNeverReachesAnotherServerOrDatabase()
    {
        StartConnected();
        ScriptTableT(*Server_, QStringLiteral("A's record"));
        OpenQuery();
        QVERIFY(Result().setData(Result().index(0, 1), QStringLiteral("changed")));

        // The connection is pointed elsewhere without the window (as any other path might): the
        // console refuses to write the record there, while the attempt runs and after it.
        Other_->HoldLogins();
        Core_->SetPanelText(Other_->DataSource(), QStringLiteral("sa"), QStringLiteral("S3cret"));
        Core_->StartConnect();
        QVERIFY(Other_->WaitForHeldLogins(1));
        QVERIFY_THROWS_EXCEPTION(kestrum::Exception, Sql().PostRecord());
        Other_->ReleaseLogins();
        QTRY_VERIFY_WITH_TIMEOUT(!Core_->ConnectPending(), DeadlineMs);
        QCOMPARE(Core_->State(), ConnectionState::Connected);
        // Compared where the statement would run, on the session's thread: refused in the error box.
        Sql().PostRecord();
        WaitForSession();
        QVERIFY(Dialogs_->Texts().last().startsWith(Elsewhere));
        QVERIFY(Result().Pending());
        Sql().CancelRecord();
        QVERIFY_THROWS_EXCEPTION(kestrum::Exception, Sql().Console().DeleteRecord(0));
        QCOMPARE(Result().rowCount(), 1);
        QVERIFY(!SentAnEdit(*Other_));
        QVERIFY(!SentAnEdit(*Server_));

        // Another database made current behind the result's back (a backup leaves master current):
        // a result read without a database chosen refuses as well.
        Core_->SetPanelText(Server_->DataSource(), QStringLiteral("sa"), QStringLiteral("S3cret"));
        Core_->StartConnect();
        QTRY_VERIFY_WITH_TIMEOUT(!Core_->ConnectPending(), DeadlineMs);
        Sql().DBNameSQL->setCurrentIndex(-1);
        WaitForSession();
        Sql().BOpenSQL->click();
        WaitForSession();
        QVERIFY(Result().IsOpen());
        Connection_->SetDefaultDatabase(QStringLiteral("archive"));
        QVERIFY(Result().setData(Result().index(0, 1), QStringLiteral("changed")));
        Dialogs_->Messages.clear();
        Sql().PostRecord();
        WaitForSession();
        QCOMPARE(Dialogs_->Texts().size(), 1);
        QVERIFY(Dialogs_->Texts().last().startsWith(Elsewhere));
        QVERIFY(!SentAnEdit(*Server_));
    }

    void theGridsKeysWaitForTheAttemptAsTheNavigatorDoes()
    {
        StartConnected();
        ScriptTableT(*Server_, QStringLiteral("A's record"));
        OpenQuery();
        // The same login again (the connection was lost): the result stays, as it belongs to it.
        Connection_->Close();
        Server_->HoldLogins();
        Form_->BRefreshConnectClick();
        QVERIFY(Server_->WaitForHeldLogins(1));
        QVERIFY(Result().IsOpen());
        QVERIFY(!Sql().DBNavigator->isEnabled());

        ResultGrid* grid = Sql().ListLRecord;
        grid->setFocus();
        grid->setCurrentIndex(Result().index(0, 1));
        QTest::keyClick(grid, Qt::Key_Insert);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(Result().rowCount(), 1);
        QVERIFY(!Result().Pending());
        QVERIFY(Dialogs_->Messages.empty());

        // Once connected they work again.
        Server_->ReleaseLogins();
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        WaitForSession();
        QVERIFY(Sql().DBNavigator->isEnabled());
        QTest::keyClick(grid, Qt::Key_0, Qt::ControlModifier);
        WaitForSession();
        QVERIFY(Result().Pending());
        QVERIFY(Result().IsNull(0, 1));
        QVERIFY(!SentAnEdit(*Server_));
    }
};

QTEST_MAIN(FormDBAttemptTest)
#include "FormDBAttemptTest.moc"
