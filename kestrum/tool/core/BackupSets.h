#pragma once

// The backup sets a backup file holds (RESTORE HEADERONLY) and which of them a restore takes. A file
// written WITH INIT holds one set; one written without it may hold several, and the server restores
// the first unless told FILE = n. The history knows each backup by its position in the file and its
// identity (backup_set_uuid), which tell whether the file still holds it.

#include "sqlserver/db/DbConnection.h"

#include <QString>

#include <vector>

namespace kestrum::tool {

struct BackupSetInfo {
    int Position = 0;  // FILE = n; 0: not known
    QString Guid;      // the set's identity, as NormalGuid gives it; empty when not known
    QString DatabaseName;
    QString FinishDate;  // as BackupMomentText gives it
    QString Type;        // "Полная", "Разностная", "Журнал", "Файлы" or the server's code
    qint64 Size = -1;    // bytes; -1 when the server did not say
};

// Which set of a file a restore takes: a position (and, from the history, the identity the set must
// still have there). Position 0: the last set of the file.
struct BackupSetChoice {
    int Position = 0;
    QString Guid;
};

// The set a restore takes and how many the file holds; Count 0: the server listed none (the
// restore then goes without FILE = n, or with the position asked for).
struct ChosenBackupSet {
    BackupSetInfo Set;
    int Count = 0;
};

QString BackupHeaderQuery(const QString& FileName);
// A field of the query's current record, trimmed, or empty when the result has no such field.
QString OptionalField(const DbQuery& Query, const QString& Name);
// A GUID as one text whatever the driver made of it: upper case, without braces and blanks.
QString NormalGuid(const QString& Guid);
// The type of a set as RESTORE HEADERONLY numbers it (1 database, 5 differential, 2 log, ...).
QString HeaderTypeText(const QString& Code);

// The sets of the file, in their order, read on Query (its text replaced). Errors propagate.
std::vector<BackupSetInfo> ReadBackupSets(DbQuery& Query, const QString& FileName);

// The set the choice names among Sets. Raises MyException when the file holds no set at that
// position, or holds another one there than the history knows (overwritten since).
ChosenBackupSet FindBackupSet(const std::vector<BackupSetInfo>& Sets, const BackupSetChoice& Choice, const QString& FileName);

// The sets of FileName, checked on the disk first when it is a path of this system ("Файл резервной
// копии … не найден."). Errors propagate.
std::vector<BackupSetInfo> ReadBackupSetsOf(const QString& FileName, DbConnection& Connection);
// Reads the sets of FileName and finds the chosen one.
ChosenBackupSet ResolveBackupSet(const QString& FileName, const BackupSetChoice& Choice, DbConnection& Connection);

// "копия № 2 из 3 от 2026-12-15 22:00:04 (Полная)".
QString BackupSetText(const ChosenBackupSet& Chosen);
// The line a restore adds to its texts when the file holds more than one set; empty otherwise.
QString RestoredSetLine(const ChosenBackupSet& Chosen);

}  // namespace kestrum::tool
