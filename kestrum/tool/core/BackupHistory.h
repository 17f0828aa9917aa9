#pragma once

// The backups of a database that the server's history knows (msdb), newest first, with whether each
// file is still where the server can see it.

#include "sqlserver/db/DbConnection.h"

#include <QString>

#include <mutex>
#include <vector>

namespace kestrum::tool {

enum class FileState {
    Exists,
    Missing,
    Unknown
};

// Whether the file still holds the row's backup set (by its position and identity).
enum class SetState {
    InFile,
    Overwritten,  // the file holds other sets now: this backup can no longer be restored from it
    Unknown
};

struct BackupHistoryRow {
    QString FinishDate;  // as the server gives it
    QString Type;        // "Полная", "Разностная", "Журнал", ... (BackupTypeText)
    qint64 Size = -1;    // bytes; -1 when not known
    QString File;        // the physical device name, trimmed
    QString Description;
    bool Checksum = false;
    FileState OnServer = FileState::Unknown;
    int Position = 0;  // the set's position in the file (FILE = n); 0 when not known
    QString SetGuid;   // backup_set_uuid, as NormalGuid gives it
    SetState InFile = SetState::Unknown;

    // A row can be chosen for a restore unless its set is known to be gone from the file.
    bool Choosable() const { return !File.isEmpty() && InFile != SetState::Overwritten; }
};

// Rows listed at most; older backups are of no use to a restore from here.
inline constexpr int BackupHistoryLimit = 200;
// Files asked about at most; the others stay unknown, so that a long history of unreachable
// network paths cannot keep the user waiting.
inline constexpr int FileChecksLimit = 50;

QString BackupHistoryQuery(const QString& DBName);
// The extended procedure with the path as its parameter ":path".
QString FileExistQuery();
// The backup type code of msdb.dbo.backupset as the window names it; an unknown code as it is.
QString BackupTypeText(const QString& Code);
// "12.5 МБ"; empty for an unknown size.
QString BackupSizeText(qint64 Bytes);
QString FileStateText(FileState State);
// The text of the column "Файл на сервере": the file's state, or that the set was overwritten.
QString OnServerText(const BackupHistoryRow& Row);
// A moment as the server's driver writes it, without its fraction of a second:
// "2026-12-15 22:00:04.000" gives "2026-12-15 22:00:04".
QString BackupMomentText(const QString& Moment);

// Lets the window's thread stop the reading of the history that runs on another thread: the query
// under way is cancelled (DbQuery::Cancel) and no further one starts.
class HistoryCanceller {
public:
    // From any thread.
    void Cancel();
    bool Cancelled() const;

    // Around each query of the reading thread.
    void Attach(DbQuery* Query);
    void Detach();

private:
    mutable std::mutex Lock_;
    DbQuery* Query_ = nullptr;
    bool Cancelled_ = false;
};

// The history of DBName, newest first. Each distinct file is looked up with xp_fileexist; where the
// login may not run it, or it fails, the state is unknown. Each file that may be there has its sets
// read (RESTORE HEADERONLY): a row whose set (position and backup_set_uuid) the file no longer
// holds is marked overwritten. An error of the history query propagates.
// Cancelled through Canceller: raises MyException "Чтение истории отменено.".
std::vector<BackupHistoryRow> ReadBackupHistory(DbConnection& Connection, const QString& DBName,
                                                HistoryCanceller* Canceller = nullptr);

}  // namespace kestrum::tool
