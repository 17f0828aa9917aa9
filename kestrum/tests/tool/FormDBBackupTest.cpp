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

class FormDBBackupTest : public QObject, public ToolWindowFixture<RecordingConnection> {
    Q_OBJECT

    std::unique_ptr<TFormDB> _Form;

    void Start() { _Form = MakeMainWindow(); }

private slots:
    void init()
    {
        InitFixture();
        _Connection->AnswerQuery(AttachedDatabasesQuery(),
                                 Table{{QStringLiteral("name"), QStringLiteral("filename")},
                                       {{QStringLiteral("Tamsel"), QStringLiteral("/d/t.mdf")}}});
    }
    void cleanup()
    {
        _Form.reset();
        CleanupFixture();
    }

    void lastBackupIsProposedAndItsBackslashesCollapseLater()
    {
        _Connection->AnswerQuery(LastBackupQuery(QStringLiteral("tamsel_ts")),
                                 Table{{QStringLiteral("physical_device_name")},
                                       {{QStringLiteral("\\\\\\\\srv\\\\Backup\\\\\\tamsel.bak  ")}}});
        Start();
        QCOMPARE(_Form->TabRestoreDB->BackupFileName->FileName(), QStringLiteral("\\\\\\\\srv\\\\Backup\\\\\\tamsel.bak"));
        QVERIFY(_Form->Timer1->isActive());
        QTRY_COMPARE(_Form->TabRestoreDB->BackupFileName->FileName(), QStringLiteral("\\srv\\Backup\\tamsel.bak"));
        QVERIFY(!_Form->Timer1->isActive());
    }

    void backupButtonProposesTheNameAndCancelsQuietly()
    {
        Start();
        _Form->TabAttachDB->RefreshListDB();
        _Form->TabAttachDB->ListDB->setCurrentCell(0, 0);
        _Form->TabAttachDB->BBackupDB->click();
        QCOMPARE(_Dialogs->FileRequests.size(), std::size_t{1});
        const FileRequest& request = _Dialogs->FileRequests[0];
        QCOMPARE(request.Title, QStringLiteral("Укажите имя файла для резервной копии"));
        QCOMPARE(request.Filter, QStringLiteral("Файл резервной копии|*.bak|Все файлы|*.*"));
        QCOMPARE(request.DefaultExt, QStringLiteral("bak"));
        QVERIFY(request.InitialFile.endsWith(QStringLiteral("Tamsel_") + QDate::currentDate().toString(QStringLiteral("ddMMyy"))
                                             + QStringLiteral(".bak")));
        QVERIFY(_Dialogs->Messages.empty());
        QVERIFY(!_Connection->Log.join(QLatin1Char('\n')).contains(QStringLiteral("BACKUP")));
    }

    void verifyBoxMirrorsTheSetting()
    {
        Start();
        QCOMPARE(_Form->TabAttachDB->isVerifyBackup->text(), QStringLiteral("Проверить копию"));
        QVERIFY(!_Form->TabAttachDB->isVerifyBackup->isChecked());
        _Form.reset();
        QFile settings(_Dir->filePath(QStringLiteral("settings.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[backup]\r\nverify=1\r\n");
        settings.close();
        Start();
        QVERIFY(_Form->TabAttachDB->isVerifyBackup->isChecked());
        QVERIFY(_Form->TabAttachDB->isVerifyBackup->isEnabled());
    }

    void testRestoreButtonRestoresChecksAndDrops()
    {
        Start();
        const QString file = _Dir->filePath(QStringLiteral("t.bak"));
        QFile backup(file);
        QVERIFY(backup.open(QIODevice::WriteOnly));
        backup.close();
        _Form->TabRestoreDB->BackupFileName->SetFileName(file);
        _Form->TabRestoreDB->RestoreToDirectory->SetFileName(_Dir->filePath(QStringLiteral("scratch")));
        QCOMPARE(_Form->TabRestoreDB->BTestRestoreDB->text(), QStringLiteral("Проверить восстановление"));
        _Form->TabRestoreDB->BTestRestoreDB->click();

        const QString log = _Connection->Log.join(QLatin1Char('\n'));
        const qsizetype restore = log.indexOf(QStringLiteral("RESTORE DATABASE [tamsel_ts_proverka_"));
        const qsizetype check = log.indexOf(QStringLiteral("DBCC CHECKDB ([tamsel_ts_proverka_"));
        const qsizetype drop = log.indexOf(QStringLiteral("DROP DATABASE [tamsel_ts_proverka_"));
        QVERIFY2(restore >= 0 && check > restore && drop > check, qPrintable(log));
        // Nothing was restored over a database of the user's.
        QVERIFY(!log.contains(QStringLiteral("REPLACE")));
        QCOMPARE(_Dialogs->Messages.size(), std::size_t{1});
        QVERIFY(_Dialogs->Messages[0].Text.startsWith(QStringLiteral("Проверка восстановления из файла \"") + file
                                                      + QStringLiteral("\" прошла успешно.")));
        QVERIFY(_Form->isEnabled());
    }

    void checkedVerifyBoxVerifiesTheBackup()
    {
        _Connection->AnswerQuery(QStringLiteral("exec sp_spaceused"),
                                 Table{{QStringLiteral("database_size")}, {{QStringLiteral("1.00 MB")}}});
        Start();
        _Form->TabAttachDB->RefreshListDB();
        _Form->TabAttachDB->ListDB->setCurrentCell(0, 0);
        const QString file = _Dir->filePath(QStringLiteral("t.bak"));
        for (const bool verify : {false, true}) {
            _Connection->Log.clear();
            _Form->TabAttachDB->isVerifyBackup->setChecked(verify);
            _Dialogs->SetNextFile(file);
            _Form->TabAttachDB->BBackupDB->click();
            const QString log = _Connection->Log.join(QLatin1Char('\n'));
            QVERIFY2(log.contains(QStringLiteral("BACKUP DATABASE")), qPrintable(log));
            QCOMPARE(log.contains(QStringLiteral("NOFORMAT , CHECKSUM")), verify);
            QCOMPARE(log.contains(QStringLiteral("RESTORE VERIFYONLY FROM DISK = N'") + file + QStringLiteral("' WITH CHECKSUM")), verify);
        }
    }

    void restoreOverAnAttachedNameIsRefusedWithoutReplace()
    {
        Start();
        _Form->TabAttachDB->RefreshListDB();
        _Form->TabRestoreDB->RestoreDBName->setText(QStringLiteral("TAMSEL  "));
        _Form->TabRestoreDB->BackupFileName->SetFileName(QStringLiteral("/b/t.bak"));
        _Form->TabRestoreDB->RestoreToDirectory->SetFileName(QStringLiteral("/data"));
        _Dialogs->SetNextAnswer(MessageResult::Yes);
        _Form->TabRestoreDB->BRestoreDB->click();
        QCOMPARE(_Dialogs->Texts(),
                 (QStringList{QStringLiteral("Вы хотите восстановить базу данных \"TAMSEL  \"\r\n"
                                             "из файла резервной копии \"/b/t.bak\"\r\n"
                                             "и поместить ее в папку \"/data\"?\r\n"),
                              QStringLiteral("База данных \"TAMSEL\" существует.\r\nДля ее замены поставьте галочку заменить\r\n")}));
        QCOMPARE(_Dialogs->Messages[0].Caption, QStringLiteral("Внимание"));
        QCOMPARE(_Dialogs->Messages[0].Buttons, MessageButtons::YesNo);
        QVERIFY(!_Connection->Log.join(QLatin1Char('\n')).contains(QStringLiteral("RESTORE")));

        // Answering No asks nothing more.
        _Dialogs->Messages.clear();
        _Form->TabRestoreDB->BRestoreDB->click();
        QCOMPARE(_Dialogs->Messages.size(), std::size_t{1});
    }
};

QTEST_MAIN(FormDBBackupTest)
#include "FormDBBackupTest.moc"
