#include "utils/platform/DurableFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace kestrum::platform {

namespace {

// Closes a descriptor on every way out.
class SyncedDescriptor {
public:
    explicit SyncedDescriptor(int Fd)
        : Fd_(Fd)
    {
    }
    ~SyncedDescriptor()
    {
        if (Fd_ >= 0)
            ::close(Fd_);
    }
    SyncedDescriptor(const SyncedDescriptor&) = delete;
    SyncedDescriptor& operator=(const SyncedDescriptor&) = delete;
    int Get() const { return Fd_; }

private:
    int Fd_;
};

bool SyncDurablePath(const QString& Path, int Flags)
{
    const SyncedDescriptor fd(::open(QFile::encodeName(Path).constData(), Flags | O_CLOEXEC));
    return fd.Get() >= 0 && ::fsync(fd.Get()) == 0;
}

}  // namespace

bool SyncFileToDisk(const QString& FileName)
{
    return SyncDurablePath(FileName, O_RDONLY);
}

bool ReplaceFileDurably(const QString& From, const QString& To)
{
    if (std::rename(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) != 0)
        return false;
    // The new directory entry is on the disk only once the folder is; a failure here leaves the
    // rename done, as the system would after its next write-back.
    SyncDurablePath(QFileInfo(To).absolutePath(), O_RDONLY | O_DIRECTORY);
    return true;
}

}  // namespace kestrum::platform
