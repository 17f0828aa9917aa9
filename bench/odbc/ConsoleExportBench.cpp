// Runs a query through the SQL console's path and saves its export: the records read into the
// console's result model, then written as the export file (header, tab-separated lines ended by
// CR LF, windows-1251), as "Выполнить запрос" and "Сохранить в Excel" do.
//
//   console_export_bench <driver library> <database file> <query> <output file>
//
// Prints the number of rows, the seconds spent in all, of them reading the records into the model
// and writing the file, and the file's size.

#include "SqliteOdbcConnection.h"
#include "tool/core/SqlConsole.h"
#include "tool/core/ToolCore.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <clocale>
#include <cstdio>

using namespace kestrum;

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <driver library> <database file> <query> <output file>\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_ALL, "");
    const QString driver = QString::fromLocal8Bit(argv[1]);
    const QString database = QString::fromLocal8Bit(argv[2]);
    const QString output = QString::fromLocal8Bit(argv[4]);

    QElapsedTimer timer;
    timer.start();
    qint64 rows = 0;
    double reading = 0;
    double writing = 0;
    try {
        OdbcConnection connection;
        bench::OpenSqliteOdbc(connection, driver, database);
        tool::ToolCore core(connection);
        tool::SqlConsole console(core);
        QElapsedTimer phase;
        phase.start();
        console.OpenQuery(QString(), QString::fromLocal8Bit(argv[3]));
        rows = console.Result().RecordCount();
        reading = static_cast<double>(phase.nsecsElapsed()) / 1e9;
        phase.restart();
        console.SaveToFile(output);
        writing = static_cast<double>(phase.nsecsElapsed()) / 1e9;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("%lld rows in %.3f s (reading %.3f s, writing %.3f s), %lld bytes\n", static_cast<long long>(rows),
                static_cast<double>(timer.nsecsElapsed()) / 1e9, reading, writing,
                static_cast<long long>(QFileInfo(output).size()));
    return 0;
}
