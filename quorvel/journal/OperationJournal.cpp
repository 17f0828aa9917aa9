#include "journal/OperationJournal.h"

#include "journal/JournalUpgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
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
    UpdateTimer();
}

OperationJournal::~OperationJournal()
{
    timer_->stop();
    if (pending_.empty()) {
        upgrade_.reset();
        return;
    }
    // Rows wait for bringing forward: it is let finish, so that nothing sent is missing from the journal.
    while (upgrade_ && !upgrade_->Finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FinishUpgrade();
    // The program is ending: the rows that wait get the full wait for the other program's lock.
    if (!store_.IsOpen())
        store_.Reopen();
    store_.SetBusyTimeout(JournalStore::kBusyTimeoutMs);
    Flush();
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
        const bool written = store_.Append(pending_.front());
        NoteMovedAside(store_.MovedAsideTo());
        if (written) {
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
    if ((record.Operation == JournalOperation::Send || record.Operation == JournalOperation::Store)
        && !record.Sha256.isEmpty())
        deliveries_[record.Sha256] = record;
    pending_.push_back(record);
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
            .arg(pending_.size());
    }
    if (!pending_.empty()) {
        return QStringLiteral("Журнал занят другой программой. Ожидают записи операций: %1; они будут записаны, как только "
                              "журнал освободится.")
            .arg(pending_.size());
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
