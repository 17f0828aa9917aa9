// The unattended command line as a real process: the kestrum executable, copied into a folder of
// the test's own with its settings, against the scripted TDS server through the real FreeTDS driver.

#include "tests/sqlserver/FreeTdsFixture.h"
#include "tests/tool/support/BackupHeaders.h"
#include "tests/tool/support/CommandLineServer.h"
#include "tests/tool/support/TestFiles.h"
#include "tool/core/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrum::testing;

using kestrum::tool::testing::AnswerBackupAndVerify;
using kestrum::tool::testing::BackupDiskOf;
using kestrum::tool::testing::BackupSetsReply;
using kestrum::tool::testing::OneSet;
using kestrum::tool::testing::ReadAll;
using kestrum::tool::testing::ServerNameReply;
using kestrum::tool::testing::SpaceUsed;
using kestrum::tool::testing::TwoSetsOfOneDay;
using kestrum::tool::testing::WriteFile;
using kestrum::tool::testing::WriteOdbcConfiguration;
using kestrum::tool::testing::WrittenHeaderReply;

namespace {

// Runs the kestrum executable as a child process and checks what it leaves behind: the exit code,
// both output streams, files on disk and the statements a scripted server received. SetUp lays out
// program, settings, ODBC configuration and a backup file in one temporary directory; a test
// scripts further answers on Server, calls Start and examines the ProcessRun it gets back. The
// server lives as long as the test, so statements and logins add up over several runs.
// ScheduledProcess extends the fixture and plays the server's disk, since the scripted server
// writes no backup file.
struct ProcessRun {
    int ExitCode = -1;
    bool Crashed = false;  // ended by a signal (an abort) rather than with an exit code
    QString Out;
    QString Err;
};

// What a run reads is set up here: settings.ini lies beside the copied executable, and the ODBC
// variables point into Dir. The settings and data sources of the machine therefore do not decide
// the result.
class CommandLineProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString driver = FreeTdsDriverPath();
        ASSERT_FALSE(driver.isEmpty()) << "tdsodbc is not installed (scripts/install-deps.sh)";
        // The driver named "FreeTDS" registered in an ODBC configuration of the test's own.
        WriteOdbcConfiguration(Dir.filePath(QStringLiteral("odbc")), QStringLiteral("FreeTDS"), driver);
        // App and Install keep their trailing slash because file names are appended to them
        // directly, here and in the tests.
        App = Dir.filePath(QStringLiteral("app/"));
        QDir().mkpath(App);
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUM_EXECUTABLE), App + QStringLiteral("kestrum")));
        Install = Dir.filePath(QStringLiteral("install/"));
        WriteFile(Install + QStringLiteral("tamsel.exe"), "program");
        WriteFile(Install + QStringLiteral("tamsel.exe.version"), "FileVersion=3.1.0.7\n");
        // The address of the scripted server is known only at run time, so the settings are
        // written after it has started. QString::arg replaces %1 and %2 and leaves %install_dir%
        // for the program to expand; since Install ends with a slash, the macro and tamsel.exe
        // join into a whole path.
        WriteFile(App + QStringLiteral("settings.ini"),
                  QStringLiteral("[db]\nserver=%1\nuser_name=sa\npassword=S3cret\nis_authorization=0\nfile_udl=\n"
                                 "[other]\ninstall_dir=%2\nappr_name_path_name=%install_dir%tamsel.exe\n")
                      .arg(Server.DataSource(), Install)
                      .toUtf8());
        // Scripted before the test body runs, so a test that needs another reply calls
        // Server.Answer for the same text later and its answer takes over.
        AnswerBackupAndVerify(Server);
        Backup = Dir.filePath(QStringLiteral("t.bak"));
        // The file has to exist although the server is scripted: a test restore of a path that is
        // not there is refused before a restore is sent.
        WriteFile(Backup, "backup");
    }

    // Silent runs have no display at all; the others run on the offscreen platform.
    ProcessRun Start(const QStringList& Arguments, bool Display = false)
    {
        // Starts from the machine's environment and takes out the three variables that could give
        // the child a display. Otherwise a run on a developer's desktop would take another path
        // than one on a build machine.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (Display)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ODBCSYSINI"), Dir.filePath(QStringLiteral("odbc")));
        environment.insert(QStringLiteral("ODBCINI"), Dir.filePath(QStringLiteral("odbc/odbc.ini")));
        // Applied last, so a test can replace a value set above, such as QT_QPA_PLATFORM or
        // TMPDIR.
        for (const auto& [name, value] : ExtraEnvironment)
            environment.insert(name, value);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(App + QStringLiteral("kestrum"), Arguments);
        // Waits up to a minute for the end. A run stuck at a question or a message box fails here,
        // and the QProcess destructor then kills the child.
        EXPECT_TRUE(process.waitForFinished(60000));
        // exitCode() has no meaning after a crash, so the exit status is handed on beside it.
        // QProcess has collected both streams by now, and reading them at the end loses nothing.
        return {process.exitCode(), process.exitStatus() == QProcess::CrashExit, QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Counts over the whole test, not over the last run: after two successful backups in one test
    // the size is 2, and last() is the newest. The filter is case-sensitive, so it finds the
    // statement as the program spells it.
    QStringList Backups() const { return Server.Statements().filter(QStringLiteral("BACKUP DATABASE")); }

    // Under the line that no connection was made: the server, the server's refusal once, what to do.
    void ExpectTheReasonUnder(const QString& Err) const
    {
        const QString line = QStringLiteral("Не удалось подключиться к базе данных.\n");
        const QString server = QStringLiteral("Не удалось подключиться к серверу «") + Server.DataSource() + QStringLiteral("».");
        // The two pieces are joined before the search, so the server's line has to follow the
        // general line directly and a text between them fails the check.
        EXPECT_TRUE(Err.contains(line + server)) << Err.toStdString();
        // Counted rather than searched for: the refusal could be printed once by the connection
        // and again by the operation.
        EXPECT_EQ(Err.count(QStringLiteral("Login failed for user 'sa'.")), 1) << Err.toStdString();
        EXPECT_TRUE(Err.contains(QStringLiteral("\nПроверьте имя пользователя и пароль"))) << Err.toStdString();
    }

    // Declared first, so the server is destroyed last and is still there while the other members
    // go.
    TdsTestServer Server;
    QTemporaryDir Dir;
    std::vector<std::pair<QString, QString>> ExtraEnvironment;
    QString App;
    QString Install;
    QString Backup;
};

}  // namespace

// Keys are matched whatever their case, while values keep theirs: /DB_NAME:Sales must reach the
// server as 'Sales'. The run leaves out /not_add_file and /not_show_form, so it both stores the
// program's files and prints the final information.
TEST_F(CommandLineProcess, SilentBackupStoresTheFilesWithMixedCaseKeys)
{
    const QString file = Dir.filePath(QStringLiteral("out/sales.bak"));
    const ProcessRun run = Start({QStringLiteral("-Backup_DB"), QStringLiteral("/DB_NAME:Sales"), QStringLiteral("/File:") + file,
                                  QStringLiteral("/SILENT")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    ASSERT_EQ(Backups().size(), 1);
    EXPECT_TRUE(Backups()[0].contains(QStringLiteral("set @DBName='Sales'")));
    EXPECT_TRUE(Backups()[0].contains(QStringLiteral("DISK = N'") + file + QStringLiteral("'")));
    const TdsRequest insert = LastRequest(Server, QStringLiteral("VALUES ('tamsel.exe','3107',@P1)"));
    // Fatal, because back() on an empty vector in the next check would be undefined behaviour.
    ASSERT_FALSE(insert.Parameters.empty()) << Server.Statements().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(insert.Parameters.back().Value.toByteArray(), "program");
    EXPECT_TRUE(run.Out.contains(QStringLiteral("Резервное копирование базы \"Sales\" успешно завершено.\nФайл копии: ") + file))
        << run.Out.toStdString();
    // The warnings and errors of a run go to standard error, so a plain success has to leave it
    // empty.
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
}

// Both forms of repetition are tried: the same key twice, where Second replaces First, and an
// opposite pair, where /not_add_file comes after /add_file and switches the storing off.
TEST_F(CommandLineProcess, AnOptionGivenTwiceTakesItsLastValue)
{
    const ProcessRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/db_name:First"), QStringLiteral("/db_name:Second"),
                                  QStringLiteral("/add_file"), QStringLiteral("/not_add_file"), QStringLiteral("/file:") + Backup,
                                  QStringLiteral("/not_show_form"), QStringLiteral("/silent")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    ASSERT_EQ(Backups().size(), 1);
    EXPECT_TRUE(Backups()[0].contains(QStringLiteral("set @DBName='Second'")));
    // The table's name appears in no statement at all, so the run has neither written the files
    // nor prepared the table.
    EXPECT_TRUE(Server.Statements().filter(QStringLiteral("backup_files")).isEmpty());
    // Without the window there is no final information either.
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
}

// The catalog named in a data link file or in a connection string outranks /db_name, wherever it
// stands among the arguments. Each form is run once with /db_name:Ignored beside it.
TEST_F(CommandLineProcess, DataLinkAndConnectionStringGiveTheDatabaseName)
{
    const QString udl = Dir.filePath(QStringLiteral("x.udl"));
    // Written as a data link file looks: a section line, a comment line, then the connection
    // string on a line of its own, with CRLF ends. The reader has to pass the first two lines to
    // find Initial Catalog.
    WriteFile(udl, QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                                  "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=FromUdl;"
                                  "Data Source=%1\r\n")
                       .arg(Server.DataSource())
                       .toUtf8());
    ProcessRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/db_name:Ignored"), QStringLiteral("/file_udl:") + udl,
                            QStringLiteral("/not_add_file"), QStringLiteral("/file:") + Backup, QStringLiteral("/silent")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    ASSERT_EQ(Backups().size(), 1);
    EXPECT_TRUE(Backups().last().contains(QStringLiteral("set @DBName='FromUdl'"))) << Backups().last().toStdString();

    run = Start({QStringLiteral("-backup_db"), QStringLiteral("/db_name:Ignored"),
                 QStringLiteral("/connection_string:Provider=SQLOLEDB.1;User ID=sa;Password=S3cret;Initial Catalog=FromString;"
                                "Data Source=")
                     + Server.DataSource(),
                 QStringLiteral("/not_add_file"), QStringLiteral("/file:") + Backup, QStringLiteral("/silent")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The second backup of this test, as the statements of the first run are still counted; last()
    // below is therefore the one from the connection string.
    ASSERT_EQ(Backups().size(), 2);
    EXPECT_TRUE(Backups().last().contains(QStringLiteral("set @DBName='FromString'"))) << Backups().last().toStdString();
}

// The required options of the two operations: a backup needs /file, a restore needs /file and
// /path_db. Each case leaves out one of them, and the message names the key to add.
TEST_F(CommandLineProcess, MissingFileOrFolderFailsWithExitCodeOne)
{
    const struct {
        QStringList Arguments;
        const char* Error;
    } cases[] = {
        {{QStringLiteral("-backup_db"), QStringLiteral("/silent")}, "Не указан файл резервной копии (/file)."},
        {{QStringLiteral("-restore_db"), QStringLiteral("/path_db:") + Dir.path(), QStringLiteral("/silent")},
         "Не указан файл резервной копии (/file)."},
        {{QStringLiteral("-restore_db"), QStringLiteral("/file:") + Backup, QStringLiteral("/silent")},
         "Не указана папка для файлов базы данных (/path_db)."},
    };
    // The three runs share one server, so the checks after the loop cover them together: one
    // statement or login from one of them would fail the test.
    for (const auto& c : cases) {
        const ProcessRun run = Start(c.Arguments);
        EXPECT_EQ(run.ExitCode, 1) << c.Error;
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Error))) << run.Err.toStdString();
    }
    EXPECT_TRUE(Backups().isEmpty());
    EXPECT_TRUE(Server.Statements().filter(QStringLiteral("RESTORE")).isEmpty());
    // Refused before the run's connection attempt.
    EXPECT_TRUE(Server.Logins().empty());
}

// The stored tamsel.exe has version 1, below the installed 3107. In a silent run nobody can be
// asked whether to replace a newer file, and the stored one is written. The second row's path
// climbs out of the installation folder and must be left out without stopping the restore.
TEST_F(CommandLineProcess, SilentRestoreWritesOlderFilesWithoutAsking)
{
    // The path column has a fixed width of 255, so the names arrive padded with blanks that the
    // program has to trim. The C++ literal has four backslashes, which makes two in the stored
    // path.
    Server.Answer(QStringLiteral("SELECT * FROM backup_files"),
                  TdsReply().Rows({{QStringLiteral("path"), TdsType::Char, 255},
                                   {QStringLiteral("version"), TdsType::Int},
                                   {QStringLiteral("file_data"), TdsType::Image}},
                                  {{QStringLiteral("tamsel.exe").leftJustified(255), 1, QByteArray("older")},
                                   {QStringLiteral("..\\\\evil.txt").leftJustified(255), 1, QByteArray("evil")}}));
    // The statement with the condition also contains the shorter text answered above, so it needs
    // an answer of its own, given after that one. No rows come back: no stored file counts as
    // being of the same version or newer.
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="),
                  TdsReply().Rows({{QStringLiteral("path"), TdsType::Char, 255}}, {}));
    const ProcessRun run = Start({QStringLiteral("-RESTORE_DB"), QStringLiteral("/db_name:Copy"), QStringLiteral("/file:") + Backup,
                                  QStringLiteral("/path_db:") + Dir.filePath(QStringLiteral("data")), QStringLiteral("/restore_file"),
                                  QStringLiteral("/not_replace_db"), QStringLiteral("/not_show_form"), QStringLiteral("/silent")});
    // The row that would leave the folder is not written: restored, files incomplete.
    EXPECT_EQ(run.ExitCode, 3) << run.Err.toStdString();
    const QString restore = LastRequest(Server, QStringLiteral("RESTORE DATABASE")).Statement();
    EXPECT_TRUE(restore.startsWith(QStringLiteral("RESTORE DATABASE [Copy]"))) << restore.toStdString();
    // /not_replace_db keeps the REPLACE option out, without which SQL Server refuses to overwrite
    // a database of another origin.
    EXPECT_FALSE(restore.contains(QStringLiteral("REPLACE")));
    QFile program(Install + QStringLiteral("tamsel.exe"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    EXPECT_EQ(program.readAll(), "older");
    // Install is a direct subfolder of Dir, so following the two dots would have put the file
    // here.
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("evil.txt"))));
    // The row left out is named on standard error, which together with exit code 3 tells the
    // caller what has to be looked after.
    EXPECT_TRUE(run.Err.contains(QStringLiteral("..\\\\evil.txt"))) << run.Err.toStdString();
}

// Storing the files fails, and the program asks whether to go on with the backup. In a silent run
// /on_files_error gives the answer, and standard error shows the question together with the answer
// taken.
TEST_F(CommandLineProcess, FailedStoringOfFilesFollowsOnFilesError)
{
    // The installation folder is missing: the storing fails and the answer decides.
    const QStringList common{QStringLiteral("-backup_db"), QStringLiteral("/install_dir:") + Dir.filePath(QStringLiteral("gone")),
                             QStringLiteral("/file:") + Backup, QStringLiteral("/silent")};
    // With stop the answer is no: no BACKUP is sent, and the exit code is 2, which sets a run
    // ended by its answer apart from the 1 of an error.
    ProcessRun run = Start(common + QStringList{QStringLiteral("/on_files_error:stop")});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Продолжить создание бэкапа? -> no"))) << run.Err.toStdString();
    EXPECT_TRUE(Backups().isEmpty());

    // Without the option the answer is yes. The database is backed up without its files, and the
    // exit code is 0 here, not the 3 used when single files could not be read.
    run = Start(common);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Продолжить создание бэкапа? -> yes"))) << run.Err.toStdString();
    // One and not two, because the stopped run before it sent no backup.
    EXPECT_EQ(Backups().size(), 1);
}

// The server refuses the BACKUP statement itself, with an error of severity 16. No database is
// named in the arguments or in the settings, so the message also shows the default name,
// tamsel_ts.
TEST_F(CommandLineProcess, FailedBackupEndsWithExitCodeOne)
{
    Server.Answer(QStringLiteral("BACKUP DATABASE"), TdsReply().Error({3201, 1, 16, QStringLiteral("Cannot open backup device.")}));
    const ProcessRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/not_add_file"), QStringLiteral("/file:") + Backup,
                                  QStringLiteral("/silent")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Не удалось создать резервную копию базы \"tamsel_ts\"")))
        << run.Err.toStdString();
}

// The one backup run here that gets the offscreen platform and no /silent. The process has to quit
// by itself after the operation and hand its result on; otherwise it would stay in the event loop
// until Start gives up.
TEST_F(CommandLineProcess, WithoutSilentTheWindowlessRunEndsItsExitCode)
{
    // Not silent and without the window: the operation runs over the hidden main window; an error
    // would wait in its box, so only a run without messages is tried here.
    const ProcessRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/not_add_file"), QStringLiteral("/not_show_form"),
                                  QStringLiteral("/file:") + Backup},
                                 true);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(Backups().size(), 1);
}

// While BACKUP occupies its connection, the progress is asked for by session number: first @@SPID
// gives 61, then sys.dm_exec_requests is read for session 61.
TEST_F(CommandLineProcess, SilentRunPrintsTheServersPercent)
{
    Server.Answer(QStringLiteral("@@SPID"), TdsReply().Rows({{QStringLiteral("spid"), TdsType::Int}}, {{61}}));
    // The reply is the same however often it is asked. 42.7 is cut to 42 percent, and 65000
    // milliseconds are 65 seconds, printed as 1:05.
    Server.Answer(QStringLiteral("sys.dm_exec_requests"),
                  TdsReply().Rows({{QStringLiteral("percent_complete"), TdsType::VarChar, 20},
                                   {QStringLiteral("estimated_completion_time"), TdsType::BigInt}},
                                  {{QStringLiteral("42.7"), Q_INT64_C(65000)}}));
    // Three seconds of pause leave time for at least one look at the progress; an immediate answer
    // could end the backup before the first one.
    Server.Answer(QStringLiteral("BACKUP DATABASE"), TdsReply().Pause(3000).Done());
    const ProcessRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/not_add_file"), QStringLiteral("/file:") + Backup,
                                  QStringLiteral("/silent")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The title, one line for 42 percent however often it is told, the final information.
    EXPECT_TRUE(run.Out.startsWith(QStringLiteral("Создается резервная копия базы данных.\n42% (осталось 1:05)\nРезервное копирование")))
        << run.Out.toStdString();
    // The whole text is compared, so the number has to be the one the server gave for @@SPID.
    EXPECT_EQ(LastRequest(Server, QStringLiteral("sys.dm_exec_requests")).Statement(),
              QStringLiteral("select percent_complete, estimated_completion_time from sys.dm_exec_requests where session_id = 61"));
}

namespace {

// Builds the reply for the table of stored files: the path padded to the column's 255 characters,
// version 1 for each row, and the content. An empty list gives the three columns without rows,
// which is a result and not an error.
TdsReply FilesTable(const std::vector<std::pair<QString, QByteArray>>& Rows)
{
    std::vector<TdsRow> rows;
    for (const auto& [path, data] : Rows)
        rows.push_back({path.leftJustified(255), 1, data});
    return TdsReply().Rows({{QStringLiteral("path"), TdsType::Char, 255},
                            {QStringLiteral("version"), TdsType::Int},
                            {QStringLiteral("file_data"), TdsType::Image}},
                           rows);
}

}  // namespace

// A stored file has the name of an existing folder. The folder and what is in it must survive, the
// other file is still written, and the run ends with 3: the database is restored, the files are
// incomplete.
TEST_F(CommandLineProcess, RestoredWithFilesMissingEndsWithExitCodeThree)
{
    QDir().mkpath(Install + QStringLiteral("Data"));
    // A database file inside the folder shows whether the folder was emptied or replaced on the
    // way.
    WriteFile(Install + QStringLiteral("Data/tamsel.mdf"), "database file");
    Server.Answer(QStringLiteral("SELECT * FROM backup_files"),
                  FilesTable({{QStringLiteral("Data"), "a file named Data"}, {QStringLiteral("tamsel.exe"), "restored"}}));
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="), FilesTable({}));
    const QStringList common{QStringLiteral("-restore_db"), QStringLiteral("/file:") + Backup,
                             QStringLiteral("/path_db:") + Dir.filePath(QStringLiteral("data")),
                             QStringLiteral("/restore_file"), QStringLiteral("/silent")};
    // Without the final information, and with it: the rows left out are told once, on stderr.
    for (const QStringList& extra : {QStringList{QStringLiteral("/not_show_form")}, QStringList{}}) {
        // The second pass works on the installation the first one left. The result is the same,
        // because Data is still a folder and tamsel.exe is simply written again.
        const ProcessRun run = Start(common + extra);
        EXPECT_EQ(run.ExitCode, 3) << run.Err.toStdString();
        // Of the two rows one is left out and one written, hence 1 and 1. The count of exactly one
        // makes sure that the final information does not tell the list a second time.
        EXPECT_EQ(run.Err.count(QStringLiteral("База восстановлена, но не записано файлов программы: 1 (записано: 1).\nData — на этом месте папка")),
                  1)
            << run.Err.toStdString();
        EXPECT_FALSE(run.Out.contains(QStringLiteral("Data —"))) << run.Out.toStdString();
        EXPECT_TRUE(QFileInfo(Install + QStringLiteral("Data")).isDir());
        EXPECT_EQ(ReadAll(Install + QStringLiteral("Data/tamsel.mdf")), "database file");
        // No second entry derived from the folder's name may be left behind by the attempt.
        EXPECT_FALSE(QFileInfo::exists(Install + QStringLiteral("Data___")));
        EXPECT_EQ(ReadAll(Install + QStringLiteral("tamsel.exe")), "restored");
    }
}

// Two kinds of entry are told apart. A pipe and a dangling link are no files of the program and
// are passed over without a word; a regular file that cannot be read is named and turns the exit
// code into 3.
TEST_F(CommandLineProcess, BackupSkipsWhatIsNoRegularFileAndNamesWhatItCouldNotRead)
{
    // Opening a pipe for reading blocks until somebody writes to it, so a program that tried to
    // store it would hang here until the timeout.
    ASSERT_EQ(mkfifo(QFile::encodeName(Install + QStringLiteral("queue.pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(Dir.filePath(QStringLiteral("nowhere.txt")), Install + QStringLiteral("dangling.txt")));
    WriteFile(Install + QStringLiteral("secret.key"), "secret");
    // Permission bits do not hold root back, and containers often run tests as root. The
    // expectations below therefore depend on the effective user.
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(QFile::encodeName(Install + QStringLiteral("secret.key")).constData(), 0), 0);

    const ProcessRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/file:") + Backup, QStringLiteral("/not_show_form"),
                                  QStringLiteral("/silent")});

    // Root reads any file: then the set is complete.
    EXPECT_EQ(run.ExitCode, root ? 0 : 3) << run.Err.toStdString();
    // The unreadable file does not prevent the backup: the database is saved in both cases.
    EXPECT_EQ(Backups().size(), 1);
    const QStringList inserts = Server.Statements().filter(QStringLiteral("INSERT INTO backup_files"));
    // The quotes belong to the search text: they keep tamsel.exe.version from counting as
    // tamsel.exe.
    EXPECT_EQ(inserts.filter(QStringLiteral("'tamsel.exe'")).size(), 1);
    EXPECT_TRUE(inserts.filter(QStringLiteral("pipe")).isEmpty());
    EXPECT_TRUE(inserts.filter(QStringLiteral("dangling")).isEmpty());
    if (!root) {
        EXPECT_TRUE(inserts.filter(QStringLiteral("secret")).isEmpty());
        // The number 1 covers secret.key alone. If the pipe or the dangling link were treated as
        // failures, it would be higher.
        EXPECT_TRUE(run.Err.contains(QStringLiteral("Резервная копия базы \"tamsel_ts\" создана, но файлы программы сохранены в ней не все.\n")
                                     + QStringLiteral("Не удалось прочитать и сохранить в базе файлов программы: 1.\nsecret.key — ")))
            << run.Err.toStdString();
    }
}

// A macro in /file is expanded before the path is sent to the server, since the server knows
// nothing of it.
TEST_F(CommandLineProcess, PathMacrosOfTheCommandLineAreExpanded)
{
    const QString temporary = Dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temporary);
    // On Unix the temporary folder is taken from TMPDIR. The value has no trailing slash and
    // %tmp%sales.bak has none either, so the expansion has to supply it: the result is
    // tmp/sales.bak inside Dir.
    ExtraEnvironment = {{QStringLiteral("TMPDIR"), temporary}};
    const ProcessRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/not_add_file"), QStringLiteral("/file:%tmp%sales.bak"),
                                  QStringLiteral("/silent")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    ASSERT_EQ(Backups().size(), 1);
    EXPECT_TRUE(Backups()[0].contains(QStringLiteral("DISK = N'") + temporary + QStringLiteral("/sales.bak'")))
        << Backups()[0].toStdString();
    // The final information shows the expanded path too, so the user can find the file.
    EXPECT_TRUE(run.Out.contains(temporary + QStringLiteral("/sales.bak"))) << run.Out.toStdString();
}

// A name that was asked for and is empty does not fall back to the default database. The first
// case is a data link without Initial Catalog, the second /db_name with nothing after the colon;
// quietly saving tamsel_ts instead would look like a success.
TEST_F(CommandLineProcess, NoDatabaseNamedIsAnError)
{
    const QString udl = Dir.filePath(QStringLiteral("nocatalog.udl"));
    WriteFile(udl, QStringLiteral("[oledb]\r\nProvider=SQLOLEDB.1;User ID=sa;Password=S3cret;Data Source=%1\r\n")
                       .arg(Server.DataSource())
                       .toUtf8());
    const struct {
        QStringList Arguments;
        const char* Error;
    } cases[] = {
        {{QStringLiteral("/file_udl:") + udl}, "Не указано имя базы данных"},
        {{QStringLiteral("/db_name:")}, "Пустое имя базы данных (/db_name)."},
    };
    for (const auto& c : cases) {
        const ProcessRun run = Start(QStringList{QStringLiteral("-backup_db"), QStringLiteral("/file:") + Backup, QStringLiteral("/silent")}
                                     + c.Arguments);
        EXPECT_EQ(run.ExitCode, 1) << c.Error;
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Error))) << run.Err.toStdString();
    }
    EXPECT_TRUE(Backups().isEmpty());
    // Refused before the program's files are stored, so no table of a wrong database has been
    // touched.
    EXPECT_TRUE(Server.Statements().filter(QStringLiteral("backup_files")).isEmpty());
}

// Switching to the database fails before the files can be stored. This must not count as a failure
// of storing files: the question whether to go on would be answered yes in a silent run, for a
// database that is not there.
TEST_F(CommandLineProcess, AMissingDatabaseFailsTheBackupWithoutTheQuestion)
{
    // Error 911 is what SQL Server gives for a USE of an unknown database; the statement is
    // matched with the name in brackets.
    Server.Answer(QStringLiteral("use [Nope]"),
                  TdsReply().Error({911, 1, 16, QStringLiteral("Database 'Nope' does not exist. Make sure that the name is entered correctly.")}));
    const ProcessRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/db_name:Nope"), QStringLiteral("/file:") + Backup,
                                  QStringLiteral("/silent")});
    EXPECT_EQ(run.ExitCode, 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Database 'Nope' does not exist"))) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains(QStringLiteral("Продолжить создание бэкапа?"))) << run.Err.toStdString();
    EXPECT_TRUE(Backups().isEmpty());
    // No statement about the table of files was sent, so the run ended at the database switch.
    EXPECT_TRUE(Server.Statements().filter(QStringLiteral("backup_files")).isEmpty());
}

// Options that are plain switches accept no value, and /on_files_error accepts two. A wrong value
// stops the run instead of being ignored, because the user has asked for something the run would
// not do.
TEST_F(CommandLineProcess, ValuesOfTheAddedOptionsAreChecked)
{
    const struct {
        const char* Option;
        const char* Error;
    } cases[] = {
        {"/on_files_error:maybe",
         "Недопустимое значение /on_files_error:maybe. Допустимы: /on_files_error:continue, /on_files_error:stop."},
        {"/silent:no", "Недопустимое значение /silent:no. Допустимы: /silent."},
        {"/silent:yes", "Недопустимое значение /silent:yes. Допустимы: /silent."},
        // "/verify:no" once meant verify.
        {"/verify:no", "Недопустимое значение /verify:no. Допустимы: /verify, /not_verify."},
        {"/verify:0", "Недопустимое значение /verify:0. Допустимы: /verify, /not_verify."},
        {"/not_verify:yes", "Недопустимое значение /not_verify:yes. Допустимы: /verify, /not_verify."},
    };
    // The message repeats the option as given and lists the permitted forms. For /verify and
    // /not_verify that list is the same pair, whichever of them was wrong.
    for (const auto& c : cases) {
        const ProcessRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/file:") + Backup, QStringLiteral("/silent"),
                                      QString::fromUtf8(c.Option)});
        EXPECT_EQ(run.ExitCode, 1) << c.Option;
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Error))) << run.Err.toStdString();
    }
    EXPECT_TRUE(Backups().isEmpty());
    // Refused at once: nothing reached the server, not even the start-up's login.
    EXPECT_TRUE(Server.Logins().empty());
}

// An unknown key does not stop the run, unlike a wrong value of a known one. /silnet is a
// misspelling, and /Path_DB belongs to the restore, so for a backup both are unknown.
TEST_F(CommandLineProcess, IgnoredKeysAreNamedOnStandardError)
{
    const ProcessRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/not_add_file"), QStringLiteral("/file:") + Backup,
                                  QStringLiteral("/silent"), QStringLiteral("/silnet"), QStringLiteral("/Path_DB:x")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The entire stream is compared, so nothing else may be printed. The keys appear in lower case
    // and without their value: /Path_DB:x becomes /path_db.
    EXPECT_EQ(run.Err, QStringLiteral("Неизвестный ключ пропущен: /silnet\nНеизвестный ключ пропущен: /path_db\n"));
    EXPECT_EQ(Backups().size(), 1);
}

// /not_show_form alone is not enough: without /silent the run still needs the window system for
// its messages, which nobody could see or close here. The message names the key that helps.
TEST_F(CommandLineProcess, WithoutADisplayAndWithoutSilentTheRunIsRefused)
{
    const ProcessRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/file:") + Backup, QStringLiteral("/not_show_form")});
    EXPECT_EQ(run.ExitCode, 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("/silent"))) << run.Err.toStdString();
    EXPECT_TRUE(Server.Logins().empty());
}

// Covers the arguments that lead to the main window: none, a request for help, a misspelt
// operation, a foreign option, and an operation without /silent. With no display each of them has
// to end with the usage, rather than wait or be aborted by the toolkit.
TEST_F(CommandLineProcess, WithoutADisplayEveryRunForTheWindowGivesTheUsageAndExitCodeOne)
{
    const struct {
        QStringList Arguments;
        const char* Platform;  // QT_QPA_PLATFORM, with no display of its kind
        const char* Reason;    // the first line; nothing before the usage when it was asked for
    } cases[] = {
        {{}, "", "Окна программы здесь не показать: нет дисплея или интерактивного рабочего стола.\nУкажите операцию"},
        {{QStringLiteral("--help")}, "", ""},
        {{QStringLiteral("-HELP")}, "", ""},
        {{QStringLiteral("/?")}, "", ""},
        // A misspelt operation would have opened the window, and a task's run waited for ever.
        {{QStringLiteral("-backup"), QStringLiteral("/silent"), QStringLiteral("/file:") + Backup}, "", "\"-backup\" — не операция командной строки.\nОкна программы здесь не показать"},
        {{QStringLiteral("-backup_db"), QStringLiteral("/file:") + Backup}, "", "Окна программы здесь не показать: нет дисплея или интерактивного рабочего стола.\nДобавьте ключ /silent"},
        // A plug-in named without its display made the toolkit abort.
        {{QStringLiteral("--help")}, "xcb", ""},
        {{QStringLiteral("-restore_db"), QStringLiteral("/file:") + Backup}, "wayland", "Окна программы здесь не показать"},
        {{QStringLiteral("-platform"), QStringLiteral("xcb")}, "offscreen", "\"-platform\" — не операция командной строки."},
    };
    for (const auto& c : cases) {
        // Emptied for each case, or the platform of the case before would still be set.
        ExtraEnvironment.clear();
        // An empty Platform means that the variable stays unset, which differs from setting it to
        // an empty text.
        if (*c.Platform != '\0')
            ExtraEnvironment = {{QStringLiteral("QT_QPA_PLATFORM"), QString::fromUtf8(c.Platform)}};
        const ProcessRun run = Start(c.Arguments);
        // The platform is part of the label because the same arguments occur more than once:
        // --help is run without a platform and with xcb.
        const std::string label = c.Arguments.join(QLatin1Char(' ')).toStdString() + " QT_QPA_PLATFORM=" + c.Platform;
        // Checked apart from the exit code, since an abort inside the toolkit ends the process by
        // a signal.
        EXPECT_FALSE(run.Crashed) << label;
        EXPECT_EQ(run.ExitCode, 1) << label;
        const QString reason = QString::fromUtf8(c.Reason);
        // startsWith with an empty text would accept whatever was printed, so a case without a
        // reason demands the usage's own first line.
        EXPECT_TRUE(run.Err.startsWith(reason.isEmpty() ? QStringLiteral("Использование:\n") : reason)) << label << '\n'
                                                                                                        << run.Err.toStdString();
        // The operations, the options and the exit codes.
        for (const char* part : {"kestrum -backup_db /file:", "kestrum -restore_db", "kestrum -verify_backup", "/silent ", "/verify, /not_verify",
                                 "/on_files_error:continue|stop", "Коды завершения: 0 выполнено; 1 ошибка;"})
            EXPECT_TRUE(run.Err.contains(QString::fromUtf8(part))) << label << ": " << part;
        // The usage goes to standard error even when it was asked for, so a script reading
        // standard output does not take it for a result.
        EXPECT_TRUE(run.Out.isEmpty()) << label;
    }
    EXPECT_TRUE(Server.Logins().empty());
}

// Compares the printed usage with UsageText and then checks that text against the program's own
// tables, so an option added to OptionKeys without a word in the usage fails here.
TEST_F(CommandLineProcess, TheUsageNamesEveryOperationOptionAndExitCode)
{
    using kestrum::tool::CommandKind;
    using kestrum::tool::CommandOf;
    using kestrum::tool::OptionKeys;
    using kestrum::tool::UsageText;
    const ProcessRun run = Start({QStringLiteral("--help")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, UsageText() + QLatin1Char('\n'));
    const QString usage = UsageText();
    for (const char* operation : {"-backup_db", "-restore_db", "-verify_backup", "-scheduled_backup"}) {
        // The parser has to know the name as well, or the usage would advertise an operation that
        // cannot be run. The first element stands for the program's own path.
        EXPECT_TRUE(CommandOf({QStringLiteral("kestrum"), QString::fromUtf8(operation)})) << operation;
        EXPECT_TRUE(usage.contains(QStringLiteral("kestrum ") + QString::fromUtf8(operation) + QLatin1Char(' '))) << operation;
    }
    // The operations are listed by hand here and above: a new CommandKind has to be added to both
    // loops to be covered.
    for (const CommandKind kind : {CommandKind::Backup, CommandKind::Restore, CommandKind::VerifyBackup, CommandKind::ScheduledBackup}) {
        for (const QString& key : OptionKeys(kind)) {
            // The key as a word of its own: "/file" is no mention of "/file_udl".
            const QRegularExpression word(QRegularExpression::escape(key) + QStringLiteral("(?![a-z_])"));
            EXPECT_TRUE(usage.contains(word)) << key.toStdString();
        }
    }
    // Codes 0 to 4. The digit needs a blank, colon or semicolon before it and a blank after it, as
    // in ": 0 выполнено; 1 ошибка;", so a digit inside a longer number or a word does not count.
    for (int code = 0; code <= 4; ++code)
        EXPECT_TRUE(usage.contains(QRegularExpression(QStringLiteral("[\\s:;]%1 ").arg(code)))) << code;
}

// Looks at the number of logins, first on a server that refuses them and then on one that the
// settings do not name. A second attempt costs time and may count towards the lockout of an
// account.
TEST_F(CommandLineProcess, TheOperationsLoginIsTheRunsOnlyConnectionAttempt)
{
    // The settings name a server that refuses every login: the start-up made its own attempt there
    // and the operation a second one.
    Server.RefuseLogins(QStringLiteral("Login failed for user 'sa'."));
    ProcessRun run = Start({QStringLiteral("-backup_db"), QStringLiteral("/not_add_file"), QStringLiteral("/file:") + Backup,
                            QStringLiteral("/silent")});
    // The refused login ends the run with 1, and the checks below want the server's reason once,
    // under the general line.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Не удалось подключиться к базе данных."))) << run.Err.toStdString();
    ExpectTheReasonUnder(run.Err);
    EXPECT_EQ(Server.Logins().size(), 1u);

    // The connection string of the command line names another server: the settings' one hears
    // nothing, in the silent run and in the window's alike.
    TdsTestServer target;
    // The second server got none of the answers SetUp gave to the first, so the space query needs
    // its reply here.
    target.Answer(QStringLiteral("sp_spaceused"), SpaceUsed());
    const QStringList arguments{QStringLiteral("-backup_db"), QStringLiteral("/not_add_file"), QStringLiteral("/not_show_form"),
                                QStringLiteral("/file:") + Backup,
                                QStringLiteral("/connection_string:Provider=SQLOLEDB.1;User ID=sa;Password=S3cret;Initial Catalog=Sales;"
                                               "Data Source=")
                                    + target.DataSource()};
    run = Start(arguments + QStringList{QStringLiteral("/silent")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The same arguments without /silent, on the offscreen platform: the main window exists this
    // time, and its start must not connect to the server of the settings either.
    run = Start(arguments, true);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(target.Statements().filter(QStringLiteral("BACKUP DATABASE")).size(), 2);
    // Still the one login of the first run, although two more runs have read the same settings.
    EXPECT_EQ(Server.Logins().size(), 1u);
}

// Two links lead out of the installation folder, one to a folder and one to a file. A path through
// the folder link is left out; the file link is replaced by a regular file, so its target is not
// written to.
TEST_F(CommandLineProcess, RestoreNeverWritesThroughALinkOutOfTheFolder)
{
    const QString outside = Dir.filePath(QStringLiteral("outside/"));
    WriteFile(outside + QStringLiteral("victim.txt"), "victim");
    // Read-only: a permission change through the link would show.
    ASSERT_EQ(chmod(QFile::encodeName(outside + QStringLiteral("victim.txt")).constData(), 0400), 0);
    ASSERT_TRUE(QFile::link(Dir.filePath(QStringLiteral("outside")), Install + QStringLiteral("lib")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("victim.txt"), Install + QStringLiteral("tamsel.cfg")));
    Server.Answer(QStringLiteral("SELECT * FROM backup_files"),
                  FilesTable({{QStringLiteral("lib\\\\x.dll"), "through the folder link"},
                              {QStringLiteral("tamsel.cfg"), "config"}}));
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="), FilesTable({}));

    const ProcessRun run = Start({QStringLiteral("-restore_db"), QStringLiteral("/file:") + Backup,
                                  QStringLiteral("/path_db:") + Dir.filePath(QStringLiteral("data")), QStringLiteral("/restore_file"),
                                  QStringLiteral("/not_show_form"), QStringLiteral("/silent")});

    EXPECT_EQ(run.ExitCode, 3) << run.Err.toStdString();
    // Hidden entries are listed too, so a temporary file left in the outside folder would show as
    // well.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("victim.txt")});
    EXPECT_EQ(ReadAll(outside + QStringLiteral("victim.txt")), "victim");
    struct stat victim {};
    // The mode is read after the run and has to be the 0400 set above: making the file writable
    // through the link would change it even if the content stayed the same.
    ASSERT_EQ(stat(QFile::encodeName(outside + QStringLiteral("victim.txt")).constData(), &victim), 0);
    EXPECT_EQ(victim.st_mode & 0777, 0400u);
    // The link itself gave way to the stored content. Had it been kept, the next check would read
    // config through it from victim.txt.
    EXPECT_FALSE(QFileInfo(Install + QStringLiteral("tamsel.cfg")).isSymLink());
    EXPECT_EQ(ReadAll(Install + QStringLiteral("tamsel.cfg")), "config");
    // The two doubled backslashes in the literal are the path as stored, which the message repeats
    // unchanged. This row is the reason for exit code 3.
    EXPECT_TRUE(run.Err.contains(QStringLiteral("lib\\\\x.dll — путь через ссылку вне папки программы"))) << run.Err.toStdString();
}

// Four runs against one server in turn: /verify on a good file, /verify on a damaged one, the
// setting alone, and the setting overruled by /not_verify.
TEST_F(CommandLineProcess, VerifyOptionAndSettingEachEndWithTheirExitCode)
{
    Server.Answer(QStringLiteral("RESTORE VERIFYONLY"),
                  TdsReply().Info({3262, 1, 10, QStringLiteral("The backup set on file 1 is valid.")}).Done());
    const QStringList base{QStringLiteral("-backup_db"), QStringLiteral("/db_name:Sales"), QStringLiteral("/not_add_file"),
                           QStringLiteral("/file:") + Backup, QStringLiteral("/silent")};
    // The number of checks since the start of the test, so it goes 1, 2, 3 over the runs and stays
    // at 3 after the last.
    const auto verified = [this] { return Server.Statements().filter(QStringLiteral("RESTORE VERIFYONLY")).size(); };

    ProcessRun run = Start(base + QStringList{QStringLiteral("/VERIFY")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    ASSERT_EQ(Backups().size(), 1);
    // Verifying also changes the backup itself: it is written with CHECKSUM, which gives the later
    // check page and backup checksums to compare.
    EXPECT_TRUE(Backups().last().endsWith(QStringLiteral("NOFORMAT , CHECKSUM"))) << Backups().last().toStdString();
    EXPECT_EQ(verified(), 1);
    EXPECT_TRUE(run.Out.contains(QStringLiteral("Проверяется резервная копия базы данных."))) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("Копия проверена сервером"))) << run.Out.toStdString();

    // A damaged file: exit code 1 and the reason on the standard error.
    Server.Answer(QStringLiteral("RESTORE VERIFYONLY"),
                  TdsReply().Errors({{3189, 1, 16, QStringLiteral("Damage to the backup set was detected.")},
                                     {3013, 1, 16, QStringLiteral("VERIFY DATABASE is terminating abnormally.")}}));
    run = Start(base + QStringList{QStringLiteral("/verify")});
    // The BACKUP succeeded, yet the run counts as failed, because its file could not be restored
    // from.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("не прошла проверку: файл копии непригоден для восстановления.")))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Damage to the backup set was detected."))) << run.Err.toStdString();
    // The success message must wait for the check; printed straight after BACKUP it would
    // contradict the exit code.
    EXPECT_FALSE(run.Out.contains(QStringLiteral("успешно"))) << run.Out.toStdString();
    EXPECT_EQ(verified(), 2);

    // The setting turns it on; /not_verify turns it off again for one run.
    QFile settings(App + QStringLiteral("settings.ini"));
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write("[backup]\nverify=1\n");
    // Closing writes the buffered lines out before the next process reads the settings.
    settings.close();
    run = Start(base);
    // The server still answers with the damage, so exit code 1 shows that the setting alone
    // started the check.
    EXPECT_EQ(run.ExitCode, 1) << run.Err.toStdString();
    EXPECT_EQ(verified(), 3);
    run = Start(base + QStringList{QStringLiteral("/not_verify")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(verified(), 3);
    // The statement now ends with the blank after NOFORMAT: without the check the CHECKSUM option
    // is gone too.
    EXPECT_TRUE(Backups().last().endsWith(QStringLiteral("NOFORMAT "))) << Backups().last().toStdString();
}

// A test restore reads the header, restores under a scratch name, runs DBCC CHECKDB and drops the
// scratch database. Three runs follow: a clean one, one with errors found, and one whose file does
// not exist.
TEST_F(CommandLineProcess, TestRestoreEndsWithZeroWhenCleanAndOneOtherwise)
{
    Server.Answer(QStringLiteral("RESTORE HEADERONLY"),
                  TdsReply().Rows({{QStringLiteral("DatabaseName"), TdsType::NVarChar, 128},
                                   {QStringLiteral("BackupSize"), TdsType::BigInt}},
                                  {{QStringLiteral("tamsel"), 1048576}}));
    // A NULL id says that no database has the scratch name, so it is free to use.
    Server.Answer(QStringLiteral("select DB_ID("), TdsReply().Rows({{QStringLiteral("id"), TdsType::Int}}, {{QVariant()}}));
    const QString scratch = Dir.filePath(QStringLiteral("scratch"));
    const QStringList base{QStringLiteral("-Verify_Backup"), QStringLiteral("/file:") + Backup, QStringLiteral("/path_db:") + scratch,
                           QStringLiteral("/silent")};

    ProcessRun run = Start(base);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("Проверка восстановления из файла \"") + Backup + QStringLiteral("\" прошла успешно.")))
        << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("DBCC CHECKDB: ошибок не найдено."))) << run.Out.toStdString();
    const QString restore = LastRequest(Server, QStringLiteral("RESTORE DATABASE")).Statement();
    // The scratch name is the database name from the header, here tamsel, followed by _proverka_
    // and a part that is not checked because it differs from run to run.
    EXPECT_TRUE(restore.startsWith(QStringLiteral("RESTORE DATABASE [tamsel_proverka_"))) << restore.toStdString();
    // The files of the scratch database go to the folder of /path_db, under names that begin like
    // the database.
    EXPECT_TRUE(restore.contains(QStringLiteral("TO N'") + scratch + QStringLiteral("/tamsel_proverka_"))) << restore.toStdString();
    EXPECT_EQ(Server.Statements().filter(QStringLiteral("DROP DATABASE")).size(), 1);

    // CHECKDB finds corruption: exit code 1, the errors on the standard error without the window.
    Server.Answer(QStringLiteral("DBCC CHECKDB"),
                  TdsReply().Errors({{8928, 1, 16, QStringLiteral("Page (1:153) could not be processed.")},
                                     {8989, 1, 16, QStringLiteral("CHECKDB found 0 allocation errors and 1 consistency errors.")}}));
    // /not_show_form suppresses the final information; the errors found must reach standard error
    // all the same.
    run = Start(base + QStringList{QStringLiteral("/not_show_form")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("DBCC CHECKDB нашла ошибки:\nPage (1:153) could not be processed.\n")))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("could not be processed."))) << run.Err.toStdString();
    // Two drops after two runs: the scratch database goes away after a failed check as well as
    // after a clean one.
    EXPECT_EQ(Server.Statements().filter(QStringLiteral("DROP DATABASE")).size(), 2);

    // No such file: exit code 1 before anything reaches the server.
    run = Start({QStringLiteral("-verify_backup"), QStringLiteral("/file:") + Dir.filePath(QStringLiteral("none.bak")),
                 QStringLiteral("/silent")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("не найден."))) << run.Err.toStdString();
    // Still the two restores of the runs before, so the third run restored nothing.
    EXPECT_EQ(Server.Statements().filter(QStringLiteral("RESTORE DATABASE")).size(), 2);
}

// The file holds two sets. Without /position the last one is restored, which is number 2 here; a
// given number is passed on as FILE = n, and a number beyond the end is refused once the header
// has been read.
TEST_F(CommandLineProcess, PositionChoosesTheSetOfTheFileTheLastByDefault)
{
    Server.Answer(QStringLiteral("RESTORE HEADERONLY"), BackupSetsReply(TwoSetsOfOneDay()));
    Server.Answer(QStringLiteral("select DB_ID("), TdsReply().Rows({{QStringLiteral("id"), TdsType::Int}}, {{QVariant()}}));
    const QStringList restore{QStringLiteral("-restore_db"), QStringLiteral("/file:") + Backup,
                              QStringLiteral("/path_db:") + Dir.filePath(QStringLiteral("data")), QStringLiteral("/silent")};
    struct Case {
        QStringList Options;
        int Position;
    };
    // The default is tried beside both explicit numbers. Case 1 matters most: it differs from the
    // default, so an option that was dropped on the way would show.
    for (const Case& c : {Case{{}, 2}, Case{{QStringLiteral("/position:1")}, 1}, Case{{QStringLiteral("/POSITION:2")}, 2}}) {
        const ProcessRun run = Start(restore + c.Options);
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        const QString file = QStringLiteral("FILE = ") + QString::number(c.Position);
        EXPECT_TRUE(LastRequest(Server, QStringLiteral("RESTORE DATABASE")).Statement().contains(QStringLiteral("WITH\r\n") + file + QLatin1Char(',')));
        // The list of files has to be read from the same set as the restore. With different
        // numbers the files to move could belong to another database.
        EXPECT_TRUE(LastRequest(Server, QStringLiteral("FILELISTONLY")).Statement().endsWith(QStringLiteral(" WITH ") + file));
        // The final information says which of the two sets was restored.
        EXPECT_TRUE(run.Out.contains(QStringLiteral("восстанавливается копия № ") + QString::number(c.Position) + QStringLiteral(" из 2 от ")))
            << run.Out.toStdString();
    }
    // The test restore takes it too.
    ProcessRun run = Start({QStringLiteral("-verify_backup"), QStringLiteral("/file:") + Backup, QStringLiteral("/position:1"),
                            QStringLiteral("/path_db:") + Dir.filePath(QStringLiteral("scratch")), QStringLiteral("/silent")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(LastRequest(Server, QStringLiteral("RESTORE DATABASE")).Statement().contains(QStringLiteral("WITH\r\nFILE = 1,")));

    // A set the file does not hold, and values that are no position, are refused: nothing restored.
    const qsizetype restores = Server.Statements().filter(QStringLiteral("RESTORE DATABASE")).size();
    // Three is a valid number in itself; that the file holds two sets is known only from the
    // header.
    run = Start(restore + QStringList{QStringLiteral("/position:3")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("нет резервной копии № 3 (копий в файле: 2)."))) << run.Err.toStdString();
    // No value at all, zero, a word and a negative number: positions are counted from 1.
    for (const QString& bad : {QStringLiteral("/position"), QStringLiteral("/position:0"), QStringLiteral("/position:last"),
                               QStringLiteral("/position:-1")}) {
        run = Start(restore + QStringList{bad});
        EXPECT_EQ(run.ExitCode, 1) << bad.toStdString();
        EXPECT_TRUE(run.Err.contains(QStringLiteral("Недопустимое значение ") + bad.toLower())) << run.Err.toStdString();
    }
    EXPECT_EQ(Server.Statements().filter(QStringLiteral("RESTORE DATABASE")).size(), restores);
}

// Whether the value is a number can be told without the server, so both operations that take
// /position refuse it before they connect. A number that is too high has to wait for the file's
// header.
TEST_F(CommandLineProcess, APositionThatIsNoNumberIsRefusedBeforeALogin)
{
    for (const QString& operation : {QStringLiteral("-restore_db"), QStringLiteral("-verify_backup")}) {
        const ProcessRun run = Start({operation, QStringLiteral("/file:") + Backup, QStringLiteral("/path_db:") + Dir.filePath(QStringLiteral("data")),
                                      QStringLiteral("/position:abc"), QStringLiteral("/silent")});
        EXPECT_EQ(run.ExitCode, 1) << operation.toStdString();
        EXPECT_TRUE(run.Err.contains(QStringLiteral("Недопустимое значение /position:abc. Допустимы: /position:1, /position:2,")))
            << run.Err.toStdString();
    }
    EXPECT_TRUE(Server.Logins().empty());
}

// Ends the process in the middle of the restore. It has to cancel the statement, drop the scratch
// database and report the interruption, since nobody else would know of a database left on the
// server.
TEST_F(CommandLineProcess, ATestRestoreStoppedByTheSystemStillDropsTheScratchDatabase)
{
    Server.Answer(QStringLiteral("select DB_ID("), TdsReply().Rows({{QStringLiteral("id"), TdsType::Int}}, {{QVariant()}}));
    Server.Answer(QStringLiteral("RESTORE HEADERONLY"),
                  TdsReply().Rows({{QStringLiteral("DatabaseName"), TdsType::NVarChar, 128}}, {{QStringLiteral("tamsel_ts")}}));
    // The restore would run for a minute; the process is asked to end (SIGTERM) meanwhile.
    Server.Answer(QStringLiteral("RESTORE DATABASE"), TdsReply().Pause(60000).Done());
    // Start waits for the end of the process, but this test needs it running, so the same
    // environment is built here and the process is handled directly.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("ODBCSYSINI"), Dir.filePath(QStringLiteral("odbc")));
    environment.insert(QStringLiteral("ODBCINI"), Dir.filePath(QStringLiteral("odbc/odbc.ini")));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(App + QStringLiteral("kestrum"), {QStringLiteral("-verify_backup"), QStringLiteral("/file:") + Backup,
                                                    QStringLiteral("/path_db:") + Dir.filePath(QStringLiteral("scratch")),
                                                    QStringLiteral("/silent")});
    // The signal may be sent only after the restore has reached the server; earlier there would be
    // no scratch database to drop.
    ASSERT_TRUE(Server.WaitForRequest(QStringLiteral("RESTORE DATABASE"), 30));
    process.terminate();
    // Thirty seconds against the sixty of the pause: finishing in time proves that the restore was
    // cancelled and not waited for.
    ASSERT_TRUE(process.waitForFinished(30000));
    // A process killed by SIGTERM would report a crash here. A normal exit means that the signal
    // was handled and the cleanup could run.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Прервано по запросу"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("\" удалена."))) << err.toStdString();
    const QStringList drops = Server.Statements().filter(QStringLiteral("DROP DATABASE"));
    // Fatal, as the next line reads the first element.
    ASSERT_EQ(drops.size(), 1);
    EXPECT_TRUE(drops[0].contains(QStringLiteral("[tamsel_ts_proverka_"))) << drops[0].toStdString();
}

namespace {

// A scheduled run of the profile in settings.ini, the server on this machine writing the file while
// its BACKUP runs.
class ScheduledProcess : public CommandLineProcess {
protected:
    // The base has to come first, because the schedule is appended to the settings.ini it writes
    // and the answers below replace the ones it gave.
    void SetUp() override
    {
        CommandLineProcess::SetUp();
        Folder = Dir.filePath(QStringLiteral("backups"));
        // The profile: database tamsel, the folder for the copies, no program files, two copies
        // kept. QString::arg is applied to the new part alone, so percent signs in the existing
        // settings are not touched.
        WriteFile(App + QStringLiteral("settings.ini"),
                  ReadAll(App + QStringLiteral("settings.ini"))
                      + QStringLiteral("[schedule]\ndb_name=tamsel\nfolder=%1\nadd_file=0\nkeep=2\n").arg(Folder).toUtf8());
        Server.Answer(QStringLiteral("@@SERVERNAME"), ServerNameReply());
        // The pause gives the thread of RunWhileTheServerWrites time to put the file in place
        // before the program hears that the backup is done and looks for it.
        Server.Answer(QStringLiteral("BACKUP DATABASE"), TdsReply().Pause(1500).Done());
        Server.Answer(QStringLiteral("RESTORE VERIFYONLY"),
                      TdsReply().Info({3262, 1, 10, QStringLiteral("The backup set on file 1 is valid.")}).Done());
        Server.Answer(QStringLiteral("RESTORE HEADERONLY"), WrittenHeaderReply());
    }

    // Plays the part of the server's disk: a thread waits for the BACKUP and writes a file to the
    // path named in it, while Start runs the program. The path must be read from the statement,
    // because the run chooses the file name itself.
    ProcessRun RunWhileTheServerWrites(const QStringList& Arguments)
    {
        std::thread disk([this] {
            // If no BACKUP arrives within thirty seconds the thread writes nothing and ends, so
            // the join below cannot block for good.
            if (Server.WaitForRequest(QStringLiteral("BACKUP DATABASE"), 30))
                WriteFile(BackupDiskOf(LastRequest(Server, QStringLiteral("BACKUP DATABASE")).Statement()), "backup");
        });
        const ProcessRun run = Start(Arguments);
        disk.join();
        return run;
    }

    QStringList LogLines() const
    {
        // The last line ends with a newline too, and skipping empty parts keeps it from counting
        // as another entry.
        return QString::fromUtf8(ReadAll(Folder + QStringLiteral("/kestrum_schedule.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString Folder;
};

}  // namespace

// The summary is a single line meant for a scheduler's log: result, file name, size, number of
// copies kept and deleted. The same line goes to the run log beside the copies.
TEST_F(ScheduledProcess, ADoneRunPrintsOneSummaryLineAndLogsIt)
{
    const ProcessRun run = RunWhileTheServerWrites({QStringLiteral("-Scheduled_Backup")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QStringList out = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 1) << run.Out.toStdString();
    EXPECT_TRUE(out[0].startsWith(QStringLiteral("Плановая копия базы \"tamsel\": готово, файл tamsel_FULL_"))) << out[0].toStdString();
    // The file written by the thread holds the six bytes of "backup", which round to 0.0
    // megabytes. One copy is below the limit of two, so nothing is deleted.
    EXPECT_TRUE(out[0].endsWith(QStringLiteral("Z.bak (0.0 МБ) проверен; хранится копий: 1, удалено: 0."))) << out[0].toStdString();
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    // Silent without being asked: nothing but the summary, no progress lines.
    const QStringList backups = Backups();
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups[0].endsWith(QStringLiteral(", CHECKSUM")));
    const QStringList files = QDir(Folder).entryList(QDir::Files, QDir::Name);
    // The run leaves the list of copies, the log and the copy itself. In order of name both
    // kestrum files come before tamsel_FULL_, so the copy is files[2].
    ASSERT_EQ(files.size(), 3) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(files[0], QStringLiteral("kestrum_backups.json"));
    EXPECT_EQ(files[1], QStringLiteral("kestrum_schedule.log"));
    EXPECT_EQ(ReadAll(Folder + QLatin1Char('/') + files[2]), "backup");
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 1);
    // The part before the first tab differs from run to run and is cut off. What remains is the
    // exit code, a tab and the very line that was printed.
    EXPECT_EQ(log[0].section(QLatin1Char('\t'), 1), QStringLiteral("0\t") + out[0]);
}

// The copy is made but fails its check. The older file must stay, whatever the limit of copies
// says, for it may be the last one that can be restored.
TEST_F(ScheduledProcess, AFailedRunEndsWithExitCodeOneAndDeletesNothing)
{
    // A file already in the folder stays: a failed run deletes nothing.
    WriteFile(Folder + QStringLiteral("/old.bak"), "old");
    Server.Answer(QStringLiteral("RESTORE VERIFYONLY"),
                  TdsReply().Errors({{3189, 1, 16, QStringLiteral("Damage to the backup set was detected.")},
                                     {3013, 1, 16, QStringLiteral("VERIFY DATABASE is terminating abnormally.")}}));
    const ProcessRun run = RunWhileTheServerWrites({QStringLiteral("-scheduled_backup"), QStringLiteral("/db_name:tamsel")});
    EXPECT_EQ(run.ExitCode, 1);
    const QStringList out = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 1) << run.Out.toStdString();
    EXPECT_TRUE(out[0].startsWith(QStringLiteral("Плановая копия базы \"tamsel\": ошибка, Резервная копия \""))) << out[0].toStdString();
    // The summary keeps to one line and says that nothing was deleted; the server's own words go
    // to standard error.
    EXPECT_TRUE(out[0].endsWith(QStringLiteral("не прошла проверку: файл копии непригоден для восстановления. Ничего не удалено.")))
        << out[0].toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Damage to the backup set was detected."))) << run.Err.toStdString();
    // The copy that failed its check is gone from the folder, and there is no list of copies
    // either. The log is still written.
    EXPECT_EQ(QDir(Folder).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("kestrum_schedule.log"), QStringLiteral("old.bak")}));
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 1);
    // The same form as after success, with code 1 in place of 0.
    EXPECT_EQ(log[0].section(QLatin1Char('\t'), 1), QStringLiteral("1\t") + out[0]);
}

// The profile decides folder and file name, so /file contradicts the operation and is refused
// rather than ignored. Start is used directly: no BACKUP will come for the thread to wait for.
TEST_F(ScheduledProcess, AFileOptionIsRefused)
{
    const ProcessRun run = Start({QStringLiteral("-scheduled_backup"), QStringLiteral("/file:") + Backup});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Ключ /file не действует для -scheduled_backup"))) << run.Err.toStdString();
    EXPECT_TRUE(Backups().isEmpty());
}

// A scheduled run checks its options as the other operations do, but still owes its caller a
// summary line, since the caller may keep nothing but standard output.
TEST_F(ScheduledProcess, OptionsAreCheckedBeforeAnyLogin)
{
    const struct {
        QStringList Options;
        const char* Error;
    } cases[] = {
        {{QStringLiteral("/silent:yes")}, "Недопустимое значение /silent:yes. Допустимы: /silent."},
        {{QStringLiteral("/verify:no")}, "Недопустимое значение /verify:no. Допустимы: /verify, /not_verify."},
        {{QStringLiteral("/on_files_error:maybe")}, "Недопустимое значение /on_files_error:maybe."},
        {{QStringLiteral("/db_name:")}, "Пустое имя базы данных (/db_name)."},
        {{QStringLiteral("/file:") + QStringLiteral("x.bak")}, "Ключ /file не действует для -scheduled_backup"},
        // Given without a value it is still the folder of another operation.
        {{QStringLiteral("/FILE")}, "Ключ /file не действует для -scheduled_backup"},
        {{QStringLiteral("/file:")}, "Ключ /file не действует для -scheduled_backup"},
    };
    // The runs share one server, so the empty login list after the loop holds for them together.
    for (const auto& c : cases) {
        const std::string label = c.Options.join(QLatin1Char(' ')).toStdString();
        const ProcessRun run = Start(QStringList{QStringLiteral("-scheduled_backup")} + c.Options);
        EXPECT_EQ(run.ExitCode, 1) << label;
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Error))) << label << '\n'
                                                                  << run.Err.toStdString();
        // Still the one summary line of a failed run, and no usage.
        EXPECT_TRUE(run.Out.startsWith(QStringLiteral("Плановая копия базы \"tamsel\": ошибка, "))) << label << '\n'
                                                                                                    << run.Out.toStdString();
        EXPECT_FALSE(run.Err.contains(QStringLiteral("Использование:"))) << label;
    }
    EXPECT_TRUE(Server.Logins().empty());
    EXPECT_TRUE(Backups().isEmpty());
}

// Ends the process during the BACKUP. The half-written file has to go, because it would look like
// a copy later on, while the older copy and the log entry stay.
TEST_F(ScheduledProcess, AStopOfTheTaskCancelsTheBackupDeletesNothingAndLogsTheStop)
{
    WriteFile(Folder + QStringLiteral("/old.bak"), "old");
    // The BACKUP would run for a minute; the scheduler stops the run (SIGTERM) meanwhile.
    Server.Answer(QStringLiteral("BACKUP DATABASE"), TdsReply().Pause(60000).Done());
    // Built by hand for the same reason as in the stopped test restore: the process has to be
    // reachable while it runs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("ODBCSYSINI"), Dir.filePath(QStringLiteral("odbc")));
    environment.insert(QStringLiteral("ODBCINI"), Dir.filePath(QStringLiteral("odbc/odbc.ini")));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(App + QStringLiteral("kestrum"), {QStringLiteral("-scheduled_backup")});
    ASSERT_TRUE(Server.WaitForRequest(QStringLiteral("BACKUP DATABASE"), 30));
    // What the server has written so far.
    const QString partial = BackupDiskOf(LastRequest(Server, QStringLiteral("BACKUP DATABASE")).Statement());
    // Put there by the test in place of the server, before the signal, so that the program has a
    // partial file to remove.
    WriteFile(partial, "half a backup");
    process.terminate();
    // The limit is half of the pause, so the BACKUP cannot simply have run to its end.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Compared whole: a single line with the reason, and no progress or success text before it.
    EXPECT_EQ(out.trimmed(), QStringLiteral("Плановая копия базы \"tamsel\": ошибка, Прервано по запросу (Ctrl+C или завершение процесса). Ничего не удалено."))
        << out.toStdString() << QString::fromUtf8(process.readAllStandardError()).toStdString();
    // The partial file is removed, the old backup stays, the stop is in the run log.
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_EQ(QDir(Folder).entryList(QDir::Files, QDir::Name), (QStringList{QStringLiteral("kestrum_schedule.log"), QStringLiteral("old.bak")}));
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 1);
    // Being stopped is logged with code 1, like another failure, so the log has no gap for this
    // run.
    EXPECT_EQ(log[0].section(QLatin1Char('\t'), 1), QStringLiteral("1\t") + out.trimmed());
    // After the interruption the program does not go on to check the file it has just given up.
    EXPECT_TRUE(Server.Statements().filter(QStringLiteral("RESTORE VERIFYONLY")).isEmpty());
}

// Three unusable folders: none, a relative path, which would depend on the directory the scheduler
// starts in, and a share in Windows notation, which is no full path on this system.
TEST_F(ScheduledProcess, AProfileWithoutAUsableFolderFailsBeforeAnyLogin)
{
    const QByteArray settings = ReadAll(App + QStringLiteral("settings.ini"));
    for (const QString& folder : {QString(), QStringLiteral("backups/relative"), QStringLiteral("\\\\fileserver\\backup")}) {
        // Edited from the original text each time. A copy changed before would no longer contain
        // the line that is searched for.
        QByteArray edited = settings;
        edited.replace(QStringLiteral("folder=%1").arg(Folder).toUtf8(), QStringLiteral("folder=%1").arg(folder).toUtf8());
        WriteFile(App + QStringLiteral("settings.ini"), edited);
        const ProcessRun run = Start({QStringLiteral("-scheduled_backup")});
        EXPECT_EQ(run.ExitCode, 1) << folder.toStdString();
        // An empty folder and one that is not a full path get different messages, so the user
        // knows whether to add the setting or to correct it.
        EXPECT_TRUE(run.Err.contains(folder.isEmpty() ? QStringLiteral("Не указана папка плановых копий")
                                                      : QStringLiteral("должна быть полным путем этого компьютера")))
            << run.Err.toStdString();
    }
    EXPECT_TRUE(Server.Logins().empty());
}

TEST_F(ScheduledProcess, TheRunsOnlyLoginIsItsOwnWithoutADisplay)
{
    // Start() gives no display at all: the run is silent by itself and never prints the usage. A
    // server that refuses every login counts the attempts: the start-up makes none of its own.
    Server.RefuseLogins(QStringLiteral("Login failed for user 'sa'."));
    ProcessRun run = Start({QStringLiteral("-scheduled_backup")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Не удалось подключиться к базе данных."))) << run.Err.toStdString();
    ExpectTheReasonUnder(run.Err);
    EXPECT_FALSE(run.Err.contains(QStringLiteral("Использование:"))) << run.Err.toStdString();
    // One attempt for the whole run; a second would come from the start-up connecting on its own
    // account.
    EXPECT_EQ(Server.Logins().size(), 1u);
}

TEST_F(ScheduledProcess, AKeyOfAnotherOperationIsNamedAndTheRunGoesOn)
{
    // /position and /path_db belong to the restore and the test restore: named and ignored.
    const ProcessRun run = RunWhileTheServerWrites({QStringLiteral("-scheduled_backup"), QStringLiteral("/position:2"),
                                                    QStringLiteral("/path_db:x")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The whole stream again: two notes in the order of the arguments, without their values, and
    // no further warning. Keys of other operations are treated like misspelt ones, except /file,
    // which is refused.
    EXPECT_EQ(run.Err, QStringLiteral("Неизвестный ключ пропущен: /position\nНеизвестный ключ пропущен: /path_db\n"));
    EXPECT_FALSE(run.Err.contains(QStringLiteral("Использование:")));
    EXPECT_EQ(Backups().size(), 1);
    // The run's own login and no other (this server names no session for @@SPID, so no connection
    // watches the progress).
    const std::vector<TdsLoginRecord> logins = Server.Logins();
    // Compare the silent backup with progress, where @@SPID is answered and the session can be
    // watched.
    EXPECT_EQ(logins.size(), 1u);
}
