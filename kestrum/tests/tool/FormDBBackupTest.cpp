// The main window's backup and restore handlers, headless, against a recording connection and
// recording dialogs; the operations themselves are tested through FreeTDS.
#include "tool/core/AttachOperations.h"
#include "tool/gui/AttachTab.h"
#include "tool/gui/FileEdit.h"
#include "tests/sqlserver/RecordingConnection.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tool/core/RestoreOperations.h"
#include "tool/gui/RestoreTab.h"
#include "tool/gui/TFormDB.h"
#include "tool/core/ToolCore.h"
#include "tests/tool/support/ToolWindowFixture.h"

#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kestrum::tool;
using kestrum::testing::RecordingConnection;
using kestrum::testing::Table;
using kestrum::tool::testing::ToolWindowFixture;

// Every test scripts the connection and the dialogs first, drives the window's controls, then
// reads what both recorded. The fixture owns connection, dialogs and directory; only the window is
// held here, so a test can destroy it and build another over the same fixture.
class FormDBBackupTest : public QObject, public ToolWindowFixture<RecordingConnection> {
    Q_OBJECT

    std::unique_ptr<TFormDB> Form_;

    // Builds the window and waits out its start-up work on the session. An answer that start-up
    // reads, such as the last backup, must be scripted before this call.
    void Start()
    {
        Form_ = MakeMainWindow();
        WaitForSession();
    }

private slots:
    // Qt Test runs this before each test. The single attached database, Tamsel, is what later
    // tests select as row 0 of the list and collide with when restoring.
    void init()
    {
        InitFixture();
        Connection_->AnswerQuery(AttachedDatabasesQuery(),
                                 Table{{QStringLiteral("name"), QStringLiteral("filename")},
                                       {{QStringLiteral("Tamsel"), QStringLiteral("/d/t.mdf")}}});
    }
    void cleanup()
    {
        // The window goes first, while the fixture objects it works with still exist.
        Form_.reset();
        CleanupFixture();
    }

    // With C++ escapes resolved, the scripted path has runs of 4, 2 and 3 backslashes and two
    // trailing spaces. Start-up trims the spaces but keeps the runs; when Timer1 fires, each run
    // becomes a single backslash, giving \srv\Backup\tamsel.bak.
    void lastBackupIsProposedAndItsBackslashesCollapseLater()
    {
        Connection_->AnswerQuery(LastBackupQuery(QStringLiteral("tamsel_ts")),
                                 Table{{QStringLiteral("physical_device_name")},
                                       {{QStringLiteral("\\\\\\\\srv\\\\Backup\\\\\\tamsel.bak  ")}}});
        Start();
        QCOMPARE(Form_->TabRestoreDB->BackupFileName->FileName(), QStringLiteral("\\\\\\\\srv\\\\Backup\\\\\\tamsel.bak"));
        QVERIFY(Form_->Timer1->isActive());
        // Retries while running the event loop, without which the timer could not fire. The timer
        // must then have stopped itself.
        QTRY_COMPARE(Form_->TabRestoreDB->BackupFileName->FileName(), QStringLiteral("\\srv\\Backup\\tamsel.bak"));
        QVERIFY(!Form_->Timer1->isActive());
    }

    void backupButtonProposesTheNameAndCancelsQuietly()
    {
        Start();
        Form_->TabAttachDB->RefreshListDB();
        WaitForSession();
        // The backup acts on the current row, so the refresh has to finish before row 0 is
        // selected.
        Form_->TabAttachDB->ListDB->setCurrentCell(0, 0);
        Form_->TabAttachDB->BBackupDB->click();
        WaitForSession();
        // No file was set for the dialog, so it counts as cancelled: the request is still
        // recorded, but neither a message nor a BACKUP statement may follow.
        QCOMPARE(Dialogs_->FileRequests.size(), std::size_t{1});
        const FileRequest& request = Dialogs_->FileRequests[0];
        QCOMPARE(request.Title, QStringLiteral("Укажите имя файла для резервной копии"));
        QCOMPARE(request.Filter, QStringLiteral("Файл резервной копии|*.bak|Все файлы|*.*"));
        QCOMPARE(request.DefaultExt, QStringLiteral("bak"));
        // Only the end of the path is compared, leaving the proposed folder open. The date is day,
        // month and year, two digits each.
        QVERIFY(request.InitialFile.endsWith(QStringLiteral("Tamsel_") + QDate::currentDate().toString(QStringLiteral("ddMMyy"))
                                             + QStringLiteral(".bak")));
        QVERIFY(Dialogs_->Messages.empty());
        QVERIFY(!Connection_->Log.join(QLatin1Char('\n')).contains(QStringLiteral("BACKUP")));
    }

    void verifyBoxMirrorsTheSetting()
    {
        Start();
        QCOMPARE(Form_->TabAttachDB->isVerifyBackup->text(), QStringLiteral("Проверить копию"));
        QVERIFY(!Form_->TabAttachDB->isVerifyBackup->isChecked());
        // The box takes its state from settings.ini when a window is built, so the old window is
        // dropped and a second one started after the file is written and closed.
        Form_.reset();
        QFile settings(Dir_->filePath(QStringLiteral("settings.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[backup]\r\nverify=1\r\n");
        settings.close();
        Start();
        QVERIFY(Form_->TabAttachDB->isVerifyBackup->isChecked());
        QVERIFY(Form_->TabAttachDB->isVerifyBackup->isEnabled());
    }

    void testRestoreButtonRestoresChecksAndDrops()
    {
        Start();
        const QString file = Dir_->filePath(QStringLiteral("t.bak"));
        // An empty file is enough: the statements naming it reach only the recording connection,
        // and no server reads it.
        QFile backup(file);
        QVERIFY(backup.open(QIODevice::WriteOnly));
        backup.close();
        Form_->TabRestoreDB->BackupFileName->SetFileName(file);
        Form_->TabRestoreDB->RestoreToDirectory->SetFileName(Dir_->filePath(QStringLiteral("scratch")));
        QCOMPARE(Form_->TabRestoreDB->BTestRestoreDB->text(), QStringLiteral("Проверить восстановление"));
        Form_->TabRestoreDB->BTestRestoreDB->click();
        WaitForSession();

        const QString log = Connection_->Log.join(QLatin1Char('\n'));
        // Only the start of the scratch database's name is matched, as the rest is generated. It
        // differs from the attached Tamsel, so the final drop cannot hit that one.
        const qsizetype restore = log.indexOf(QStringLiteral("RESTORE DATABASE [tamsel_ts_proverka_"));
        const qsizetype check = log.indexOf(QStringLiteral("DBCC CHECKDB ([tamsel_ts_proverka_"));
        const qsizetype drop = log.indexOf(QStringLiteral("DROP DATABASE [tamsel_ts_proverka_"));
        // indexOf gives -1 for a missing statement, so requiring restore >= 0 and rising positions
        // proves both that all three were sent and that they ran in order.
        QVERIFY2(restore >= 0 && check > restore && drop > check, qPrintable(log));
        // Nothing was restored over a database of the user's.
        QVERIFY(!log.contains(QStringLiteral("REPLACE")));
        QCOMPARE(Dialogs_->Messages.size(), std::size_t{1});
        QVERIFY(Dialogs_->Messages[0].Text.startsWith(QStringLiteral("Проверка восстановления из файла \"") + file
                                                      + QStringLiteral("\" прошла успешно.")));
        QVERIFY(Form_->isEnabled());
    }

    void checkedVerifyBoxVerifiesTheBackup()
    {
        Connection_->AnswerQuery(QStringLiteral("exec sp_spaceused"),
                                 Table{{QStringLiteral("database_size")}, {{QStringLiteral("1.00 MB")}}});
        Start();
        Form_->TabAttachDB->RefreshListDB();
        WaitForSession();
        Form_->TabAttachDB->ListDB->setCurrentCell(0, 0);
        const QString file = Dir_->filePath(QStringLiteral("t.bak"));
        // Both states run in one window. The log is cleared on each pass so that the second sees
        // only its own statements: unchecked, the backup has neither CHECKSUM nor a VERIFYONLY;
        // checked, it has both.
        for (const bool verify : {false, true}) {
            Connection_->Log.clear();
            Form_->TabAttachDB->isVerifyBackup->setChecked(verify);
            // Set before each click, since a dialog without a file cancels the backup.
            Dialogs_->SetNextFile(file);
            Form_->TabAttachDB->BBackupDB->click();
            WaitForSession();
            const QString log = Connection_->Log.join(QLatin1Char('\n'));
            QVERIFY2(log.contains(QStringLiteral("BACKUP DATABASE")), qPrintable(log));
            QCOMPARE(log.contains(QStringLiteral("NOFORMAT , CHECKSUM")), verify);
            QCOMPARE(log.contains(QStringLiteral("RESTORE VERIFYONLY FROM DISK = N'") + file + QStringLiteral("' WITH CHECKSUM")), verify);
        }
    }

    void restoreOverAnAttachedNameIsRefusedWithoutReplace()
    {
        Start();
        Form_->TabAttachDB->RefreshListDB();
        WaitForSession();
        // Differs from the attached Tamsel in case and by two trailing spaces, yet must count as
        // the same name. The question quotes it as typed, the refusal without the spaces.
        Form_->TabRestoreDB->RestoreDBName->setText(QStringLiteral("TAMSEL  "));
        Form_->TabRestoreDB->BackupFileName->SetFileName(QStringLiteral("/b/t.bak"));
        Form_->TabRestoreDB->RestoreToDirectory->SetFileName(QStringLiteral("/data"));
        // Yes gets past the question, so the refusal that follows comes from the name check and
        // not from the user.
        Dialogs_->SetNextAnswer(MessageResult::Yes);
        Form_->TabRestoreDB->BRestoreDB->click();
        WaitForSession();
        QCOMPARE(Dialogs_->Texts(),
                 (QStringList{QStringLiteral("Вы хотите восстановить базу данных \"TAMSEL  \"\r\n"
                                             "из файла резервной копии \"/b/t.bak\"\r\n"
                                             "и поместить ее в папку \"/data\"?\r\n"),
                              QStringLiteral("База данных \"TAMSEL\" существует.\r\nДля ее замены поставьте галочку заменить\r\n")}));
        QCOMPARE(Dialogs_->Messages[0].Caption, QStringLiteral("Внимание"));
        QCOMPARE(Dialogs_->Messages[0].Buttons, MessageButtons::YesNo);
        QVERIFY(!Connection_->Log.join(QLatin1Char('\n')).contains(QStringLiteral("RESTORE")));

        // Answering No asks nothing more.
        Dialogs_->Messages.clear();
        // No answer is set this time, so the earlier Yes no longer applies. One message means just
        // the question; a Yes would have added the refusal as a second.
        Form_->TabRestoreDB->BRestoreDB->click();
        WaitForSession();
        QCOMPARE(Dialogs_->Messages.size(), std::size_t{1});
    }
};

// Supplies main with a QApplication, which the widgets need, and runs the private slots. The moc
// include below is required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(FormDBBackupTest)
#include "FormDBBackupTest.moc"
