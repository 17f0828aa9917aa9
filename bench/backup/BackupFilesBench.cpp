// Stores a generated installation folder through AddFilesToDB into the TDS test server, over the
// real FreeTDS driver, and writes the same bytes as one big parameter over the same kind of
// connection; prints the time of each and this process's peak memory. The server runs in a child
// process (it keeps every request it receives), so its memory does not count.
//   backup_files_bench generate DIR FILES MEGABYTES
//   backup_files_bench store DIR        (the files, one INSERT each)
//   backup_files_bench single FILE      (one INSERT of the whole file)
//   backup_files_bench serve            (the server; prints its port, runs until stdin closes)

#include "tool/core/BackupOperations.h"
#include "sqlserver/odbc/OdbcConnection.h"
#include "tests/sqlserver/support/OdbcDrivers.h"
#include "tests/sqlserver/support/TdsTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <sys/resource.h>

#include <cstdio>
#include <iostream>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

int Serve()
{
    TdsTestServer server;
    server.Answer(QStringLiteral("INSERT INTO"), TdsReply().RowCount(1));
    server.Answer(QStringLiteral("sp_spaceused"),
                  TdsReply().Rows({{QStringLiteral("database_size"), TdsType::VarChar, 18}}, {{QStringLiteral("1.00 MB")}}));
    std::cout << server.Port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

int Generate(const QString& Dir, int Files, qint64 Megabytes)
{
    const qint64 total = Megabytes * 1024 * 1024;
    QRandomGenerator random(11);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (char& byte : block)
        byte = static_cast<char>(random.generate() & 0xFF);
    for (int i = 0; i < Files; ++i) {
        // Sizes spread around the mean, the same total.
        const qint64 size = total / Files + (i % 2 == 0 ? 1 : -1) * (total / Files / 2) * (i % 7) / 7;
        const QString path = Dir + QStringLiteral("/sub%1/file%2.dat").arg(i % 20).arg(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (qint64 written = 0; written < size;)
            written += file.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }
    return 0;
}

int Measure(const QString& Mode, const QString& Path)
{
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serve")});
    if (!server.waitForReadyRead(10000))
        return 1;
    const QString port = QString::fromLatin1(server.readLine()).trimmed();

    OdbcConnection connection;
    if (!UseFreeTds(connection, QStringLiteral("127.0.0.1,") + port, QStringLiteral("x")))
        return 1;
    connection.Open();

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    if (Mode == QLatin1String("store")) {
        tool::AddFilesToDB(Path, QStringLiteral("backup_files"), QStringLiteral("251120"), {}, connection, 0);
    } else {
        const auto query = connection.CreateQuery();
        query->SetSQL(QStringLiteral("INSERT INTO one (path, version, file_data) VALUES ('x','1',:binaryData)"));
        query->SetBinaryParameterFromFile(QStringLiteral("binaryData"), Path);
        query->ExecSQL();
    }
    const qint64 elapsed = timer.elapsed();
    connection.Close();
    server.closeWriteChannel();
    server.waitForFinished(60000);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << Mode.toStdString() << ": " << elapsed << " ms, peak " << usage.ru_maxrss / 1024
              << " MB (connected, before the work: " << before.ru_maxrss / 1024 << " MB)" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    try {
        if (args.size() == 2 && args[1] == QLatin1String("serve"))
            return Serve();
        if (args.size() == 5 && args[1] == QLatin1String("generate"))
            return Generate(args[2], args[3].toInt(), args[4].toLongLong());
        if (args.size() == 3 && (args[1] == QLatin1String("store") || args[1] == QLatin1String("single")))
            return Measure(args[1], args[2]);
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: backup_files_bench generate DIR FILES MB | store DIR | single FILE | serve" << std::endl;
    return 2;
}
