// Reads every row of a query through the tool's ODBC connection (SQLite's ODBC driver) and writes
// the fields' display texts as tab-separated lines, the way the SQL console exports a result.
//
//   odbc_read_bench <driver library> <database file> <query> <output file> [unidirectional]
//
// By default the query reads its whole result when it opens, as every query of the tool does; with
// "unidirectional" it fetches each record as the loop moves on. Prints the number of rows and the
// seconds spent (connect, run, fetch and write).

#include "sqlserver/db/DatabaseError.h"
#include "SqliteOdbcConnection.h"

#include <QElapsedTimer>
#include <QFile>

#include <clocale>
#include <cstdio>

using namespace kestrum;

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s <driver library> <database file> <query> <output file> [unidirectional]\n",
                     argv[0]);
        return 2;
    }
    const bool unidirectional = argc == 6 && qstrcmp(argv[5], "unidirectional") == 0;
    std::setlocale(LC_ALL, "");
    const QString driver = QString::fromLocal8Bit(argv[1]);
    const QString database = QString::fromLocal8Bit(argv[2]);
    const QString sql = QString::fromLocal8Bit(argv[3]);

    QFile output(QString::fromLocal8Bit(argv[4]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[4]);
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    qint64 rows = 0;
    try {
        OdbcConnection connection;
        bench::OpenSqliteOdbc(connection, driver, database);
        auto query = connection.CreateQuery();
        query->SetUnidirectional(unidirectional);
        query->SetSQL(sql);
        query->Open();

        // Lines are gathered in pieces of about 32 K characters, encoded and written.
        constexpr qsizetype piece = 32 * 1024;
        const int fields = query->FieldCount();
        QString lines;
        lines.reserve(piece + 4096);
        QByteArray encoded;
        const auto flush = [&] {
            encoded.resize(0);
            encoded.append(lines.toUtf8());
            output.write(encoded);
            lines.resize(0);
        };
        for (; !query->Eof(); query->Next()) {
            for (int i = 0; i < fields; ++i) {
                if (i > 0)
                    lines += QLatin1Char('\t');
                lines += query->FieldText(i);
            }
            lines += QLatin1Char('\n');
            ++rows;
            if (lines.size() >= piece)
                flush();
        }
        flush();
    } catch (const DatabaseError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    output.close();
    std::printf("%lld rows in %.3f s\n", static_cast<long long>(rows), static_cast<double>(timer.nsecsElapsed()) / 1e9);
    return 0;
}
