/*
 * Keeps the list of a folder's backup copies in a JSON manifest. Reading is strict: a missing
 * manifest is an empty one, but a damaged, foreign or ambiguous one throws, since files are
 * deleted on the strength of its entries. Writing goes through a temporary file beside the
 * manifest, which is synced to disk and only then put in place of the old one, so a failure before
 * the replacement leaves the old manifest as it was. The path is built in one place for both
 * directions.
 */
#include "tool/core/BackupManifest.h"

#include "tool/core/MessageText.h"
#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "utils/platform/DurableFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>

namespace kestrum::tool {

namespace {

// Years of daily backups stay far below this; a larger file is no manifest of ours.
constexpr qint64 ManifestLimit = 16 * 1024 * 1024;
// ParseManifest accepts exactly this number, so raising it makes manifests already written
// unreadable unless the check there accepts the older format too.
constexpr int ManifestFormat = 1;

// T and Z are quoted and so are plain text to Qt: the Z sets no time zone, which is why the writer
// converts to UTC first and the parser sets UTC itself. Fractions of a second are dropped.
const QString MomentFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");

QString ManifestPath(const QString& Folder)
{
    return IncludeTrailingPathDelimiter(Folder) + ManifestFileName;
}

// Callers go on without a return after calling this, relying on it to throw.
[[noreturn]] void ManifestError(const QString& Source, const QString& Reason)
{
    throw MyException(QString(), QStringLiteral("Манифест резервных копий ") + Quote + QDir::toNativeSeparators(Source) + Quote
                                     + QStringLiteral(" не прочитан: ") + Reason + CRLF
                                     + QStringLiteral("Исправьте файл или переименуйте его (старые копии тогда не удаляются)."));
}

QJsonObject EntryJson(const ManifestEntry& Entry)
{
    // These keys are the file format: ParseManifest looks up the same names, so a key changed here
    // must be changed there as well.
    return {{QStringLiteral("sequence"), Entry.Sequence},
            {QStringLiteral("file"), Entry.File},
            {QStringLiteral("size"), Entry.Size},
            {QStringLiteral("sha256"), Entry.Sha256},
            {QStringLiteral("moment_utc"), Entry.Moment.toUTC().toString(MomentFormat)},
            {QStringLiteral("server"), Entry.Server},
            {QStringLiteral("database"), Entry.Database},
            {QStringLiteral("type"), Entry.Type},
            {QStringLiteral("first_lsn"), Entry.FirstLsn},
            {QStringLiteral("last_lsn"), Entry.LastLsn},
            {QStringLiteral("backup_set_guid"), Entry.BackupSetGuid},
            {QStringLiteral("verified"), Entry.Verified}};
}

// Numbers are written as JSON numbers; sizes and sequences stay exact below 2^53.
qint64 WholeNumber(const QJsonValue& Value, bool& Ok)
{
    const double number = Value.toDouble(-1);
    // The range is tested before the cast, because casting a double that does not fit qint64 is
    // undefined. 5 passes; 1.5 is refused because the cast gives 1; -1 and the string "5" are
    // refused too.
    Ok = Value.isDouble() && number >= 0 && number <= 9007199254740992.0 && number == static_cast<double>(static_cast<qint64>(number));
    return Ok ? static_cast<qint64>(number) : 0;
}

}  // namespace

qint64 BackupManifest::NextSequence() const
{
    // Takes the largest number, not the last entry's, so the order of Entries does not matter: 1,
    // 5, 2 gives 6, and an empty manifest gives 1.
    qint64 largest = 0;
    for (const ManifestEntry& entry : Entries)
        largest = std::max(largest, entry.Sequence);
    return largest + 1;
}

const ManifestEntry* BackupManifest::Find(const QString& File) const
{
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity names = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity names = Qt::CaseSensitive;
#endif
    // The first match wins; ParseManifest does not reject duplicates. The pointer refers into
    // Entries and is good only until that list is changed.
    for (const ManifestEntry& entry : Entries) {
        if (entry.File.compare(File, names) == 0)
            return &entry;
    }
    return nullptr;
}

bool IsPlainFileName(const QString& Name)
{
    // Keeps an entry inside its folder: "sales.bak" passes, while "../sales.bak", "a\sales.bak"
    // and "C:sales.bak" do not. Both separators are refused on every platform, as a manifest may
    // be read on another one.
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") && !Name.contains(QLatin1Char('/'))
           && !Name.contains(QLatin1Char('\\')) && !Name.contains(QLatin1Char(':')) && !Name.contains(QChar(0));
}

QByteArray ManifestJson(const BackupManifest& Manifest)
{
    QJsonArray backups;
    for (const ManifestEntry& entry : Manifest.Entries)
        backups.append(EntryJson(entry));
    const QJsonObject root{{QStringLiteral("format"), ManifestFormat},
                           {QStringLiteral("program"), QStringLiteral("kestrum")},
                           {QStringLiteral("backups"), backups}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

BackupManifest ParseManifest(const QByteArray& Json, const QString& Source)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(Json, &error);
    if (error.error != QJsonParseError::NoError)
        ManifestError(Source, QStringLiteral("ошибка JSON в позиции ") + QString::number(error.offset) + QStringLiteral(" (")
                                  + error.errorString() + QStringLiteral(")."));
    const QJsonObject root = document.object();
    // toInt() gives 0 for a missing or non-numeric format, so such a file fails here as well. A
    // missing "backups" is an error, not an empty list.
    if (!document.isObject() || root.value(QStringLiteral("format")).toInt() != ManifestFormat
        || !root.value(QStringLiteral("backups")).isArray())
        ManifestError(Source, QStringLiteral("это не манифест этой программы (format ") + QString::number(ManifestFormat)
                                  + QStringLiteral(")."));
    BackupManifest manifest;
    const QJsonArray backups = root.value(QStringLiteral("backups")).toArray();
    for (qsizetype i = 0; i < backups.size(); ++i) {
        // An item that is not an object becomes an empty one and is refused below for lack of a
        // sequence number.
        const QJsonObject item = backups.at(i).toObject();
        ManifestEntry entry;
        bool sequenceOk = false;
        bool sizeOk = false;
        entry.Sequence = WholeNumber(item.value(QStringLiteral("sequence")), sequenceOk);
        entry.Size = WholeNumber(item.value(QStringLiteral("size")), sizeOk);
        entry.File = item.value(QStringLiteral("file")).toString();
        // From here on a missing or wrongly typed value passes as empty text, an invalid moment or
        // false; only sequence, size and file name are required.
        entry.Sha256 = item.value(QStringLiteral("sha256")).toString();
        entry.Moment = QDateTime::fromString(item.value(QStringLiteral("moment_utc")).toString(), MomentFormat);
        // Sets the zone without shifting the clock time: "2026-12-15T22:00:04Z" becomes 22:00:04
        // UTC.
        entry.Moment.setTimeZone(QTimeZone::utc());
        entry.Server = item.value(QStringLiteral("server")).toString();
        entry.Database = item.value(QStringLiteral("database")).toString();
        entry.Type = item.value(QStringLiteral("type")).toString();
        entry.FirstLsn = item.value(QStringLiteral("first_lsn")).toString();
        entry.LastLsn = item.value(QStringLiteral("last_lsn")).toString();
        entry.BackupSetGuid = item.value(QStringLiteral("backup_set_guid")).toString();
        entry.Verified = item.value(QStringLiteral("verified")).toBool(false);
        // An entry that does not say clearly which file it is and where it stands in the order
        // could make retention delete the wrong file.
        if (!sequenceOk || !sizeOk || !IsPlainFileName(entry.File))
            ManifestError(Source, QStringLiteral("запись № ") + QString::number(i + 1)
                                      + QStringLiteral(" без порядкового номера, размера или простого имени файла."));
        manifest.Entries.push_back(entry);
    }
    return manifest;
}

BackupManifest ReadManifest(const QString& Folder)
{
    const QString path = ManifestPath(Folder);
    const QFileInfo info(path);
    // exists() follows links, so a dangling link looks like no file at all. Testing isSymLink() as
    // well sends it to the error below instead of passing it off as an empty manifest.
    if (!info.exists() && !info.isSymLink())
        return {};
    if (info.isSymLink() || !info.isFile())
        ManifestError(path, QStringLiteral("это не обычный файл."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ManifestError(path, file.errorString());
    if (file.size() > ManifestLimit)
        ManifestError(path, QStringLiteral("файл больше 16 МБ."));
    return ParseManifest(file.read(ManifestLimit), path);
}

void WriteManifest(const QString& Folder, const BackupManifest& Manifest)
{
    const QString path = ManifestPath(Folder);
    const QByteArray json = ManifestJson(Manifest);
    QString temporary;
    QFile file;
    for (int attempt = 0; attempt < 8 && !file.isOpen(); ++attempt) {
        // Eight hex digits, padded with zeros: 0x1a2b gives ".kst00001a2b". The file is in the
        // manifest's own folder, so the replacement stays on one file system.
        temporary = path + QStringLiteral(".kst")
                    + QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0'));
        file.setFileName(temporary);
        // NewOnly: never through a file or link someone left under that name.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
    }
    const auto fail = [&](const QString& Reason) {
        // Closed before removal, since Windows does not delete a file that Qt holds open. This
        // always throws, so the calls below need no return.
        file.close();
        if (!temporary.isEmpty() && file.exists())
            file.remove();
        throw MyException(QString(), QStringLiteral("Манифест резервных копий ") + Quote + QDir::toNativeSeparators(path) + Quote
                                         + QStringLiteral(" не записан: ") + Reason);
    };
    if (!file.isOpen()) {
        // All attempts failed, so the last name tried is not our file and may be someone else's.
        // Clearing it keeps fail from deleting that file.
        temporary.clear();
        fail(file.errorString());
    }
    // write() may only fill QFile's buffer; a full disk can first show up in flush().
    if (file.write(json) != json.size() || !file.flush())
        fail(file.errorString());
    file.close();
    // The sync must come before the replacement. The other way round, a power failure could leave
    // the manifest's name on data that never reached the disk, with the old manifest already gone.
    if (!platform::SyncFileToDisk(temporary))
        fail(QStringLiteral("данные не сброшены на диск."));
    if (!platform::ReplaceFileDurably(temporary, path))
        fail(QStringLiteral("не удалось заменить прежний файл."));
}

}  // namespace kestrum::tool
