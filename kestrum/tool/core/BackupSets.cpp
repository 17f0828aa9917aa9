/*
 * Lists the backup sets held in one backup file, picks the one a restore should use and words that
 * choice for the user. The path runs from the file name through a RESTORE HEADERONLY query to a
 * vector of set records, which is then matched against the caller's position and GUID. GUIDs on
 * both sides go through the same normalising, since they are compared as plain text. Nothing is
 * kept between calls, so each resolve asks the server again and sees the file as it is then.
 */
#include "tool/core/BackupSets.h"

#include "tool/core/BackupHistory.h"
#include "tool/core/MessageText.h"
#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "sqlserver/ServerPath.h"
#include "sqlserver/db/SqlText.h"

#include <QFileInfo>

#include <memory>

namespace kestrum::tool {

namespace {

// A file with thousands of appended sets is no backup a user restores from here.
constexpr std::size_t SetsRead = 1000;
constexpr int SetsTimeout = 36000;

}  // namespace

QString BackupHeaderQuery(const QString& FileName)
{
    return QStringLiteral("RESTORE HEADERONLY FROM DISK = ") + QuoteSqlNString(ServerPathText(FileName));
}

// Scans the current row's columns by name, ignoring case, so a column the server does not return
// gives an empty string instead of an error. Callers cannot tell a missing column from an empty
// value.
QString OptionalField(const DbQuery& Query, const QString& Name)
{
    for (int i = 0; i < Query.FieldCount(); ++i) {
        if (Query.FieldName(i).compare(Name, Qt::CaseInsensitive) == 0)
            return Query.FieldText(i).trimmed();
    }
    return QString();
}

// Makes two spellings of a GUID comparable: " {ab-1} " becomes "AB-1". Braces go only as a pair.
QString NormalGuid(const QString& Guid)
{
    QString guid = Guid.trimmed().toUpper();
    if (guid.startsWith(QLatin1Char('{')) && guid.endsWith(QLatin1Char('}')))
        guid = guid.mid(1, guid.size() - 2);
    return guid;
}

// Text that is not a number converts to 0 and so reaches the default branch, which shows the code
// itself, cut to 8 characters.
QString HeaderTypeText(const QString& Code)
{
    switch (Code.trimmed().toInt()) {
    case 1:
    case 7:
        return QStringLiteral("Полная");
    case 5:
    case 6:
    case 8:
        return QStringLiteral("Разностная");
    case 2:
        return QStringLiteral("Журнал");
    case 4:
        return QStringLiteral("Файлы");
    default:
        return Code.trimmed().left(8);
    }
}

std::vector<BackupSetInfo> ReadBackupSets(DbQuery& Query, const QString& FileName)
{
    std::vector<BackupSetInfo> sets;
    Query.SetSQL(BackupHeaderQuery(FileName));
    Query.Open();
    for (; !Query.Eof() && sets.size() < SetsRead; Query.Next()) {
        BackupSetInfo set;
        // Servers before 2005 list no position: the rows come in the file's order.
        bool ok = false;
        const int position = OptionalField(Query, QStringLiteral("Position")).toInt(&ok);
        // With no usable position the row's ordinal stands in: when two sets are already stored,
        // the third row gets 3.
        set.Position = ok && position > 0 ? position : static_cast<int>(sets.size()) + 1;
        set.Guid = NormalGuid(OptionalField(Query, QStringLiteral("BackupSetGUID")));
        set.DatabaseName = OptionalField(Query, QStringLiteral("DatabaseName")).left(256);
        set.FinishDate = BackupMomentText(OptionalField(Query, QStringLiteral("BackupFinishDate"))).left(40);
        set.Type = HeaderTypeText(OptionalField(Query, QStringLiteral("BackupType")));
        const qint64 size = OptionalField(Query, QStringLiteral("BackupSize")).toLongLong(&ok);
        // -1 marks an unknown size, keeping it distinct from a real 0.
        set.Size = ok ? size : -1;
        sets.push_back(set);
    }
    return sets;
}

ChosenBackupSet FindBackupSet(const std::vector<BackupSetInfo>& Sets, const BackupSetChoice& Choice, const QString& FileName)
{
    ChosenBackupSet chosen;
    chosen.Count = static_cast<int>(Sets.size());
    // With no sets listed the requested position passes through unchecked and Count stays 0; no
    // error is raised here.
    if (Sets.empty()) {
        chosen.Set.Position = Choice.Position;
        return chosen;
    }
    // Zero or a negative position means no particular set was asked for, so the last one listed is
    // taken.
    if (Choice.Position <= 0) {
        chosen.Set = Sets.back();
        return chosen;
    }
    for (const BackupSetInfo& set : Sets) {
        if (set.Position != Choice.Position)
            continue;
        const QString wanted = NormalGuid(Choice.Guid);
        // A position alone does not identify a backup, because the file may have been rewritten
        // since the choice was made. The GUIDs are compared only when both are known; otherwise
        // the position decides.
        if (!wanted.isEmpty() && !set.Guid.isEmpty() && wanted != set.Guid)
            throw MyException(QString(), QStringLiteral("Выбранная резервная копия в файле ") + Quote + FileName + Quote
                                             + QStringLiteral(" перезаписана: на ее месте теперь копия от ") + set.FinishDate
                                             + QStringLiteral(".") + CRLF
                                             + QStringLiteral("Выберите в истории копию, которая есть в файле."));
        chosen.Set = set;
        return chosen;
    }
    throw MyException(QString(), QStringLiteral("В файле ") + Quote + FileName + Quote
                                     + QStringLiteral(" нет резервной копии № ") + QString::number(Choice.Position)
                                     + QStringLiteral(" (копий в файле: ") + QString::number(Sets.size())
                                     + QStringLiteral(")."));
}

std::vector<BackupSetInfo> ReadBackupSetsOf(const QString& FileName, DbConnection& Connection)
{
    const QString file = ExpandPathMacros(FileName);
    // Only an empty name or a path of this system can be checked here; for other paths the query
    // itself has to report a missing file.
    if ((file.isEmpty() || IsLocalPath(file)) && !QFileInfo(file).isFile())
        throw MyException(QString(), QStringLiteral("Файл резервной копии ") + Quote + file + Quote
                                         + QStringLiteral(" не найден."));
    const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
    query->SetCommandTimeout(SetsTimeout);
    return ReadBackupSets(*query, file);
}

ChosenBackupSet ResolveBackupSet(const QString& FileName, const BackupSetChoice& Choice, DbConnection& Connection)
{
    return FindBackupSet(ReadBackupSetsOf(FileName, Connection), Choice, ExpandPathMacros(FileName));
}

QString BackupSetText(const ChosenBackupSet& Chosen)
{
    QString text = QStringLiteral("копия № ") + QString::number(Chosen.Set.Position) + QStringLiteral(" из ")
                   + QString::number(Chosen.Count);
    if (!Chosen.Set.FinishDate.isEmpty())
        text += QStringLiteral(" от ") + Chosen.Set.FinishDate;
    if (!Chosen.Set.Type.isEmpty())
        text += QStringLiteral(" (") + Chosen.Set.Type + QStringLiteral(")");
    return text;
}

QString RestoredSetLine(const ChosenBackupSet& Chosen)
{
    // The line is worth showing only when there was a choice, so a count of 0 or 1 gives empty
    // text.
    if (Chosen.Count < 2)
        return QString();
    return QStringLiteral("В файле несколько копий; восстанавливается ") + BackupSetText(Chosen) + QStringLiteral(".");
}

}  // namespace kestrum::tool
