/*
 * Attaches, detaches and lists databases over one DbConnection, and tests whether a database is
 * the product's. What runs depends on the connection's current database, so the operations switch
 * it first and do not switch it back. A re-attach chains detach, attach and the optional login
 * registration; nothing here undoes an earlier step when a later one fails.
 */
#include "tool/core/AttachOperations.h"

#include "utils/MyException.h"
#include "sqlserver/MyMSSQL.h"
#include "sqlserver/db/SqlText.h"

#include <exception>

namespace kestrum::tool {

QString RegisterLoginStatement(const QString& DBName)
{
    // suser_sname() is evaluated on the server, so the row is for the login this connection uses.
    // The existence test makes a second run harmless, and if DBUsers has no row for sa the select
    // is empty and nothing is inserted.
    return QStringLiteral("use ") + QuoteSqlIdentifier(DBName) + QStringLiteral("\r\n")
           + QStringLiteral("if not Exists (select * from DBUsers where Login=suser_sname()) \r\n")
           + QStringLiteral("insert DBUsers (Login, UserExCode, GtdCounter, ElCopyCounter) \r\n")
           + QStringLiteral("select suser_sname(), UserExCode, GtdCounter, ElCopyCounter from DBUsers where Login='sa'");
}

void AttachDB(DbConnection& Connection, const QString& DBName, const QString& DataFile, const QString& LogFile,
              bool RegisterLogin)
{
    Connection.SetDefaultDatabase(QStringLiteral("master"));
    AttachDatabase(DBName, DataFile, LogFile, Connection);
    if (!RegisterLogin)
        return;
    try {
        // The database is attached by now and stays so if the registration fails; only the
        // registration's error is replaced by the message below.
        Connection.SetDefaultDatabase(DBName);
        if (!Connection.Connected())
            Connection.Open();
        Connection.Execute(RegisterLoginStatement(DBName));
    } catch (const std::exception&) {
        throw MyException(QString(), QStringLiteral("Неудалось добавить пользователя в таблицу \"DBUsers\"."));
    }
}

void DetachDB(DbConnection& Connection, const QString& DBName)
{
    Connection.SetDefaultDatabase(QStringLiteral("master"));
    DetachDatabase(DBName, Connection);
}

void ReattachDB(DbConnection& Connection, const QString& DBName, const QString& DataFile, bool RegisterLogin)
{
    try {
        DetachDB(Connection, DBName);
    } catch (const std::exception&) {
        // The database may not be attached at all; the attach below reports what stands in its way.
    }
    AttachDB(Connection, DBName, DataFile, QString(), RegisterLogin);
}

QString AttachedDatabasesQuery()
{
    return QStringLiteral("SELECT * FROM master.dbo.sysdatabases where name not in ('master', "
                          "'model','msdb', 'Northwind', 'pubs', 'tempdb')");
}

std::optional<QList<AttachedDatabase>> ListAttachedDatabases(DbConnection& Connection)
{
    // A closed connection gives nullopt, which callers can tell from an empty list: a server that
    // was asked and has no user databases.
    if (!Connection.Connected())
        return std::nullopt;
    Connection.SetDefaultDatabase(QStringLiteral("master"));
    const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
    query->SetCommandTimeout(ToolCommandTimeout);
    query->SetSQL(AttachedDatabasesQuery());
    query->Open();
    QList<AttachedDatabase> databases;
    for (; !query->Eof(); query->Next())
        databases.push_back({query->FieldByName(QStringLiteral("Name")).trimmed(),
                             query->FieldByName(QStringLiteral("Filename")).trimmed()});
    return databases;
}

QString ProductCheckQuery(const QString& ProductName)
{
    return QStringLiteral("SELECT value FROM DB_PROPERTY WHERE Name='DB_Name' and Value=") + QuoteSqlString(ProductName);
}

bool CheckProductDB(DbConnection& Connection, const QString& DBName, const QString& ProductName)
{
    if (DBName.isEmpty() || ProductName.isEmpty())
        return false;
    try {
        Connection.SetDefaultDatabase(DBName);
        const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
        query->SetCommandTimeout(ToolCommandTimeout);
        query->SetSQL(ProductCheckQuery(ProductName));
        query->Open();
        // One matching row is enough. A database without a DB_PROPERTY table makes the query fail,
        // which also counts as "not the product's".
        return !query->Eof();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kestrum::tool
