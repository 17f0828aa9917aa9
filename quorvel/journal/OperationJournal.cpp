#include "journal/OperationJournal.h"

#include "journal/JournalUpgrade.h"
#include "journal/KeptRowsFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <numeric>
#include <thread>

namespace quorvel {

namespace {

const QString kFileName = QStringLiteral("journal.sqlite");

// While bringing forward runs, its progress is looked at this often.
constexpr int kProgressIntervalMs = 200;

QString UnavailableText(const QString& reason)
{
    return QStringLiteral("Журнал отправленных документов недоступен: %1.\n"
                          "Документы отправляются как обычно, но до перезапуска программы в журнал не записываются.")
        .arg(reason);
}

// A kept file that is not to be trusted: set aside (aside: where; empty when it could not be renamed).
QString KeptFileDamagedText(const QString& path, const QString& reason, const QString& aside)
{
    const QString where = aside.isEmpty() ? QStringLiteral("оставлен на месте")
                                          : QStringLiteral("сохранён как «%1»").arg(QDir::toNativeSeparators(aside));
    return QStringLiteral("Файл «%1» с записями операций, отложенными для журнала, повреждён или записан не этой "
                          "программой (%2); записи из него в журнал не внесены.\nФайл %3. Сообщите администратору.")
        .arg(QDir::toNativeSeparators(path), reason, where);
}

QString KeptFileUnreadableText(const QString& path, const QString& reason)
{
    return QStringLiteral("Не удалось прочитать файл «%1» с записями операций, отложенными для журнала: %2.\n"
                          "Файл оставлен на месте; записи из него будут внесены в журнал при следующем запуске программы.")
        .arg(QDir::toNativeSeparators(path), reason);
}

// A row as the user notes it down: when, what, the document and the number, and what went wrong.
QString RowToNote(const JournalRecord& r)
{
    QStringList parts;
    parts << r.When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + QStringLiteral(" — ")
                 + JournalOperationCaption(JournalOperationName(r.Operation));
    if (!r.DocumentPath.isEmpty())
        parts << QStringLiteral("документ «%1»").arg(QDir::toNativeSeparators(r.DocumentPath));
    if (!r.Number.isEmpty())
        parts << QStringLiteral("номер «%1»").arg(r.Number);
    if (!r.ErrorMessage.isEmpty())
        parts << ShortenedText(r.ErrorMessage.section(QLatin1Char('\n'), 0, 0));
    return parts.join(QStringLiteral(", "));
}

// Why rows are still out of the journal at the end: nearly always another program's lock.
QString EndReason(const JournalStore& store)
{
    if (store.IsOpen() || store.Busy())
        return QStringLiteral("Журнал занят другой программой.");
    return QStringLiteral("Журнал отправленных документов недоступен: %1.").arg(store.Error());
}

QString RowsKeptText(const JournalStore& store, std::size_t rows, const QString& path)
{
    return EndReason(store)
           + QStringLiteral(" Записи операций (%1) сохранены в файле «%2» и будут внесены в журнал при следующем запуске "
                            "программы.")
                 .arg(rows)
                 .arg(QDir::toNativeSeparators(path));
}

QString RowsLostText(const JournalStore& store, const std::vector<JournalRecord>& rows, const QString& path,
                     const QString& reason)
{
    QStringList lines;
    for (const JournalRecord& r : rows)
        lines << RowToNote(r);
    return EndReason(store)
           + QStringLiteral(" Записи операций (%1) не удалось сохранить в файле «%2»: %3.\n"
                            "Эти операции не будут внесены в журнал. Перепишите их:\n")
                 .arg(rows.size())
                 .arg(QDir::toNativeSeparators(path), reason)
           + lines.join(QLatin1Char('\n'));
}

JournalOptions WindowThreadOptions()
{
    JournalOptions options;
    options.BusyTimeoutMs = OperationJournal::kWriteWaitMs;
    options.BringForward = false;
    return options;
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
    : store_(path, WindowThreadOptions())
    , timer_(std::make_unique<QTimer>())
{
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        Poll();
        Changed();
    });
    NoteMovedAside(store_.MovedAsideTo());
    if (store_.NeedsBringingForward())
        upgrade_ = std::make_unique<JournalUpgrade>(store_.Path());
    // Rows earlier runs kept aside go first, before this run has any of its own.
    TakeKeptFiles();
    if (!pending_.empty())
        Poll();
    UpdateTimer();
}

OperationJournal::~OperationJournal()
{
    if (!finished_) {
        // No window is left to tell: what would have been shown goes where a program's last words go.
        if (const std::optional<JournalEndNotice> notice = Finish())
            qWarning("%s", qUtf8Printable(notice->Text));
    }
    timer_->stop();
    upgrade_.reset();
}

std::optional<JournalEndNotice> OperationJournal::Finish(int waitMs)
{
    finished_ = true;
    if (pending_.empty())
        return std::nullopt;
    timer_->stop();
    // Rows wait for bringing forward: it is let finish, so that nothing sent is missing from the journal.
    while (upgrade_ && !upgrade_->Finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FinishUpgrade();
    // The program is ending: the rows that wait get the full wait for the other program's lock (opening too).
    store_.SetBusyTimeout(waitMs);
    if (!store_.IsOpen())
        store_.Reopen();
    NoteMovedAside(store_.MovedAsideTo());
    Flush();
    store_.SetBusyTimeout(kWriteWaitMs);
    std::optional<JournalEndNotice> notice = KeepOwnRows();
    UpdateTimer();
    Changed();
    return notice;
}

std::optional<JournalEndNotice> OperationJournal::KeepOwnRows()
{
    KeptRows own;
    own.Id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Rows of earlier runs' files stay in those files until they are written.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (!it->KeptFile.isEmpty()) {
            ++it;
            continue;
        }
        own.Rows.insert(own.Rows.end(), it->Rows.Rows.begin(), it->Rows.Rows.end());
        it = pending_.erase(it);
    }
    if (own.Rows.empty())
        return std::nullopt;
    QString path, error;
    if (WriteKeptRowsFile(store_.Path(), own, path, error))
        return JournalEndNotice{RowsKeptText(store_, own.Rows.size(), path), false};
    return JournalEndNotice{RowsLostText(store_, own.Rows, path, error), true};
}

void OperationJournal::TakeKeptFiles()
{
    for (const QString& path : KeptRowsFiles(store_.Path())) {
        KeptFile file = ReadKeptRowsFile(path);
        switch (file.State) {
        case KeptFileState::Read:
            // Sends of unknown outcome that wait here are not in the journal yet: they count as this run's own.
            for (const JournalRecord& r : file.Rows.Rows)
                NoteDelivery(r);
            pending_.push_back({std::move(file.Rows), path});
            break;
        case KeptFileState::Gone:
            break;
        case KeptFileState::Unreadable:
            keptNotices_ << KeptFileUnreadableText(path, file.Error);
            break;
        case KeptFileState::Damaged: {
            const QString aside = MoveKeptFileAside(path);
            // Gone meanwhile: another program set it aside first, and tells of it.
            if (!aside.isEmpty() || QFileInfo::exists(path))
                keptNotices_ << KeptFileDamagedText(path, file.Error, aside);
            break;
        }
        }
    }
}

int OperationJournal::PendingRows() const
{
    return std::accumulate(pending_.begin(), pending_.end(), 0,
                           [](int sum, const Waiting& w) { return sum + static_cast<int>(w.Rows.Rows.size()); });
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
    if (movedAside_ != movedAsideTold_) {
        movedAsideTold_ = movedAside_;
        return QStringLiteral("Файл журнала отправленных документов был повреждён и сохранён как \"%1\".\n"
                              "Начат новый журнал.")
            .arg(QDir::toNativeSeparators(movedAside_));
    }
    if (!keptNotices_.isEmpty()) {
        const QString text = keptNotices_.join(QStringLiteral("\n\n"));
        keptNotices_.clear();
        return text;
    }
    if (!upgradeError_.isEmpty())
        return TellOnce(UnavailableText(upgradeError_));
    // Waiting for a lock or for bringing forward is no trouble to tell of: the rows wait.
    if (!store_.IsOpen() && !store_.Busy() && !upgrade_)
        return TellOnce(UnavailableText(store_.Error()));
    return std::nullopt;
}

void OperationJournal::NoteMovedAside(const QString& aside)
{
    if (!aside.isEmpty())
        movedAside_ = aside;
}

void OperationJournal::Flush()
{
    while (!pending_.empty() && store_.IsOpen()) {
        const Waiting& next = pending_.front();
        bool alreadyWritten = false;
        const bool written = next.KeptFile.isEmpty() ? store_.Append(next.Rows.Rows.front())
                                                     : store_.AppendKept(next.Rows, alreadyWritten);
        NoteMovedAside(store_.MovedAsideTo());
        if (written) {
            // Committed, by this program or first by another: the file has done its work. One that cannot be
            // removed is read again at the next start and found written.
            if (!next.KeptFile.isEmpty())
                QFile::remove(next.KeptFile);
            pending_.pop_front();
        } else if (!store_.Busy()) {
            // The journal failed for good: the run goes on without it, as the user is told.
            pending_.clear();
        } else {
            return;
        }
    }
}

void OperationJournal::FinishUpgrade()
{
    if (!upgrade_ || !upgrade_->Finished())
        return;
    NoteMovedAside(upgrade_->MovedAsideTo());
    upgradeError_ = upgrade_->Error();
    upgrade_.reset();
    if (upgradeError_.isEmpty() && !store_.Reopen() && store_.NeedsBringingForward())
        upgradeError_ = store_.Error();
    NoteMovedAside(store_.MovedAsideTo());
    if (!upgradeError_.isEmpty())
        pending_.clear();
}

void OperationJournal::Poll()
{
    FinishUpgrade();
    if (upgrade_)
        return;
    // A journal another program held while this one opened it is opened again.
    if (!store_.IsOpen() && store_.Busy()) {
        store_.Reopen();
        NoteMovedAside(store_.MovedAsideTo());
    }
    if (!store_.IsOpen() && !store_.Busy() && upgradeError_.isEmpty() && store_.NeedsBringingForward()) {
        // Another program left it older than this one (it was stopped while bringing it forward).
        upgrade_ = std::make_unique<JournalUpgrade>(store_.Path());
        return;
    }
    Flush();
    if (!store_.IsOpen() && !store_.Busy())
        pending_.clear();
    UpdateTimer();
}

std::optional<QString> OperationJournal::Record(const JournalRecord& record)
{
    NoteDelivery(record);
    finished_ = false;
    pending_.push_back({KeptRows{QString(), {record}}, QString()});
    Poll();
    const std::optional<QString> notice = TakeNotice();
    Changed();
    return notice;
}

int OperationJournal::BringForwardPercent() const
{
    return upgrade_ ? upgrade_->Percent() : 100;
}

QString OperationJournal::StateText() const
{
    if (upgrade_) {
        return QStringLiteral("Журнал обновляется до новой версии программы: %1 %. Операции записываются в него после "
                              "обновления (ожидают записи: %2).")
            .arg(BringForwardPercent())
            .arg(PendingRows());
    }
    if (!pending_.empty()) {
        return QStringLiteral("Журнал занят другой программой. Ожидают записи операций: %1; они будут записаны, как только "
                              "журнал освободится.")
            .arg(PendingRows());
    }
    return {};
}

void OperationJournal::UpdateTimer()
{
    const bool work = upgrade_ != nullptr || !pending_.empty() || (!store_.IsOpen() && store_.Busy());
    if (!work) {
        timer_->stop();
        return;
    }
    const int interval = upgrade_ ? kProgressIntervalMs : kRetryIntervalMs;
    if (!timer_->isActive() || timer_->interval() != interval)
        timer_->start(interval);
}

void OperationJournal::Changed()
{
    if (onChange_)
        onChange_();
}

void OperationJournal::NoteDelivery(const JournalRecord& record)
{
    if ((record.Operation == JournalOperation::Send || record.Operation == JournalOperation::Store)
        && !record.Sha256.isEmpty())
        deliveries_[record.Sha256] = record;
}

std::optional<JournalRecord> OperationJournal::UnsettledDelivery(const QString& path, const QString& sha256)
{
    // A journal not open yet (held by another program, or being brought forward) still holds earlier runs'
    // deliveries: not knowing of them would send a registered document again without a question.
    std::optional<JournalRecord> latest = store_.IsOpen()
                                              ? store_.LatestDelivery(path, sha256)
                                              : JournalStore::LatestDeliveryInFile(store_.Path(), path, sha256, kWriteWaitMs);
    // Another program may have written a later one; this run's own counts when the journal has none later.
    if (const auto own = deliveries_.find(sha256); own != deliveries_.end() && (!latest || latest->When < own->second.When))
        latest = own->second;
    if (latest && latest->OutcomeUnknown())
        return latest;
    return std::nullopt;
}

}  // namespace quorvel
