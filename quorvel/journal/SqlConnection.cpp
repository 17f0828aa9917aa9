/*
 * Registers an SQLite connection with Qt under a name unique in the process and unregisters it on
 * destruction; opening it is left to the user of Database().
 */
#include "journal/SqlConnection.h"

#include <atomic>

namespace quorvel {

namespace {

QString NewConnectionName()
{
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("quorvel-journal-%1").arg(++counter);
}

}  // namespace

SqlConnection::SqlConnection(const QString& path, const QString& options)
    : name_(NewConnectionName())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(path);
    db.setConnectOptions(options);
}

SqlConnection::~SqlConnection()
{
    {
        // This handle lives in its own block because removeDatabase must run after the last
        // QSqlDatabase copy is gone.
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

}  // namespace quorvel
