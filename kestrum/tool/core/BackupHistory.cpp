/*
 * Reads a database's backup history from msdb and works out for each row whether its file, and its
 * backup set in that file, can still be found. The reading makes three passes: the history rows
 * first, then one existence check per distinct file, then the set list of each file not known to
 * be missing. Failures in the last two passes leave states unknown instead of ending the reading.
 * A canceller shared with another thread holds the running query under a lock, and the reading
 * checks it between queries.
 */
#include "tool/core/BackupHistory.h"

#include "tool/core/BackupSets.h"
#include "utils/MyException.h"
#include "sqlserver/db/SqlText.h"

#include <QHash>
#include <QRegularExpression>

#include <memory>
#include <optional>

namespace kestrum::tool {

namespace {

// Seconds. A file check gets far less than the history query because up to FileChecksLimit of them
// run one after another.
constexpr int HistoryTimeout = 60;
constexpr int FileCheckTimeout = 10;
// Texts of the server's rows are shown as they are, cut to a length a window can hold.
constexpr qsizetype FileLength = 4096;
constexpr qsizetype DescriptionLength = 255;

// The ellipsis comes on top of Length, so a cut text is one character longer than the limit: 300
// characters with a limit of 255 give 256.
QString Bounded(const QString& Text, qsizetype Length)
{
    return Text.size() > Length ? Text.left(Length) + QStringLiteral("…") : Text;
}

// Attaches a query to the canceller for as long as it lives; a reading already cancelled stops here.
class CancelScope {
public:
    // Declare the scope after its query. Locals are destroyed in reverse order, so the query is
    // detached before it is freed and Cancel cannot reach a dead pointer. A null Canceller makes
    // the scope do nothing.
    CancelScope(HistoryCanceller* Canceller, DbQuery& Query)
        : Canceller_(Canceller)
    {
        if (Canceller_)
            Canceller_->Attach(&Query);
    }
    ~CancelScope()
    {
        if (Canceller_)
            Canceller_->Detach();
    }
    // A copy would detach the query a second time, perhaps while a later one is attached.
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    HistoryCanceller* Canceller_;
};

void StopWhenCancelled(const HistoryCanceller* Canceller)
{
    if (Canceller && Canceller->Cancelled())
        throw MyException(QString(), QStringLiteral("Чтение истории отменено."));
}

// Whether the server sees the file; nullopt when it cannot tell us (no permission, an error).
std::optional<FileState> AskFileExists(DbConnection& Connection, const QString& File, HistoryCanceller* Canceller)
{
    try {
        const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
        const CancelScope scope(Canceller, *query);
        query->SetCommandTimeout(FileCheckTimeout);
        query->SetSQL(FileExistQuery());
        query->SetParameter(QStringLiteral("path"), File);
        query->Open();
        // An answer without a row or field is Unknown, not nullopt: nullopt makes the caller stop
        // asking about all further files.
        if (query->Eof() || query->FieldCount() < 1)
            return FileState::Unknown;
        return query->FieldText(0).trimmed() == QLatin1String("1") ? FileState::Exists : FileState::Missing;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The sets of the file; nullopt when the server cannot read them (gone, no permission, an error).
std::optional<std::vector<BackupSetInfo>> AskBackupSets(DbConnection& Connection, const QString& File,
                                                        HistoryCanceller* Canceller)
{
    try {
        const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
        const CancelScope scope(Canceller, *query);
        query->SetCommandTimeout(HistoryTimeout);
        return ReadBackupSets(*query, File);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether the sets of a file hold the row's backup: its identity where both know it, otherwise
// its position.
SetState StateIn(const std::vector<BackupSetInfo>& Sets, const BackupHistoryRow& Row)
{
    // A file that lists no sets tells nothing.
    if (Row.Position <= 0 || Sets.empty())
        return SetState::Unknown;
    // The position picks the set and the GUID confirms it. With sets at positions 1 and 2, a row
    // at position 3 is Overwritten; a row at position 2 is InFile if the GUIDs agree or either is
    // empty, and Overwritten if they differ.
    for (const BackupSetInfo& set : Sets) {
        if (set.Position != Row.Position)
            continue;
        return Row.SetGuid.isEmpty() || set.Guid.isEmpty() || set.Guid == Row.SetGuid ? SetState::InFile
                                                                                      : SetState::Overwritten;
    }
    return SetState::Overwritten;
}

}  // namespace

QString BackupMomentText(const QString& Moment)
{
    static const QRegularExpression fraction(QStringLiteral("\\.\\d+$"));
    QString text = Moment.trimmed();
    return text.remove(fraction);
}

void HistoryCanceller::Cancel()
{
    // Query_->Cancel() runs with the lock held, so Detach on the reading thread waits for it and
    // the query cannot be destroyed in the middle of the call.
    const std::lock_guard lock(Lock_);
    // Nothing sets this back to false, so a canceller serves one reading; a new reading needs a
    // new one.
    Cancelled_ = true;
    if (Query_)
        Query_->Cancel();
}

bool HistoryCanceller::Cancelled() const
{
    const std::lock_guard lock(Lock_);
    return Cancelled_;
}

void HistoryCanceller::Attach(DbQuery* Query)
{
    const std::lock_guard lock(Lock_);
    Query_ = Query;
}

void HistoryCanceller::Detach()
{
    const std::lock_guard lock(Lock_);
    Query_ = nullptr;
}

QString BackupHistoryQuery(const QString& DBName)
{
    // The join gives one row per media family, so a backup striped over three files takes three
    // rows of the limit. backup_set_id settles the order of backups that finished at the same
    // moment.
    return QStringLiteral("select top ") + QString::number(BackupHistoryLimit)
           + QStringLiteral(" bs.backup_finish_date, bs.type, bs.backup_size, bm.physical_device_name, bs.description, "
                            "bs.has_backup_checksums, bs.position, bs.backup_set_uuid\r\n"
                            "from msdb.dbo.backupset bs inner join msdb.dbo.backupmediafamily bm on (bm.media_set_id=bs.media_set_id )\r\n"
                            "where bs.database_name=")
           + QuoteSqlNString(DBName) + QStringLiteral(" order by bs.backup_finish_date desc, bs.backup_set_id desc");
}

QString FileExistQuery()
{
    return QStringLiteral("exec master.dbo.xp_fileexist :path");
}

QString BackupTypeText(const QString& Code)
{
    const QString code = Code.trimmed().toUpper();
    if (code == QLatin1String("D"))
        return QStringLiteral("Полная");
    if (code == QLatin1String("I"))
        return QStringLiteral("Разностная");
    if (code == QLatin1String("L"))
        return QStringLiteral("Журнал");
    if (code == QLatin1String("F") || code == QLatin1String("G"))
        return QStringLiteral("Файлы");
    // An unlisted code keeps its own letter case; only the comparison above uses the upper-case
    // copy.
    return Bounded(Code.trimmed(), 8);
}

QString BackupSizeText(qint64 Bytes)
{
    // Negative is the "not known" mark of BackupHistoryRow::Size; zero is a real size and gives
    // "0.0 МБ".
    if (Bytes < 0)
        return QString();
    return QString::number(static_cast<double>(Bytes) / 1024 / 1024, 'f', 1) + QStringLiteral(" МБ");
}

QString OnServerText(const BackupHistoryRow& Row)
{
    // Overwritten goes first because the file itself usually exists then, and "есть" would suggest
    // that this backup is still in it.
    if (Row.InFile == SetState::Overwritten)
        return QStringLiteral("копия перезаписана");
    return FileStateText(Row.OnServer);
}

QString FileStateText(FileState State)
{
    switch (State) {
    case FileState::Exists:
        return QStringLiteral("есть");
    case FileState::Missing:
        return QStringLiteral("нет");
    case FileState::Unknown:
        break;
    }
    return QStringLiteral("неизвестно");
}

std::vector<BackupHistoryRow> ReadBackupHistory(DbConnection& Connection, const QString& DBName,
                                                HistoryCanceller* Canceller)
{
    std::vector<BackupHistoryRow> rows;
    StopWhenCancelled(Canceller);
    {
        // This block frees the history query before the file checks create their own queries on
        // the same connection.
        const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
        const CancelScope scope(Canceller, *query);
        query->SetCommandTimeout(HistoryTimeout);
        query->SetSQL(BackupHistoryQuery(DBName));
        query->Open();
        for (; !query->Eof() && static_cast<int>(rows.size()) < BackupHistoryLimit; query->Next()) {
            BackupHistoryRow row;
            row.File = query->FieldByName(QStringLiteral("physical_device_name")).trimmed();
            // No path of a disk is that long: a row that could not be restored from is not offered.
            if (row.File.size() > FileLength)
                continue;
            row.FinishDate = Bounded(BackupMomentText(query->FieldByName(QStringLiteral("backup_finish_date")).trimmed()), 40);
            row.Type = BackupTypeText(query->FieldByName(QStringLiteral("type")));
            bool ok = false;
            // backup_size is numeric(20,0): its text may carry a fraction part.
            const double size = query->FieldByName(QStringLiteral("backup_size")).toDouble(&ok);
            // The cast drops the fraction: "1024.00" gives 1024. A null or unreadable size becomes
            // -1, so it is not shown as an empty backup.
            row.Size = ok && size >= 0 ? static_cast<qint64>(size) : -1;
            row.Description = Bounded(query->FieldByName(QStringLiteral("description")).trimmed(), DescriptionLength);
            row.Checksum = query->FieldByName(QStringLiteral("has_backup_checksums")).trimmed() == QLatin1String("1");
            // Text that is no number gives 0, and StateIn then answers Unknown instead of
            // comparing positions.
            row.Position = OptionalField(*query, QStringLiteral("position")).toInt();
            row.SetGuid = NormalGuid(OptionalField(*query, QStringLiteral("backup_set_uuid")));
            rows.push_back(row);
        }
    }

    // Answers are kept by path, so rows sharing a file cost one query. With 60 distinct files the
    // first 50 are asked about, which are those of the newest backups, and the other 10 stay
    // Unknown.
    QHash<QString, FileState> known;
    bool permitted = true;
    for (BackupHistoryRow& row : rows) {
        if (row.File.isEmpty())
            continue;
        if (!known.contains(row.File) && permitted && known.size() < FileChecksLimit) {
            StopWhenCancelled(Canceller);
            const std::optional<FileState> state = AskFileExists(Connection, row.File, Canceller);
            // Refused once, refused for every file: no more asking.
            permitted = state.has_value();
            known.insert(row.File, state.value_or(FileState::Unknown));
        }
        row.OnServer = known.value(row.File, FileState::Unknown);
    }

    // Only files that may be there; a file read once serves all its rows.
    QHash<QString, std::optional<std::vector<BackupSetInfo>>> sets;
    for (BackupHistoryRow& row : rows) {
        if (row.File.isEmpty() || row.OnServer == FileState::Missing)
            continue;
        if (!sets.contains(row.File)) {
            // It goes on instead of leaving the loop: later rows may name a file already read, and
            // they still get their state.
            if (sets.size() >= FileChecksLimit)
                continue;
            StopWhenCancelled(Canceller);
            // A failed read is stored too, as nullopt. It counts towards the limit, is not tried
            // again for the file's other rows, and leaves their InFile Unknown.
            sets.insert(row.File, AskBackupSets(Connection, row.File, Canceller));
        }
        const std::optional<std::vector<BackupSetInfo>>& inFile = sets[row.File];
        if (inFile)
            row.InFile = StateIn(*inFile, row);
    }
    // The helpers turn the error of a cancelled query into nullopt. Without this last check, a
    // cancel during the final lookup would return rows with states wrongly left unknown.
    StopWhenCancelled(Canceller);
    return rows;
}

}  // namespace kestrum::tool
