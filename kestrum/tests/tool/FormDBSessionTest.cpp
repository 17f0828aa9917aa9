// The main window's long work on the session's thread, through the real FreeTDS ODBC driver against
// the scripted TDS server: the window keeps painting while an operation waits for a login, the
// progress window's "Отменить" stops a test restore's check (whose scratch database is still
// dropped), closing the window during a backup ends it at once with the old file back in place, and
// a job reads the settings as they were when it was posted.
#include "tests/sqlserver/support/OdbcDrivers.h"
#include "tests/sqlserver/support/TdsTestServer.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tests/tool/support/ToolWindowFixture.h"
#include "tool/core/AttachOperations.h"
#include "tool/core/TestRestore.h"
#include "tool/core/ToolCore.h"
#include "tool/gui/AttachTab.h"
#include "tool/gui/FileEdit.h"
#include "tool/gui/RestoreTab.h"
#include "tool/gui/SessionJob.h"
#include "tool/gui/TFormDB.h"
#include "tool/gui/TFormStatus.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace kestrum::tool;
using kestrum::OdbcConnection;
using kestrum::testing::TdsReply;
using kestrum::testing::TdsRequest;
using kestrum::testing::TdsTestServer;
using kestrum::testing::TdsType;
using kestrum::tool::testing::ToolWindowFixture;

namespace {

// Generous: the machine may be busy.
constexpr int DeadlineMs = 60000;
// The window's event loop may pause this long at most while the session waits for the server.
constexpr qint64 LargestGapMs = 200;

// Records the largest pause of the event loop between two ticks of a 10 ms timer.
class GapMeter {
public:
    // Ticks are handled by the event loop of the thread that builds the meter, so a blocked loop
    // delivers its next tick late, and that lateness is what gets measured.
    GapMeter()
    {
        Timer_.setInterval(10);
        QObject::connect(&Timer_, &QTimer::timeout, [this] {
            // restart() returns the milliseconds since the previous tick and begins the next
            // interval in the same step. A free loop gives about 10; a loop blocked for 450 ms
            // gives about 450 on the first tick after it.
            Largest_ = std::max(Largest_, Clock_.restart());
        });
        // The clock must run before the first tick, because restart() on a QElapsedTimer that was
        // never started has no defined result.
        Clock_.start();
        Timer_.start();
    }
    // A pause still going on is not included until the tick that follows it, so let the event loop
    // run before reading this.
    qint64 Largest() const { return Largest_; }

private:
    QTimer Timer_;
    QElapsedTimer Clock_;
    qint64 Largest_ = 0;
};

// A one-row answer for RESTORE HEADERONLY. The size is in bytes: 3355443 is about 3.2 MB.
TdsReply Header()
{
    return TdsReply().Rows({{QStringLiteral("BackupName"), TdsType::NVarChar, 128},
                            {QStringLiteral("DatabaseName"), TdsType::NVarChar, 128},
                            {QStringLiteral("BackupSize"), TdsType::BigInt},
                            {QStringLiteral("BackupFinishDate"), TdsType::DateTime}},
                           {{QStringLiteral("tamsel backup"), QStringLiteral("tamsel"), 3355443,
                             QDateTime(QDate(2026, 12, 1), QTime(10, 30, 5))}});
}

// The answer for RESTORE FILELISTONLY: one data file (D) and one log (L), the smallest set a
// restore has to relocate. The paths are Windows ones on purpose of the script only; the test
// names its own target directory.
TdsReply FileList()
{
    return TdsReply().Rows({{QStringLiteral("LogicalName"), TdsType::NVarChar, 128},
                            {QStringLiteral("PhysicalName"), TdsType::NVarChar, 260},
                            {QStringLiteral("Type"), TdsType::Char, 1}},
                           {{QStringLiteral("tamsel"), QStringLiteral("C:\\Data\\tamsel.mdf"), QStringLiteral("D")},
                            {QStringLiteral("tamsel_log"), QStringLiteral("C:\\Data\\tamsel_log.LDF"), QStringLiteral("L")}});
}

}  // namespace

// QObject has to stay the first base, as moc requires. The connection, core, dialogs and temporary
// directory used below come from the fixture, which here is given the real OdbcConnection, so
// statements travel over a socket to Server_.
class FormDBSessionTest : public QObject, public ToolWindowFixture<OdbcConnection> {
    Q_OBJECT

    std::unique_ptr<TdsTestServer> Server_;
    // The window is handed a raw pointer to Status_, which would be destroyed first by member
    // order. That is why cleanup() resets the two explicitly, window first.
    std::unique_ptr<TFormDB> Form_;
    std::unique_ptr<TFormStatus> Status_;

    // Call it before Start(), and after Server_ exists, since the data source is the running
    // server's own address. LoginTimeout is in seconds.
    void WriteSettings(int LoginTimeout)
    {
        Write(QStringLiteral("settings.ini"), "[db]\r\nserver=" + Server_->DataSource().toUtf8()
                                                  + "\r\nuser_name=sa\r\npassword=S3cret\r\nlogin_timeout="
                                                  + QByteArray::number(LoginTimeout) + "\r\n");
    }
    // A failing QVERIFY in here returns from this helper only; the calling test is marked as
    // failed but goes on with its next line.
    void Start()
    {
        Form_ = MakeMainWindow();
        Status_ = std::make_unique<TFormStatus>();
        // Only the pointer is passed: Status_ keeps the ownership and has to outlive the window's
        // use of it.
        Form_->SetStatusForm(Status_.get());
        Form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form_.get()));
    }
    // Both conditions count: a connect may still be pending while the session runs no job, and a
    // test that went on then would race with it.
    bool Idle() const { return !Core_->Session().Busy() && !Core_->ConnectPending(); }
    // An attention is the TDS signal by which a client cancels a running statement. Counting them
    // at the server shows that a cancel really arrived there, rather than the client merely
    // ceasing to wait.
    int Attentions() const
    {
        int attentions = 0;
        for (const TdsRequest& request : Server_->Requests())
            attentions += request.Type == TdsRequest::Kind::Attention ? 1 : 0;
        return attentions;
    }
    // The common start for tests that need a live connection. The answer for the database list is
    // set before the window starts, so it is ready whenever the list is asked for. Its single row,
    // tamsel_ts, is the one the backup test selects.
    void ConnectAndFillTheList()
    {
        Server_->Answer(QStringLiteral("sysdatabases"),
                        TdsReply().Rows({{QStringLiteral("name"), TdsType::NVarChar, 128},
                                         {QStringLiteral("filename"), TdsType::NVarChar, 260}},
                                        {{QStringLiteral("tamsel_ts"), QStringLiteral("/data/tamsel_ts.mdf")}}));
        WriteSettings(10);
        Start();
        QTRY_COMPARE_WITH_TIMEOUT(Form_->LDBConnect->text(), QStringLiteral("Соединение установлено"), DeadlineMs);
        // The label alone does not prove that the session has finished its work; the tests post
        // their own jobs next and need it free.
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), DeadlineMs);
    }

private slots:
    // When initTestCase fails, Qt Test runs none of the test functions, so a machine without the
    // driver gives this one message instead of a series of timeouts.
    void initTestCase() { QVERIFY2(!kestrum::testing::FreeTdsDriverPath().isEmpty(), "tdsodbc is not installed"); }

    void init()
    {
        InitFixture();
        Server_ = std::make_unique<TdsTestServer>();
        // The fixture must have made the connection by now, and the driver has to be named before
        // the window opens it.
        Connection_->SetDriverName(kestrum::testing::FreeTdsDriverPath());
    }
    // The order matters. The window goes before the status form it points to; held logins are
    // released so that a job stuck in one can end; the session is idle before the fixture is taken
    // down; the server goes last because the connection may talk to it until then.
    void cleanup()
    {
        Form_.reset();
        Status_.reset();
        Server_->ReleaseLogins();
        QVERIFY(Core_->Session().WaitUntilIdle(DeadlineMs));
        CleanupFixture();
        Server_.reset();
    }

    void anOperationAfterAFailedAttemptKeepsTheWindowPainting()
    {
        // The first attempt finds no answer within its second and fails.
        Server_->HoldLogins();
        WriteSettings(1);
        Start();
        QTRY_COMPARE_WITH_TIMEOUT(Form_->LDBConnect->text(),
                                  QStringLiteral("Соединение не было установлено с сервером «") + Server_->DataSource()
                                      + QStringLiteral("»"),
                                  DeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), DeadlineMs);
        // Wait until the failed attempt's login is gone from the server. Otherwise
        // WaitForHeldLogins(1) below could be satisfied by that leftover instead of the
        // operation's own login.
        QTRY_COMPARE_WITH_TIMEOUT(Server_->HeldLogins(), 0, DeadlineMs);
        // The operation's own login then waits as long as the server holds it.
        Connection_->SetLoginTimeout(30);
        const QString backup = Dir_->filePath(QStringLiteral("t.bak"));
        Write(QStringLiteral("t.bak"), "backup");
        Form_->TabRestoreDB->BackupFileName->SetFileName(backup);

        // Started only now, so that pauses from building and showing the window do not count.
        GapMeter meter;
        QTest::mouseClick(Form_->TabRestoreDB->BTestRestoreDB, Qt::LeftButton);
        QVERIFY(Server_->WaitForHeldLogins(1));
        // The buttons that would start another job wait for this one.
        QVERIFY(!Form_->TabRestoreDB->BRestoreDB->isEnabled());
        // qWait keeps the event loop running, so the meter goes on ticking. The 1500 ms exceed the
        // first attempt's one-second limit: a login still bound by it would have ended, and the
        // count of 1 below would fail.
        QTest::qWait(1500);
        QCOMPARE(Server_->HeldLogins(), 1);
        QVERIFY2(meter.Largest() < LargestGapMs, qPrintable(QString::number(meter.Largest())));

        // Answered, the operation goes on and ends with its error (the scripted server knows no backup).
        Server_->ReleaseLogins();
        QTRY_VERIFY_WITH_TIMEOUT(!Dialogs_->Messages.empty(), DeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), DeadlineMs);
        QVERIFY(Form_->TabRestoreDB->BRestoreDB->isEnabled());
        // Measured again, because the release, the error message and the re-enabling of the
        // buttons also pass through the event loop.
        QVERIFY2(meter.Largest() < LargestGapMs, qPrintable(QString::number(meter.Largest())));
        qInfo("largest pause of the event loop: %lld ms", meter.Largest());
    }

    void theProgressWindowsCancelStopsTheCheckAndDropsTheScratchDatabase()
    {
        Server_->Answer(QStringLiteral("RESTORE HEADERONLY"), Header());
        Server_->Answer(QStringLiteral("RESTORE FILELISTONLY"), FileList());
        // DB_ID gives NULL for a name that no database has, so the scratch name is taken as free.
        Server_->Answer(QStringLiteral("select DB_ID("), TdsReply().Rows({{QStringLiteral("id"), TdsType::Int}}, {{QVariant()}}));
        // The check stays unfinished for 30 s unless it is cancelled, which leaves ample time to
        // press the button.
        Server_->Answer(QStringLiteral("DBCC CHECKDB"), TdsReply().Pause(30000).Done());
        ConnectAndFillTheList();
        Write(QStringLiteral("t.bak"), "backup");
        Form_->TabRestoreDB->BackupFileName->SetFileName(Dir_->filePath(QStringLiteral("t.bak")));
        Form_->TabRestoreDB->RestoreToDirectory->SetFileName(Dir_->filePath(QStringLiteral("scratch")));

        QTest::mouseClick(Form_->TabRestoreDB->BTestRestoreDB, Qt::LeftButton);
        // Cancel only after the statement has reached the server; an earlier click would test a
        // cancel between statements.
        QVERIFY(Server_->WaitForRequest(QStringLiteral("DBCC CHECKDB"), 30));
        QTRY_COMPARE_WITH_TIMEOUT(Status_->LTitle()->text(), CheckTitle, DeadlineMs);
        QVERIFY(Status_->isVisible());
        QVERIFY(!Form_->isEnabled());
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(Status_->BCancel(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!Dialogs_->Messages.empty(), DeadlineMs);
        // Long before the server's 30 s pause would have ended.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // The cancel and the fate of the scratch database are told in one message, not two.
        QCOMPARE(Dialogs_->Messages.size(), std::size_t{1});
        const QString text = Dialogs_->Messages[0].Text;
        QVERIFY2(text.contains(QStringLiteral(" не выполнена: Операция отменена пользователем.")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\" удалена.")), qPrintable(text));
        QVERIFY(Attentions() >= 1);
        // Exactly one drop, and of the scratch name: dropping any other database would fail here.
        const QStringList drops = Server_->Statements().filter(QStringLiteral("DROP DATABASE"));
        QCOMPARE(drops.size(), 1);
        QVERIFY(drops[0].contains(QStringLiteral("_proverka_")));
        QVERIFY(!Status_->isVisible());
        QVERIFY(Form_->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), DeadlineMs);
    }

    void aJobReadsTheSettingsAsTheyWereWhenItWasPosted()
    {
        ConnectAndFillTheList();
        const QString posted = Core_->Settings()._ApprNamePathName;
        // Written by the test's thread and read by the job's, hence atomic. The plain QString
        // needs no lock, as it is read only after the session has become idle.
        std::atomic<bool> changed{false};
        QString seen;
        // The lambda captures locals by reference, so the test must not end before the job does.
        // The job holds back its read until the settings have changed; a context that referred to
        // the live settings would then show /elsewhere/tamsel.exe.
        PostJob(*Core_, *Dialogs_, Form_.get(), [&](const OperationContext& Context) {
            QElapsedTimer waited;
            waited.start();
            // The time limit keeps a failed test from blocking the session's thread for good.
            while (!changed && waited.elapsed() < DeadlineMs)
                QThread::msleep(5);
            seen = Context.Settings._ApprNamePathName;
        });
        ToolSettings settings = Core_->Settings();
        settings._ApprNamePathName = QStringLiteral("/elsewhere/tamsel.exe");
        Core_->SetSettings(settings);
        changed = true;
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), DeadlineMs);
        QCOMPARE(seen, posted);
    }

    void closingTheWindowDuringABackupEndsItAndPutsTheOldFileBack()
    {
        Server_->Answer(QStringLiteral("sp_spaceused"),
                        TdsReply().Rows({{QStringLiteral("database_name"), TdsType::NVarChar, 128},
                                         {QStringLiteral("database_size"), TdsType::VarChar, 18}},
                                        {{QStringLiteral("tamsel_ts"), QStringLiteral("2.00 MB")}}));
        // The backup cannot finish by itself within the 10 s allowed below, so an early end can
        // come only from the close.
        Server_->Answer(QStringLiteral("BACKUP DATABASE"), TdsReply().Pause(30000).Done());
        ConnectAndFillTheList();
        const QString backup = Dir_->filePath(QStringLiteral("old.bak"));
        Write(QStringLiteral("old.bak"), "the last good backup");
        // The backup button works on the current row, here tamsel_ts.
        Form_->TabAttachDB->ListDB->setCurrentCell(0, 0);
        // The file dialog will return the existing file, so the backup has an old file to protect.
        Dialogs_->SetNextFile(backup);

        QTest::mouseClick(Form_->TabAttachDB->BBackupDB, Qt::LeftButton);
        QVERIFY(Server_->WaitForRequest(QStringLiteral("BACKUP DATABASE"), 30));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(Form_->close());
        QTRY_VERIFY_WITH_TIMEOUT(!Core_->Session().Busy(), DeadlineMs);
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(Attentions() >= 1);
        // The old backup is whole under its name, and nothing is left aside.
        QFile old(backup);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the last good backup"));
        // The pattern covers the names under which a file could be left aside in the same folder;
        // an empty list means that none remained.
        QCOMPARE(QDir(Dir_->path()).entryList({QStringLiteral("*.kst*")}, QDir::Files), QStringList());
        // The job's end is told as a cancel, never as a backup made.
        for (const MessageRequest& message : Dialogs_->Messages)
            QVERIFY2(!message.Text.contains(QStringLiteral("успешно")), qPrintable(message.Text));
    }
};

QTEST_MAIN(FormDBSessionTest)
#include "FormDBSessionTest.moc"
