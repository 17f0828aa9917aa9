// The backup history, headless: the rows read through the real FreeTDS ODBC driver from the
// scripted TDS server answering as SQL Server's msdb does, the window that shows them, and the
// choice that fills the restore tab's file field.

#include "tool/core/BackupHistory.h"
#include "tests/tool/support/BackupHeaders.h"
#include "tool/gui/FileEdit.h"
#include "sqlserver/odbc/OdbcConnection.h"
#include "tests/sqlserver/support/OdbcDrivers.h"
#include "tests/sqlserver/RecordingConnection.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tool/gui/RestoreTab.h"
#include "tool/gui/TFormBackupHistory.h"
#include "tool/gui/TFormDB.h"
#include "tests/sqlserver/support/TdsTestServer.h"
#include "tool/core/ToolCore.h"

#include <QDateTime>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <memory>
#include <thread>

using namespace kestrum::tool;
using kestrum::OdbcConnection;
using kestrum::testing::RecordingConnection;
using kestrum::testing::Table;
using kestrum::testing::TdsColumn;
using kestrum::testing::TdsReply;
using kestrum::testing::TdsTestServer;
using kestrum::testing::TdsType;
using kestrum::testing::UseFreeTds;
using kestrum::tool::testing::BackupSetsReply;
using kestrum::tool::testing::EveningGuid;
using kestrum::tool::testing::HeaderSet;
using kestrum::tool::testing::MorningGuid;
using kestrum::tool::testing::RecordingDialogs;

namespace {

// What msdb answers for three backups, newest first; the second file is given twice.
TdsReply HistoryRows()
{
    // The columns need types as msdb has them, because the driver converts each value by its type,
    // dates and GUIDs among them.
    const std::vector<TdsColumn> columns{{QStringLiteral("backup_finish_date"), TdsType::DateTime},
                                         {QStringLiteral("type"), TdsType::Char, 1},
                                         {QStringLiteral("backup_size"), TdsType::BigInt},
                                         {QStringLiteral("physical_device_name"), TdsType::NVarChar, 260},
                                         {QStringLiteral("description"), TdsType::NVarChar, 255},
                                         {QStringLiteral("has_backup_checksums"), TdsType::Int},
                                         {QStringLiteral("position"), TdsType::Int},
                                         {QStringLiteral("backup_set_uuid"), TdsType::Guid}};
    return TdsReply().Rows(columns,
                           {{QDateTime(QDate(2026, 12, 14), QTime(22, 0, 1)), QStringLiteral("D"), 13107200,
                             QStringLiteral("D:\\Backup\\tamsel_141226.bak"), QStringLiteral("<b>REMOVABLE</b>"), 1, 1,
                             QStringLiteral("11111111-2222-4333-8444-555555555555")},
                            {QDateTime(QDate(2026, 12, 13), QTime(22, 0, 2)), QStringLiteral("I"), 1048576,
                             QStringLiteral("D:\\Backup\\it's.bak"), QVariant(), 0, 2, QStringLiteral("22222222-2222-4333-8444-555555555555")},
                            {QDateTime(QDate(2026, 12, 12), QTime(22, 0, 3)), QStringLiteral("L"), QVariant(),
                             QStringLiteral("D:\\Backup\\it's.bak"), QString(), 0, 1, QStringLiteral("33333333-2222-4333-8444-555555555555")}});
}

// Two backups of one day to the day's file, the evening's written WITH INIT over the morning's:
// both rows of the history name the file, which holds only the evening's set.
TdsReply OneDayRows()
{
    const std::vector<TdsColumn> columns{{QStringLiteral("backup_finish_date"), TdsType::DateTime},
                                         {QStringLiteral("type"), TdsType::Char, 1},
                                         {QStringLiteral("backup_size"), TdsType::BigInt},
                                         {QStringLiteral("physical_device_name"), TdsType::NVarChar, 260},
                                         {QStringLiteral("description"), TdsType::NVarChar, 255},
                                         {QStringLiteral("has_backup_checksums"), TdsType::Int},
                                         {QStringLiteral("position"), TdsType::Int},
                                         {QStringLiteral("backup_set_uuid"), TdsType::Guid}};
    // Both rows claim position 1 in the same path, so path and position cannot tell them apart.
    // The set GUID is the only thing that shows which backup is still in the file.
    return TdsReply().Rows(columns, {{QDateTime(QDate(2026, 12, 15), QTime(22, 0, 4)), QStringLiteral("D"), 1048576,
                                      QStringLiteral("D:\\Backup\\tamsel_151226.bak"), QString(), 0, 1, EveningGuid},
                                     {QDateTime(QDate(2026, 12, 15), QTime(9, 0, 4)), QStringLiteral("D"), 1048576,
                                      QStringLiteral("D:\\Backup\\tamsel_151226.bak"), QString(), 0, 1, MorningGuid}});
}

// A tooltip as QToolTip shows it: rich text whenever it looks like markup.
QString ShownToolTip(const QString& Tip)
{
    // Follows Qt's own rule: mightBeRichText decides between HTML and plain text. Comparing the
    // result with the server's text shows whether the user would see it literally, whichever form
    // the tooltip was given.
    QTextDocument document;
    if (Qt::mightBeRichText(Tip))
        document.setHtml(Tip);
    else
        document.setPlainText(Tip);
    return document.toPlainText();
}

// The single row of xp_fileexist. The first column varies; the other two always say "not a folder"
// and "the parent folder exists".
TdsReply FileExists(int Exists)
{
    return TdsReply().Rows({{QStringLiteral("File Exists"), TdsType::Int},
                            {QStringLiteral("File is a Directory"), TdsType::Int},
                            {QStringLiteral("Parent Directory Exists"), TdsType::Int}},
                           {{Exists, 0, 1}});
}

}  // namespace

// Runs each slot against its own scripted server. Slots that test the window or the restore tab
// with recorded answers use a RecordingConnection of their own instead of Connection_.
class BackupHistoryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TdsTestServer> Server_;
    // Declared after the server and so destroyed before it, the same order cleanup uses.
    std::unique_ptr<OdbcConnection> Connection_;

private slots:
    // Qt Test calls this before each test slot, so scripted answers and recorded statements do not
    // pass from one test to the next.
    void init()
    {
        Server_ = std::make_unique<TdsTestServer>();
        Connection_ = std::make_unique<OdbcConnection>();
        // The server has to exist first, because the connection is pointed at its data source. A
        // machine without the driver fails here with a hint instead of failing later in a query.
        if (!UseFreeTds(*Connection_, Server_->DataSource(), QStringLiteral("S3cret")))
            QFAIL("tdsodbc is not installed (scripts/install-deps.sh)");
        Connection_->Open();
        // The default history. A slot that needs another one scripts it again, and the later
        // answer takes precedence.
        Server_->Answer(QStringLiteral("msdb.dbo.backupset"), HistoryRows());
    }
    void cleanup()
    {
        // The client closes before the server it talks to goes away.
        Connection_.reset();
        Server_.reset();
    }

    void rowsComeFromTheServersHistoryWithTheFileStates()
    {
        // The first file is there, the second is not.
        Server_->Answer(QStringLiteral("xp_fileexist"), FileExists(0));
        // The limit of one use makes this answer serve the first question; after that the
        // unlimited answer above applies. The first file therefore exists and the next one is
        // missing.
        Server_->Answer(QStringLiteral("xp_fileexist"), FileExists(1), 1);
        // A name that would end the literal and start a new statement if it were inserted as it
        // is. In the expected query its apostrophe is doubled and the bracket left alone, since it
        // stands in a string and not in a quoted name.
        const QString name = QStringLiteral("x';drop table t--]");
        const std::vector<BackupHistoryRow> rows = ReadBackupHistory(*Connection_, name);

        // value(0) gives an empty string when no statement was recorded, so the comparison fails
        // cleanly instead of reading outside the list.
        QCOMPARE(Server_->Statements().filter(QStringLiteral("msdb")).value(0), BackupHistoryQuery(name));
        QVERIFY(BackupHistoryQuery(name).endsWith(
            QStringLiteral("where bs.database_name=N'x'';drop table t--]' order by bs.backup_finish_date desc, bs.backup_set_id desc")));
        QCOMPARE(rows.size(), std::size_t{3});
        // The beginning alone is compared, because the driver may add fractions of a second.
        QVERIFY2(rows[0].FinishDate.startsWith(QStringLiteral("2026-12-14 22:00:01")), qPrintable(rows[0].FinishDate));
        QCOMPARE(rows[0].Type, QStringLiteral("Полная"));
        QCOMPARE(rows[1].Type, QStringLiteral("Разностная"));
        QCOMPARE(rows[2].Type, QStringLiteral("Журнал"));
        QCOMPARE(rows[0].Size, qint64{13107200});
        // A NULL size becomes -1, which keeps "unknown" apart from a size of 0.
        QCOMPARE(rows[2].Size, qint64{-1});
        QCOMPARE(rows[0].Checksum, true);
        QCOMPARE(rows[1].Checksum, false);
        QCOMPARE(rows[0].OnServer, FileState::Exists);
        QCOMPARE(rows[1].OnServer, FileState::Missing);
        // The third row names the same file as the second and takes over its state.
        QCOMPARE(rows[2].OnServer, FileState::Missing);
        // Each file asked about once, the path as a parameter, never inside the text.
        std::vector<QString> asked;
        // The path is looked for in the parameters, where it stays literal: the apostrophe of
        // it's.bak is not doubled there.
        for (const auto& request : Server_->Requests()) {
            if (request.Statement().contains(QStringLiteral("xp_fileexist"))) {
                QVERIFY(!request.Statement().contains(QStringLiteral("Backup")));
                asked.push_back(request.Parameters.back().Value.toString());
            }
        }
        // Three rows but two questions, in the order of the rows.
        QCOMPARE(asked, (std::vector<QString>{QStringLiteral("D:\\Backup\\tamsel_141226.bak"), QStringLiteral("D:\\Backup\\it's.bak")}));
    }

    void withoutThePermissionTheStateIsUnknownAndAskedOnce()
    {
        // The error is unlimited, so a second question would be answered too and counted below.
        Server_->Answer(QStringLiteral("xp_fileexist"),
                        TdsReply().Error({229, 1, 14, QStringLiteral("The EXECUTE permission was denied on the object 'xp_fileexist'.")}));
        const std::vector<BackupHistoryRow> rows = ReadBackupHistory(*Connection_, QStringLiteral("tamsel"));
        QCOMPARE(rows.size(), std::size_t{3});
        // A refusal does not make the files Missing, and the rows themselves are still returned.
        for (const BackupHistoryRow& row : rows)
            QCOMPARE(row.OnServer, FileState::Unknown);
        // The history names two different files, yet one question is sent: after the first refusal
        // the others are not tried.
        QCOMPARE(Server_->Statements().filter(QStringLiteral("xp_fileexist")).size(), 1);
    }

    void aCancelStopsTheQueryUnderWay()
    {
        // The server holds the answer back for 20 seconds, far longer than the test needs, so the
        // query is certain to be under way when the cancel comes.
        Server_->Answer(QStringLiteral("msdb.dbo.backupset"), TdsReply().Pause(20000).Rows({{QStringLiteral("type")}}, {}));
        HistoryCanceller canceller;
        bool raised = false;
        // Reading blocks until the server answers, so it runs in a thread while the test cancels
        // from outside. The exception is caught inside, because one leaving a thread function
        // would end the whole program.
        std::thread reader([&] {
            try {
                ReadBackupHistory(*Connection_, QStringLiteral("tamsel"), &canceller);
            } catch (const std::exception&) {
                raised = true;
            }
        });
        // Without this wait the cancel could come before the query is sent, and the test would
        // check the other case, the one at its end.
        QVERIFY(Server_->WaitForRequest(QStringLiteral("msdb.dbo.backupset")));
        canceller.Cancel();
        // raised is an ordinary bool written by the thread; reading it after join is what makes
        // the value visible here.
        reader.join();
        QVERIFY(raised);
        QVERIFY(canceller.Cancelled());
        // The cancel ends the whole reading, not just the first query: no file is asked about
        // afterwards.
        QVERIFY(Server_->Statements().filter(QStringLiteral("xp_fileexist")).isEmpty());
        // Cancelled before it began: nothing is asked at all.
        const qsizetype before = Server_->Statements().size();
        // The canceller stays cancelled after use, so passing it again is refused at the start. A
        // new reading needs a new canceller.
        QVERIFY_THROWS_EXCEPTION(std::exception, ReadBackupHistory(*Connection_, QStringLiteral("tamsel"), &canceller));
        QCOMPARE(Server_->Statements().size(), before);
    }

    void theWindowShowsTheRowsAsPlainTextAndGivesTheChosenFile()
    {
        Server_->Answer(QStringLiteral("xp_fileexist"), FileExists(1));
        // The database name looks like markup too, and reaches the window as given.
        TFormBackupHistory window(QStringLiteral("<i>tamsel</i>"), ReadBackupHistory(*Connection_, QStringLiteral("tamsel")));
        QTableWidget* grid = window.Grid;
        QCOMPARE(grid->rowCount(), 3);
        QVERIFY(grid->item(0, TFormBackupHistory::DateColumn)->text().startsWith(QStringLiteral("2026-12-14")));
        QCOMPARE(grid->item(0, TFormBackupHistory::TypeColumn)->text(), QStringLiteral("Полная"));
        // 13107200 / 1048576 = 12.5.
        QCOMPARE(grid->item(0, TFormBackupHistory::SizeColumn)->text(), QStringLiteral("12.5 МБ"));
        QCOMPARE(grid->item(0, TFormBackupHistory::FileColumn)->text(), QStringLiteral("D:\\Backup\\tamsel_141226.bak"));
        // The server's texts stay text: no markup is interpreted.
        QCOMPARE(grid->item(0, TFormBackupHistory::DescriptionColumn)->text(), QStringLiteral("<b>REMOVABLE</b>"));
        QCOMPARE(grid->item(0, TFormBackupHistory::ChecksumColumn)->text(), QStringLiteral("да"));
        QCOMPARE(grid->item(1, TFormBackupHistory::ChecksumColumn)->text(), QStringLiteral("нет"));
        QCOMPARE(grid->item(0, TFormBackupHistory::OnServerColumn)->text(), QStringLiteral("есть"));
        // The size of -1 is shown as an empty cell, not as a number.
        QCOMPARE(grid->item(2, TFormBackupHistory::SizeColumn)->text(), QString());

        // The newest is proposed; another row is chosen with the button.
        QCOMPARE(window.ChosenFile(), QStringLiteral("D:\\Backup\\tamsel_141226.bak"));
        // Selects the second row in place of the proposed one; the button then accepts whatever is
        // selected.
        grid->selectRow(1);
        window.show();
        // The click below is made on a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.BChoose->click();
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(window.ChosenFile(), QStringLiteral("D:\\Backup\\it's.bak"));

        // Cancel gives nothing back.
        TFormBackupHistory cancelled(QStringLiteral("tamsel"), {});
        // Without rows there is nothing to choose, so the button is disabled from the start.
        QVERIFY(!cancelled.BChoose->isEnabled());
        cancelled.show();
        cancelled.BCancel->click();
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));
        // After a cancel the file is empty, so a caller can use the text alone to see that nothing
        // was chosen.
        QCOMPARE(cancelled.ChosenFile(), QString());
    }

    void aBackupOverwrittenInItsFileIsMarkedAndCannotBeChosen()
    {
        // Replaces the history from init with two rows for one file.
        Server_->Answer(QStringLiteral("msdb.dbo.backupset"), OneDayRows());
        Server_->Answer(QStringLiteral("xp_fileexist"), FileExists(1));
        const QDateTime evening(QDate(2026, 12, 15), QTime(22, 0, 4));
        // The file's header lists the evening set alone. Its GUID is in capitals, so the match has
        // to ignore the case in which a server writes it.
        Server_->Answer(QStringLiteral("RESTORE HEADERONLY"), BackupSetsReply({HeaderSet{1, EveningGuid.toUpper(), 1, evening,
                                                                                         QStringLiteral("tamsel"), 1048576}}));
        const std::vector<BackupHistoryRow> rows = ReadBackupHistory(*Connection_, QStringLiteral("tamsel"));
        QCOMPARE(rows.size(), std::size_t{2});
        QCOMPARE(rows[0].Position, 1);
        // The evening's GUID stands at position 1 of the file, as its row says. The morning's row
        // also says 1 but finds another GUID there.
        QCOMPARE(rows[0].InFile, SetState::InFile);
        QCOMPARE(rows[1].InFile, SetState::Overwritten);
        // Choosable depends on the set and not merely on the file: the file exists for both rows.
        QVERIFY(rows[0].Choosable());
        QVERIFY(!rows[1].Choosable());
        // The file is read once for both rows, by its name as a Unicode literal.
        QCOMPARE(Server_->Statements().filter(QStringLiteral("RESTORE HEADERONLY")),
                 QStringList{QStringLiteral("RESTORE HEADERONLY FROM DISK = N'D:\\Backup\\tamsel_151226.bak'")});

        TFormBackupHistory window(QStringLiteral("tamsel"), rows);
        QCOMPARE(window.Grid->item(0, TFormBackupHistory::OnServerColumn)->text(), QStringLiteral("есть"));
        // The file is there, but the column tells the user the more important thing, that its
        // content is no longer this backup.
        QCOMPARE(window.Grid->item(1, TFormBackupHistory::OnServerColumn)->text(), QStringLiteral("копия перезаписана"));
        QCOMPARE(window.Grid->item(1, TFormBackupHistory::PositionColumn)->text(), QStringLiteral("1"));
        // A disabled item cannot be selected, which keeps the row visible but out of reach.
        QVERIFY(!(window.Grid->item(1, TFormBackupHistory::DateColumn)->flags() & Qt::ItemIsEnabled));
        // The first row is proposed on opening. Its GUID is kept in the form NormalGuid gives, so
        // comparisons have to use that form as well.
        QCOMPARE(window.ChosenRow()->SetGuid, NormalGuid(EveningGuid));
        // The morning's row cannot be selected, so nothing can be chosen with it.
        window.Grid->clearSelection();
        // The selection was emptied first, because the proposed row would otherwise still be
        // chosen and hide the effect of this call.
        window.Grid->selectRow(1);
        QVERIFY(!window.ChosenRow());
        QVERIFY(!window.BChoose->isEnabled());

        // When the evening's set went too (a later backup), no row is proposed at all.
        std::vector<BackupHistoryRow> gone = rows;
        // The copy changes the one row that could still be chosen, so the window has rows but no
        // candidate.
        gone[0].InFile = SetState::Overwritten;
        TFormBackupHistory none(QStringLiteral("tamsel"), gone);
        QVERIFY(!none.ChosenRow());
        QVERIFY(!none.BChoose->isEnabled());
    }

    void aFileWithSeveralSetsKeepsEveryRowOfIt()
    {
        // Backups appended to one file (no INIT): each row finds its own set by position.
        Server_->Answer(QStringLiteral("msdb.dbo.backupset"), OneDayRows());
        // The file exists, which is what makes reading its header worthwhile.
        Server_->Answer(QStringLiteral("xp_fileexist"), FileExists(1));
        Server_->Answer(QStringLiteral("RESTORE HEADERONLY"),
                        BackupSetsReply({HeaderSet{1, MorningGuid, 1, QDateTime(QDate(2026, 12, 15), QTime(9, 0, 4)), QStringLiteral("tamsel"), 1},
                                         HeaderSet{2, EveningGuid, 1, QDateTime(QDate(2026, 12, 15), QTime(22, 0, 4)), QStringLiteral("tamsel"), 1}}));
        std::vector<BackupHistoryRow> rows = ReadBackupHistory(*Connection_, QStringLiteral("tamsel"));
        // The evening's row says position 1 but the file holds another set there: overwritten.
        QCOMPARE(rows[0].InFile, SetState::Overwritten);
        // The morning's row says position 1 and the header has its GUID there, so it stays valid
        // although a later set follows it in the file.
        QCOMPARE(rows[1].InFile, SetState::InFile);

        // A server that cannot read the file tells nothing: every row may still be chosen.
        Server_->Answer(QStringLiteral("RESTORE HEADERONLY"),
                        TdsReply().Error({3201, 1, 16, QStringLiteral("Cannot open backup device. Operating system error 5.")}));
        // The history is read again, now with the header refused. Unknown is kept apart from
        // Overwritten: a missing permission must not lock out backups that may be fine.
        rows = ReadBackupHistory(*Connection_, QStringLiteral("tamsel"));
        QCOMPARE(rows[0].InFile, SetState::Unknown);
        QCOMPARE(rows[1].InFile, SetState::Unknown);
        QVERIFY(rows[1].Choosable());
    }

    void tooltipsShowTheServersTextsAsPlainText()
    {
        Server_->Answer(QStringLiteral("xp_fileexist"), FileExists(1));
        std::vector<BackupHistoryRow> rows = ReadBackupHistory(*Connection_, QStringLiteral("tamsel"));
        // Markup, a picture reference, a double blank, a line break and an ampersand: each would
        // be lost or altered if the text were taken as HTML without escaping and without keeping
        // its white space.
        const QString description = QStringLiteral("<h1 style=\"color:red\">Внимание</h1><img src=\"/made/up.png\">  a\nb & c");
        rows[0].Description = description;
        TFormBackupHistory window(QStringLiteral("tamsel"), rows);
        const QString tip = window.Grid->item(0, TFormBackupHistory::DescriptionColumn)->toolTip();
        // The comparison is made after rendering, so the tooltip may be escaped HTML or plain text
        // as long as the user sees these characters.
        QCOMPARE(ShownToolTip(tip), description);
        QCOMPARE(ShownToolTip(window.Grid->item(0, TFormBackupHistory::FileColumn)->toolTip()),
                 QStringLiteral("D:\\Backup\\tamsel_141226.bak"));
        // Without a description there is no tooltip at all; an empty wrapper of markup would open
        // an empty box.
        QCOMPARE(window.Grid->item(1, TFormBackupHistory::DescriptionColumn)->toolTip(), QString());
    }

    void theChosenSetIsTheOneRestoredAndTested()
    {
        QTemporaryDir dir;
        RecordingConnection connection;
        ToolCore core(connection);
        RecordingDialogs dialogs;
        const QString file = dir.filePath(QStringLiteral("tamsel_151226.bak"));
        // An empty file is enough: its backup sets come from the scripted header answer and not
        // from its bytes.
        QFile backup(file);
        QVERIFY(backup.open(QIODevice::WriteOnly));
        backup.close();
        const QStringList historyColumns{QStringLiteral("backup_finish_date"), QStringLiteral("type"), QStringLiteral("backup_size"),
                                         QStringLiteral("physical_device_name"), QStringLiteral("description"),
                                         QStringLiteral("has_backup_checksums"), QStringLiteral("position"),
                                         QStringLiteral("backup_set_uuid")};
        // The evening's differential backup is set 2 and the morning's full backup is set 1 of one
        // file. The rows are newest first, so the row index and the set position run in opposite
        // directions.
        connection.AnswerQuery(BackupHistoryQuery(QStringLiteral("tamsel_ts")),
                               Table{historyColumns,
                                     {{QStringLiteral("2026-12-15 22:00:04.000"), QStringLiteral("I"), QStringLiteral("1024"), file, QString(),
                                       QStringLiteral("0"), QStringLiteral("2"), EveningGuid},
                                      {QStringLiteral("2026-12-15 09:00:04.000"), QStringLiteral("D"), QStringLiteral("1024"), file, QString(),
                                       QStringLiteral("0"), QStringLiteral("1"), MorningGuid}}});
        const QStringList headerColumns{QStringLiteral("Position"), QStringLiteral("BackupSetGUID"), QStringLiteral("BackupType"),
                                        QStringLiteral("BackupFinishDate"), QStringLiteral("DatabaseName")};
        // The GUIDs are given once in braces and once in small letters, so a match works only
        // after both sides are brought to one form.
        connection.AnswerQuery(BackupHeaderQuery(file),
                               Table{headerColumns,
                                     {{QStringLiteral("1"), QStringLiteral("{") + MorningGuid + QStringLiteral("}"), QStringLiteral("1"),
                                       QStringLiteral("2026-12-15 09:00:04.000"), QStringLiteral("tamsel_ts")},
                                      {QStringLiteral("2"), EveningGuid.toLower(), QStringLiteral("5"),
                                       QStringLiteral("2026-12-15 22:00:04.000"), QStringLiteral("tamsel_ts")}}});
        // The form works with the database tamsel_ts without the test setting it, which is why the
        // history was scripted under that name.
        TFormDB form(core, dialogs, dir.path() + QLatin1Char('/'));
        // The form does its server work in the background. The macro runs the event loop until no
        // operation and no connection attempt is left; clicking or checking earlier would meet a
        // busy session.
        QTRY_VERIFY_WITH_TIMEOUT(!core.Session().Busy() && !core.Session().AttemptPending() && !core.AttemptRunning(), 60000);
        // The target differs from the database in the history, so the log shows whose restore ran.
        form.TabRestoreDB->RestoreDBName->setText(QStringLiteral("tamsel_copy"));
        form.TabRestoreDB->RestoreToDirectory->SetFileName(dir.filePath(QStringLiteral("data")));
        // Gives the last matching entry, because the log grows over all steps and an earlier
        // restore would also match. Without a match it gives an empty string, and the contains()
        // checks then fail.
        const auto restoredWith = [&connection](const QString& Statement) {
            const QStringList restores = connection.Log.filter(Statement);
            return restores.isEmpty() ? QString() : restores.last();
        };

        // The morning's backup chosen in the history: restore and test restore take set 1.
        dialogs.SetNextHistoryRow(1);
        form.TabRestoreDB->BBackupHistory->click();
        QTRY_VERIFY_WITH_TIMEOUT(!core.Session().Busy() && !core.Session().AttemptPending() && !core.AttemptRunning(), 60000);
        // Row 1 of the history, the morning's backup, brings its file into the field and its
        // position along with it.
        QCOMPARE(form.TabRestoreDB->BackupFileName->FileName(), file);
        dialogs.SetNextAnswer(MessageResult::Yes);
        form.TabRestoreDB->BRestoreDB->click();
        QTRY_VERIFY_WITH_TIMEOUT(!core.Session().Busy() && !core.Session().AttemptPending() && !core.AttemptRunning(), 60000);
        // The set number comes from the chosen row. Without it the last set, number 2, would be
        // the one proposed, as the hand-typed case below shows.
        QVERIFY2(restoredWith(QStringLiteral("RESTORE DATABASE [tamsel_copy]")).contains(QStringLiteral(" WITH\r\nFILE = 1")),
                 qPrintable(dialogs.Texts().join(QLatin1Char('\n'))));
        // The user has already named a set in the history and is not asked a second time.
        QVERIFY(dialogs.OfferedSets.empty());
        form.TabRestoreDB->BTestRestoreDB->click();
        QTRY_VERIFY_WITH_TIMEOUT(!core.Session().Busy() && !core.Session().AttemptPending() && !core.AttemptRunning(), 60000);
        // The test restore goes into a database of its own, named after the current one with a
        // suffix, and uses the same chosen set.
        QVERIFY(restoredWith(QStringLiteral("RESTORE DATABASE [tamsel_ts_proverka_")).contains(QStringLiteral(" WITH\r\nFILE = 1")));

        // The file typed by hand: the user is offered its two sets, the last proposed.
        form.TabRestoreDB->BackupFileName->SetFileName(dir.path() + QStringLiteral("//tamsel_151226.bak"));
        // The doubled slash gives another text for the same file, so the history's choice no
        // longer applies. Answers are found by the query's text, and for this spelling the header
        // answer has to be scripted again.
        connection.AnswerQuery(BackupHeaderQuery(dir.path() + QStringLiteral("//tamsel_151226.bak")),
                               *connection.Answer(BackupHeaderQuery(file)));
        dialogs.SetNextAnswer(MessageResult::Yes);
        form.TabRestoreDB->BRestoreDB->click();
        QTRY_VERIFY_WITH_TIMEOUT(!core.Session().Busy() && !core.Session().AttemptPending() && !core.AttemptRunning(), 60000);
        // One offer with both sets of the file. The second is named as differential, so the
        // header's backup type 5 is translated like the history's letter I.
        QCOMPARE(dialogs.OfferedSets.size(), std::size_t{1});
        QCOMPARE(dialogs.OfferedSets[0].size(), std::size_t{2});
        QCOMPARE(dialogs.OfferedSets[0][1].Type, QStringLiteral("Разностная"));
        // With no choice scripted the proposed set is taken, and it is the last one.
        QVERIFY(restoredWith(QStringLiteral("RESTORE DATABASE [tamsel_copy]")).contains(QStringLiteral(" WITH\r\nFILE = 2")));
        // The message names the set, the number of sets, the finish time and the type, so the user
        // can see which backup was used.
        QVERIFY2(dialogs.Texts().last().endsWith(QStringLiteral("восстанавливается копия № 2 из 2 от 2026-12-15 22:00:04 (Разностная).")),
                 qPrintable(dialogs.Texts().last()));
        // Cancelled: nothing is restored.
        const qsizetype restores = connection.Log.filter(QStringLiteral("RESTORE DATABASE")).size();
        dialogs.SetNextAnswer(MessageResult::Yes);
        // A choice of 0 stands for closing the question without a set. Positions start at 1, so it
        // cannot be mistaken for one.
        dialogs.SetNextSetChoice(0);
        form.TabRestoreDB->BRestoreDB->click();
        QTRY_VERIFY_WITH_TIMEOUT(!core.Session().Busy() && !core.Session().AttemptPending() && !core.AttemptRunning(), 60000);
        // The count before the click is unchanged, even though a Yes was ready for any
        // confirmation.
        QCOMPARE(connection.Log.filter(QStringLiteral("RESTORE DATABASE")).size(), restores);
    }

    void theRestoreTabsButtonFillsTheFileField()
    {
        QTemporaryDir dir;
        RecordingConnection connection;
        ToolCore core(connection);
        RecordingDialogs dialogs;
        // This answer has neither a position nor a set GUID column, and both rows still have to
        // reach the dialog with their files.
        connection.AnswerQuery(BackupHistoryQuery(QStringLiteral("tamsel_ts")),
                               Table{{QStringLiteral("backup_finish_date"), QStringLiteral("type"), QStringLiteral("backup_size"),
                                      QStringLiteral("physical_device_name"), QStringLiteral("description"),
                                      QStringLiteral("has_backup_checksums")},
                                     {{QStringLiteral("2026-12-14 22:00:01.000"), QStringLiteral("D"), QStringLiteral("1024"),
                                       QStringLiteral("D:\\Backup\\a.bak"), QString(), QStringLiteral("1")},
                                      {QStringLiteral("2026-12-13 22:00:01.000"), QStringLiteral("D"), QStringLiteral("1024"),
                                       QStringLiteral("D:\\Backup\\b.bak"), QString(), QStringLiteral("0")}}});
        TFormDB form(core, dialogs, dir.path() + QLatin1Char('/'));
        QTRY_VERIFY_WITH_TIMEOUT(!core.Session().Busy() && !core.Session().AttemptPending() && !core.AttemptRunning(), 60000);
        // A known earlier value, so that a cancelled choice can be told from one that empties the
        // field.
        form.TabRestoreDB->BackupFileName->SetFileName(QStringLiteral("D:\\old.bak"));

        // Cancelled: the field stays.
        form.TabRestoreDB->BBackupHistory->click();
        QTRY_VERIFY_WITH_TIMEOUT(!core.Session().Busy() && !core.Session().AttemptPending() && !core.AttemptRunning(), 60000);
        // The history is requested for the current database of the settings, not for a name typed
        // on the restore tab.
        QCOMPARE(dialogs.HistoryDatabases, QStringList{QStringLiteral("tamsel_ts")});
        QCOMPARE(dialogs.HistoryRows.size(), std::size_t{1});
        // Both rows are offered, in the order of the answer.
        QCOMPARE(dialogs.HistoryRows[0].size(), std::size_t{2});
        QCOMPARE(dialogs.HistoryRows[0][1].File, QStringLiteral("D:\\Backup\\b.bak"));
        QCOMPARE(form.TabRestoreDB->BackupFileName->FileName(), QStringLiteral("D:\\old.bak"));

        // Scripts the dialog's choice by file name. The click before had no choice prepared and
        // therefore counted as cancelled.
        dialogs.SetNextFile(QStringLiteral("D:\\Backup\\b.bak"));
        form.TabRestoreDB->BBackupHistory->click();
        QTRY_VERIFY_WITH_TIMEOUT(!core.Session().Busy() && !core.Session().AttemptPending() && !core.AttemptRunning(), 60000);
        QCOMPARE(form.TabRestoreDB->BackupFileName->FileName(), QStringLiteral("D:\\Backup\\b.bak"));
        // Neither the cancel nor the successful choice produces a message.
        QVERIFY(dialogs.Messages.empty());

        // A database the history knows nothing of is said so.
        ToolSettings settings = core.Settings();
        // Changes the current database on a copy of the settings. No history is scripted for the
        // query with this name, so it finds no rows.
        settings._CurrentDBName = QStringLiteral("other");
        core.SetSettings(settings);
        form.TabRestoreDB->BBackupHistory->click();
        QTRY_VERIFY_WITH_TIMEOUT(!core.Session().Busy() && !core.Session().AttemptPending() && !core.AttemptRunning(), 60000);
        // This is the only text shown in the whole test, and it names the database so that the
        // user can see what was searched for.
        QCOMPARE(dialogs.Texts(), QStringList{QStringLiteral("В истории сервера нет резервных копий базы \"other\".")});
    }
};

// Supplies main with a QApplication, which the windows need. The generated moc code is included
// below it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(BackupHistoryTest)
#include "BackupHistoryTest.moc"
