// The journal under load: what the user waits for with texts of a megabyte from a server (a row click and a
// filter keystroke in the journal window, the status window showing half a megabyte) and while a journal of
// 100,000 documents of the first version is brought forward (how long until the window may show, and until
// the journal is written again). Wall and CPU time of each, the median of 5 runs where a step repeats.
#include "BenchTimes.h"
#include "journal/JournalStore.h"
#include "journal/OperationJournal.h"
#include "journal/SqlConnection.h"
#include "windows/JournalForm.h"
#include "windows/JournalModel.h"
#include "windows/Unit4.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace quorvel;
using quorvel::bench::Once;
using quorvel::bench::Times;

namespace {

constexpr int kRuns = 5;
constexpr int kLongTextDocuments = 20;
constexpr int kLongText = 1000000;
constexpr int kOldDocuments = 100000;

Times Median(const std::function<void()>& work)
{
    return bench::Median(kRuns, work);
}

void Report(const char* what, Times t)
{
    std::printf("%-62s %10.1f ms wall %10.1f ms cpu\n", what, t.wall, t.cpu);
    std::fflush(stdout);
}

JournalRecord Operation(JournalOperation operation, int i, const QString& result)
{
    JournalRecord r;
    r.When = QDateTime::currentDateTimeUtc().addSecs(-10000 + i);
    r.Operation = operation;
    r.Server = QStringLiteral("127.0.44.1");
    r.Number = QStringLiteral("10005000/020326/%1").arg(i, 7, 10, QLatin1Char('0'));
    if (operation != JournalOperation::Status) {
        r.DocumentPath = QStringLiteral("/home/declarant/long/declaration_%1.xml").arg(i);
        r.Sha256 = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
        r.Kind = QStringLiteral("ДТ");
    }
    r.Result = result;
    return r;
}

// Documents whose status answer is a single line of a megabyte (the worst for a list: its first line is all
// of it), among ordinary ones.
bool FillLongTexts(const QString& path)
{
    JournalStore store(path);
    const QString longText = QStringLiteral("Зарегистрирован ") + QString(kLongText, QLatin1Char('x'));
    for (int i = 0; i < 200; ++i) {
        const bool longOne = i % (200 / kLongTextDocuments) == 0;
        if (!store.Append(Operation(JournalOperation::Send, i, QString()))
            || !store.Append(Operation(JournalOperation::Status, i, longOne ? longText : QStringLiteral("Зарегистрирован\n"))))
            return false;
    }
    return true;
}

// A journal as the first version wrote it: a send and a status for each document, nothing else.
bool FillVersion1(const QString& path)
{
    SqlConnection old(path, QString());
    QSqlDatabase db = old.Database();
    if (!db.open())
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA journal_mode = WAL"))
           && q.exec(QStringLiteral(
               "CREATE TABLE operations (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, operation TEXT NOT NULL,"
               " document_path TEXT NOT NULL, sha256 TEXT NOT NULL, kind TEXT NOT NULL, server TEXT NOT NULL,"
               " port INTEGER NOT NULL, number TEXT NOT NULL, result TEXT NOT NULL, check_errors INTEGER NOT NULL,"
               " error_code INTEGER NOT NULL, error_message TEXT NOT NULL)"))
           && q.exec(QStringLiteral(
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                         " INSERT INTO operations (at, operation, document_path, sha256, kind, server, port, number, result,"
                         " check_errors, error_code, error_message)"
                         " SELECT strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || (i * 300) || ' seconds'), 'send',"
                         " '/home/declarant/documents/' || (i / 1000) || '/declaration_' || i || '.xml', printf('%064x', i), 'ДТ',"
                         " '127.0.44.1', 443, printf('10005000/010125/%07d', i), '', -1, 0, '' FROM n"
                         " UNION ALL SELECT strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || (i * 300 + 5) || ' seconds'), 'status',"
                         " '', '', '', '127.0.44.1', 443, printf('10005000/010125/%07d', i), 'Зарегистрирован' || char(10) ||"
                         " '2025-01-01' || char(10) || 'Документ зарегистрирован' || char(10), -1, 0, '' FROM n ORDER BY 1")
                         .arg(kOldDocuments))
           && q.exec(QStringLiteral("PRAGMA user_version = 1"));
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;

    // Texts of a megabyte.
    const QString longPath = dir.filePath(QStringLiteral("long.sqlite"));
    if (!FillLongTexts(longPath)) {
        std::fprintf(stderr, "cannot fill the journal\n");
        return 1;
    }
    {
        TJournalForm window(longPath);
        window.resize(980, 560);
        window.show();
        QApplication::processEvents();
        int row = 0;
        // Rows 0, 10, 20…: the documents whose status is a megabyte long (newest first: 199, 189…; 190 is long).
        Report("journal window: click a row whose history holds 1 MB", Median([&] {
                   window.Grid->clearSelection();
                   QApplication::processEvents();
                   window.Grid->selectRow(9 + 10 * (row++ % 5));
                   QApplication::processEvents();
               }));
        int piece = 0;
        Report("journal window: a filter keystroke, 1 MB statuses listed", Median([&] {
                   window.FilterEdit->setText(QStringLiteral("declaration_1%1").arg(piece++ % 2));
                   QApplication::processEvents();
               }));
    }
    {
        TForm4 form;
        form.show();
        QApplication::processEvents();
        const QString answer = QStringLiteral("Зарегистрирован\n2026-03-02\n") + QString(500000, QLatin1Char('x')) + QLatin1Char('\n');
        Report("status window: show an answer of 0.5 MB", Median([&] {
                   form.RichEdit1->clear();
                   QApplication::processEvents();
                   form.SetAnswerText(answer);
                   QApplication::processEvents();
               }));
    }

    // Bringing forward.
    const QString oldPath = dir.filePath(QStringLiteral("old.sqlite"));
    const Times filled = Once([&] {
        if (!FillVersion1(oldPath))
            std::abort();
    });
    std::printf("a first-version journal of %d documents (%d operations): %.1f MB, written in %.0f ms\n", kOldDocuments,
                2 * kOldDocuments, static_cast<double>(QFileInfo(oldPath).size()) / 1e6, filled.wall);
    const QString copyPath = dir.filePath(QStringLiteral("old-copy.sqlite"));
    QFile::copy(oldPath, copyPath);
    Report("brought forward on opening, as one step (the window waits)", Once([&] {
               const JournalStore store(copyPath);
               if (!store.IsOpen())
                   std::abort();
           }));
    std::unique_ptr<OperationJournal> journal;
    Report("program's journal made: the window may show from here", Once([&] {
               journal = std::make_unique<OperationJournal>(oldPath);
           }));
    const Times waited = Once([&] {
        while (journal->BringingForward()) {
            QThread::msleep(20);
            journal->Poll();
        }
    });
    Report("then brought forward on its thread, until written again", waited);
    std::printf("journal after bringing forward: %s, %zu documents\n", journal->Store().IsOpen() ? "open" : "NOT OPEN",
                journal->Store().Documents({}).size());
    return 0;
}
