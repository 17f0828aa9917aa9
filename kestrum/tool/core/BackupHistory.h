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

struct BackupHistoryRow {
    QString FinishDate;  // as the server gives it
    QString Type;        // "Полная", "Разностная", "Журнал", ... (BackupTypeText)
    qint64 Size = -1;    // bytes; -1 when not known
    QString File;        // the physical device name, trimmed
    QString Description;
    bool Checksum = false;
    FileState OnServer = FileState::Unknown;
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
// login may not run it, or it fails, the state is unknown. An error of the history query propagates.
// Cancelled through Canceller: raises MyException "Чтение истории отменено.".
std::vector<BackupHistoryRow> ReadBackupHistory(DbConnection& Connection, const QString& DBName,
                                                HistoryCanceller* Canceller = nullptr);

}  // namespace kestrum::tool
