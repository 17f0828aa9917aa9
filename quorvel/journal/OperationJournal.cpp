#include "journal/OperationJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorvel {

namespace {

const QString kFileName = QStringLiteral("journal.sqlite");

QString UnavailableText(const QString& reason)
{
    return QStringLiteral("Журнал отправленных документов недоступен: %1.\n"
                          "Документы отправляются как обычно, но до перезапуска программы в журнал не записываются.")
        .arg(reason);
}

}  // namespace

QString JournalCaption() { return QStringLiteral("Журнал отправленных документов"); }

QString JournalFilePath(const QString& configured)
{
    const QString given = configured.trimmed();
    if (given.isEmpty())
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(kFileName);
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QDir::fromNativeSeparators(given));
    // Checked on the disk: an existing folder holds the journal, anything else names the file.
    if (QFileInfo(path).isDir())
        return QDir(path).filePath(kFileName);
    return QDir::cleanPath(path);
}

OperationJournal::OperationJournal(const QString& path)
    : store_(path)
{
}

std::optional<QString> OperationJournal::TellOnce(const QString& text)
{
    if (told_)
        return std::nullopt;
    told_ = true;
    return text;
}

std::optional<QString> OperationJournal::TakeNotice()
{
    if (!store_.IsOpen())
        return TellOnce(UnavailableText(store_.Error()));
    if (!store_.MovedAsideTo().isEmpty() && !movedAsideTold_) {
        movedAsideTold_ = true;
        return QStringLiteral("Файл журнала отправленных документов был повреждён и сохранён как \"%1\".\n"
                              "Начат новый журнал.")
            .arg(QDir::toNativeSeparators(store_.MovedAsideTo()));
    }
    return std::nullopt;
}

std::optional<QString> OperationJournal::Record(const JournalRecord& record)
{
    if ((record.Operation == JournalOperation::Send || record.Operation == JournalOperation::Store)
        && !record.Sha256.isEmpty())
        deliveries_[record.Sha256] = record;
    const QString asideBefore = store_.MovedAsideTo();
    if (store_.Append(record)) {
        if (store_.MovedAsideTo() != asideBefore)
            return TakeNotice();
        return std::nullopt;
    }
    return TellOnce(UnavailableText(store_.Error()));
}

std::optional<JournalRecord> OperationJournal::UnsettledDelivery(const QString& path, const QString& sha256)
{
    std::optional<JournalRecord> latest = store_.LatestDelivery(path, sha256);
    // Another program may have written a later one; this run's own counts when the journal has none later.
    if (const auto own = deliveries_.find(sha256); own != deliveries_.end() && (!latest || latest->When < own->second.When))
        latest = own->second;
    if (latest && latest->OutcomeUnknown())
        return latest;
    return std::nullopt;
}

}  // namespace quorvel
