#pragma once

// The attach tab's work on the server: attach with the login registration, detach and re-attach, the list
// of attached databases and the check for the product database.

#include "sqlserver/db/DbConnection.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrum::tool {

// Seconds the tool's queries may run.
inline constexpr int ToolCommandTimeout = 3600;

// Attaches the files (the data file alone when LogFile is empty) from master; with RegisterLogin
// the current login gets a row in DBUsers copied from that of sa, unless it has one. A failure of the
// registration raises MyException "Неудалось добавить пользователя в таблицу "DBUsers".".
void AttachDB(DbConnection& Connection, const QString& DBName, const QString& DataFile, const QString& LogFile,
              bool RegisterLogin);

// The batch that registers the current login in DBName's user table.
QString RegisterLoginStatement(const QString& DBName);

// Detaches DBName from master. Errors propagate, the refusal of the server included.
void DetachDB(DbConnection& Connection, const QString& DBName);

// Detaches DBName and attaches its data file again (alone: the server makes a new log), registering the
// login as AttachDB does. A failed detach is passed over: the attach that follows tells what is wrong,
// and its errors propagate.
void ReattachDB(DbConnection& Connection, const QString& DBName, const QString& DataFile, bool RegisterLogin);

struct AttachedDatabase {
    QString Name;
    QString FileName;
    bool operator==(const AttachedDatabase&) const = default;
};

// The user databases of the server (system and sample databases left out); nullopt when the
// connection is closed. Leaves master as the current database. Errors propagate.
std::optional<QList<AttachedDatabase>> ListAttachedDatabases(DbConnection& Connection);
QString AttachedDatabasesQuery();

// Whether DBName is the product database: its DB_PROPERTY holds the row DB_Name = ProductName. Runs
// on a query of its own in DBName (which becomes the current database); any failure gives false.
bool CheckProductDB(DbConnection& Connection, const QString& DBName, const QString& ProductName);
QString ProductCheckQuery(const QString& ProductName);

}  // namespace kestrum::tool
