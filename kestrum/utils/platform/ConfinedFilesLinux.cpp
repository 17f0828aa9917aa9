// Confined writes and non-blocking reads with the POSIX *at calls: every step works on an open
// folder, so the text of a path is never trusted once it has been checked.

#include "utils/platform/ConfinedFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum::platform {

namespace {

// An open file descriptor, closed on every way out.
class Descriptor {
public:
    explicit Descriptor(int Fd = -1)
        : Fd_(Fd)
    {
    }
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& Other) noexcept
        : Fd_(Other.Fd_)
    {
        Other.Fd_ = -1;
    }
    Descriptor& operator=(Descriptor&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            Fd_ = Other.Fd_;
            Other.Fd_ = -1;
        }
        return *this;
    }

    int Get() const { return Fd_; }
    bool Valid() const { return Fd_ >= 0; }
    // Another owner closes it from now on.
    void Release() { Fd_ = -1; }
    // Closes now; false when the system reports an error of the last writes.
    bool Close()
    {
        const int fd = Fd_;
        Fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    void Reset()
    {
        if (Fd_ >= 0)
            ::close(Fd_);
        Fd_ = -1;
    }

    int Fd_;
};

QString SystemError(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

WriteOutcome Failure(int Error)
{
    return {WriteStatus::Failed, SystemError(Error)};
}

bool Inside(const QString& Root, const QString& Path)
{
    return Path == Root || Path.startsWith(Root + QLatin1Char('/'));
}

bool WriteAll(int Fd, const QByteArray& Data)
{
    const char* next = Data.constData();
    qsizetype left = Data.size();
    while (left > 0) {
        const ssize_t written = ::write(Fd, next, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

// A name that fits any file system whatever the target's length: a dot, "kst" and eight hex digits.
QByteArray TemporaryName()
{
    return ".kst" + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
}

// The next folder below Folder: made when missing, refused when it is not a folder or leads out of Root.
struct Step {
    WriteOutcome Problem;
    Descriptor Folder;
    QString RealPath;
};

Step EnterFolder(const Descriptor& Folder, const QString& FolderPath, const QString& Root, const QString& Name)
{
    Step step;
    step.Problem.Status = WriteStatus::Written;
    const QByteArray name = QFile::encodeName(Name);
    struct stat info {};
    if (::fstatat(Folder.Get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            step.Problem = Failure(errno);
            return step;
        }
        if (::mkdirat(Folder.Get(), name.constData(), 0777) != 0 && errno != EEXIST) {
            step.Problem = Failure(errno);
            return step;
        }
    } else if (S_ISLNK(info.st_mode)) {
        // A link to a folder inside the root is followed; one that leads out (or nowhere) is not.
        const QString real = QFileInfo(FolderPath + QLatin1Char('/') + Name).canonicalFilePath();
        if (real.isEmpty() || !Inside(Root, real)) {
            step.Problem = {WriteStatus::Outside, QString()};
            return step;
        }
        step.Folder = Descriptor(::open(QFile::encodeName(real).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!step.Folder.Valid())
            step.Problem = errno == ELOOP ? WriteOutcome{WriteStatus::Outside, QString()} : Failure(errno);
        step.RealPath = real;
        return step;
    } else if (!S_ISDIR(info.st_mode)) {
        step.Problem = Failure(ENOTDIR);
        return step;
    }
    step.Folder = Descriptor(::openat(Folder.Get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!step.Folder.Valid())
        // Replaced by a link since it was looked at: refused like any link out.
        step.Problem = errno == ELOOP ? WriteOutcome{WriteStatus::Outside, QString()} : Failure(errno);
    step.RealPath = FolderPath + QLatin1Char('/') + Name;
    return step;
}

// Moves the old file aside to "<name>___" after deleting an earlier one there; false when it cannot.
bool MoveAside(int Folder, const QByteArray& Name)
{
    const QByteArray aside = Name + "___";
    struct stat info {};
    if (::fstatat(Folder, aside.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(info.st_mode) || ::unlinkat(Folder, aside.constData(), 0) != 0)
            return false;
    }
    return ::renameat(Folder, Name.constData(), Folder, aside.constData()) == 0;
}

}  // namespace

WriteOutcome WriteFileBelow(const QString& Root, const QString& RelativePath, const QByteArray& Data,
                            const RemoveOldFile& RemoveFile)
{
    const QString root = QFileInfo(Root).canonicalFilePath();
    if (root.isEmpty())
        return Failure(ENOENT);
    Descriptor folder(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid())
        return Failure(errno);

    const QStringList parts = RelativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return {WriteStatus::Outside, QString()};
    }
    if (parts.isEmpty())
        return {WriteStatus::Outside, QString()};

    QString folderPath = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        Step step = EnterFolder(folder, folderPath, root, parts[i]);
        if (step.Problem.Status != WriteStatus::Written)
            return step.Problem;
        folder = std::move(step.Folder);
        folderPath = step.RealPath;
    }

    const QByteArray name = QFile::encodeName(parts.last());
    struct stat old {};
    const bool exists = ::fstatat(folder.Get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return Failure(errno);
    if (exists && S_ISDIR(old.st_mode))
        return {WriteStatus::FolderInTheWay, QString()};

    QByteArray temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 16 && !file.Valid(); ++attempt) {
        temporary = TemporaryName();
        file = Descriptor(::openat(folder.Get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.Valid() && errno != EEXIST)
            return Failure(errno);
    }
    if (!file.Valid())
        return Failure(EEXIST);
    auto discard = [&](int Error) {
        ::unlinkat(folder.Get(), temporary.constData(), 0);
        return Failure(Error);
    };
    // The owner and group of the file replaced: a service's file written by root must stay the
    // service's to read. Where they cannot be kept the old file stays rather than change hands.
    // Then its permissions (a script's execute bit; never set-user or set-group): a change of owner
    // clears them, so they come after it.
    if (exists && S_ISREG(old.st_mode)) {
        struct stat made {};
        if (::fstat(file.Get(), &made) != 0)
            return discard(errno);
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(file.Get(), old.st_uid, old.st_gid) != 0)
            return discard(errno);
        if (::fchmod(file.Get(), old.st_mode & 0777) != 0)
            return discard(errno);
    }
    // No fsync: thousands of program files would each wait for the disk; a full disk is reported by
    // write() or close(), and a rename over the old file is what file systems keep safe.
    if (!WriteAll(file.Get(), Data)) {
        const int error = errno;
        file.Close();
        return discard(error);
    }
    if (!file.Close())
        return discard(errno);

    if (exists && RemoveFile) {
        const QString target = folderPath + QLatin1Char('/') + parts.last();
        if (!RemoveFile(target) && !MoveAside(folder.Get(), name))
            return discard(EBUSY);
    }
    if (::renameat(folder.Get(), temporary.constData(), folder.Get(), name.constData()) != 0)
        return discard(errno);
    return {WriteStatus::Written, QString()};
}

OpenOutcome OpenRegularFile(QFile& File, const QString& FileName)
{
    Descriptor file(::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file.Valid()) {
        // ELOOP: the name is a link; ENXIO: a socket, or a device without its driver.
        if (errno == ELOOP || errno == ENXIO)
            return {OpenStatus::NotRegular, SystemError(errno)};
        return {OpenStatus::Failed, SystemError(errno)};
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        return {OpenStatus::Failed, SystemError(errno)};
    if (!S_ISREG(info.st_mode))
        return {OpenStatus::NotRegular, QString()};
    File.close();
    File.setFileName(FileName);
    if (!File.open(file.Get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {OpenStatus::Failed, File.errorString()};
    file.Release();
    return {OpenStatus::Opened, QString()};
}

}  // namespace kestrum::platform
