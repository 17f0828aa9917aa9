// Fills a journal with 100,000 documents (a send and a status each) and times what the user waits for:
// opening the journal window and typing a filter; the floor is a bare SELECT of the rows the window shows
// (its first page) through the same Qt SQL driver. Times are the median of 7 runs, wall and CPU.
#include "BenchTimes.h"
#include "windows/JournalForm.h"
#include "windows/JournalModel.h"
#include "journal/JournalStore.h"
#include "journal/SqlConnection.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace quorvel;
using quorvel::bench::Once;
using quorvel::bench::Times;

namespace {

constexpr int kDocuments = 100000;
constexpr int kRuns = 7;

Times Median(const std::function<void()>& work)
{
    return bench::Median(kRuns, work);
}

void Report(const char* what, Times t)
{
    std::printf("%-58s %8.2f ms wall %8.2f ms cpu\n", what, t.wall, t.cpu);
}

// The rows of a query the way a view's first page takes them.
int Step(QSqlQuery& query, int rows)
{
    int n = 0;
    while (n < rows && query.next()) {
        query.value(0);
        query.value(1);
        ++n;
    }
    return n;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!(argc > 2 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--show")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A journal file given on the command line is reused (filled by an earlier run when missing).
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("journal.sqlite"));
    if (QFileInfo::exists(path)) {
        // A journal of an older version is brought forward first: the window reads only the current one.
        const JournalStore store(path);
        if (!store.IsOpen()) {
            std::fprintf(stderr, "%s\n", qPrintable(store.Error()));
            return 1;
        }
    } else {
        JournalStore store(path);
        QElapsedTimer fill;
        fill.start();
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
        for (int i = 0; i < kDocuments; ++i) {
            JournalRecord send;
            send.When = start.addSecs(i * 300);
            send.Operation = JournalOperation::Send;
            send.DocumentPath = QStringLiteral("/home/declarant/documents/%1/declaration_%2.xml").arg(i / 1000).arg(i);
            send.Sha256 = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
            send.Kind = QStringLiteral("ДТ");
            send.Server = QStringLiteral("127.0.44.1");
            send.Number = QStringLiteral("10005000/%1/%2").arg(send.When.toString(QStringLiteral("ddMMyy"))).arg(i, 7, 10, QLatin1Char('0'));
            JournalRecord status;
            status.When = send.When.addSecs(5);
            status.Operation = JournalOperation::Status;
            status.Server = send.Server;
            status.Number = send.Number;
            status.Result = QStringLiteral("Зарегистрирован\n%1\nДокумент зарегистрирован\n").arg(status.When.toString(Qt::ISODate));
            if (!store.Append(send) || !store.Append(status)) {
                std::fprintf(stderr, "%s\n", qPrintable(store.Error()));
                return 1;
            }
        }
        std::printf("filled %d documents (%d operations, one transaction each) in %.1f s, %.1f MB\n", kDocuments,
                    2 * kDocuments, static_cast<double>(fill.elapsed()) / 1000.0,
                    static_cast<double>(QFileInfo(path).size()) / 1e6);
    }

    Report("open the journal window (first page shown)", Median([&] {
               TJournalForm window(path);
               window.show();
               QApplication::processEvents();
               if (window.Model().rowCount() == 0)
                   std::abort();
           }));

    TJournalForm window(path);
    window.show();
    QApplication::processEvents();
    int piece = 4217;
    Report("type a filter (number piece, one match)", Median([&] {
               window.FilterEdit->setText(QStringLiteral("%1").arg(++piece, 7, 10, QLatin1Char('0')));
               QApplication::processEvents();
               if (window.Model().rowCount() != 1)
                   std::abort();
           }));
    int folder = 10;
    Report("type a filter (file name piece, 1000 matches)", Median([&] {
               window.FilterEdit->setText(QStringLiteral("declaration_%1").arg(++folder));
               QApplication::processEvents();
           }));
    window.FilterEdit->clear();
    window.FromCheck->setChecked(true);
    window.ToCheck->setChecked(true);
    int day = 100;
    Report("filter by dates (one day, 288 documents)", Median([&] {
               // One refresh: the first box changes quietly, the second one asks for the rows.
               const QDate date = QDate::currentDate().addDays(-++day);
               window.FromDate->blockSignals(true);
               window.FromDate->setDate(date);
               window.FromDate->blockSignals(false);
               window.ToDate->setDate(date);
               QApplication::processEvents();
           }));
    window.FromCheck->setChecked(false);
    window.ToCheck->setChecked(false);
    window.FilterEdit->clear();
    Report("sort by number (header click)", Median([&] {
               window.Model().sort(static_cast<int>(DocumentColumn::Number), Qt::AscendingOrder);
               QApplication::processEvents();
           }));

    // The floor: the same SQL, bare, fetching what the window's first page fetches (256 rows).
    SqlConnection bare(path, QString());
    QSqlDatabase db = bare.Database();
    db.open();
    JournalStore reader(path);
    Report("floor: bare SELECT of the first page, newest first", Median([&] {
               QSqlQuery query(db);
               query.exec(QStringLiteral("SELECT last_time, number, status, kind, file_name, last_operation, last_outcome,"
                                         " server, path, key, sha256, port FROM documents ORDER BY last_time DESC LIMIT 256"));
               Step(query, 256);
           }));
    Report("floor: bare SELECT with the number filter", Median([&] {
               QSqlQuery query(db);
               query.prepare(QStringLiteral("SELECT last_time, number FROM documents WHERE number LIKE ? OR file_name LIKE ?"
                                            " ORDER BY last_time DESC"));
               query.addBindValue(QStringLiteral("%0004217%"));
               query.addBindValue(QStringLiteral("%0004217%"));
               query.exec();
               Step(query, 256);
           }));
    Report("floor: bare SELECT of all 100,000 rows", Median([&] {
               QSqlQuery query(db);
               query.setForwardOnly(true);
               query.exec(QStringLiteral("SELECT last_time, number FROM documents ORDER BY last_time DESC"));
               Step(query, kDocuments);
           }));
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--show")) {
        // For a look at the window on a full journal: it stays open until closed.
        window.Model().sort(static_cast<int>(DocumentColumn::LastTime), Qt::DescendingOrder);
        window.FilterEdit->setText(QStringLiteral("declaration_9999"));
        window.Grid->selectRow(0);
        return QApplication::exec();
    }
    Report("status window completions (5000 latest numbers)", Median([&] { reader.Numbers(5000); }));
    return 0;
}
