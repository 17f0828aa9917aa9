// Opening files to store and writing files below a folder, on real entries of a temporary folder.

#include "utils/platform/ConfinedFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrum::platform;

namespace {

// A failed ASSERT here returns from this helper only; the calling test is marked failed but runs
// on.
void Write(const QString& Path, const QByteArray& Data)
{
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Data);
}

}  // namespace

TEST(OpenRegularFile, OnlyARegularFileIsOpenedAndNothingWaits)
{
    QTemporaryDir dir;
    const QString regular = dir.filePath(QStringLiteral("a.txt"));
    Write(regular, "content");
    const QString pipe = dir.filePath(QStringLiteral("queue.pipe"));
    // Nobody opens the pipe for writing, so a plain blocking open for reading would hang the test
    // here instead of failing it.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(regular, link));
    const QString dangling = dir.filePath(QStringLiteral("dangling.txt"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("none")), dangling));

    QFile file;
    ASSERT_EQ(OpenRegularFile(file, regular).Status, OpenStatus::Opened);
    EXPECT_EQ(file.readAll(), "content");

    // The link to a.txt is refused although its target is a regular file, and the dangling link
    // gives NotRegular, not Failed. Both show that the entry itself is judged, not what it points
    // to. Failed is left for a name with no entry at all.
    const struct {
        QString Path;
        OpenStatus Expected;
    } cases[] = {{pipe, OpenStatus::NotRegular},
                 {link, OpenStatus::NotRegular},
                 {dangling, OpenStatus::NotRegular},
                 {dir.path(), OpenStatus::NotRegular},
                 {QStringLiteral("/dev/null"), OpenStatus::NotRegular},
                 {dir.filePath(QStringLiteral("missing.txt")), OpenStatus::Failed}};
    for (const auto& c : cases) {
        QFile other;
        const OpenOutcome opened = OpenRegularFile(other, c.Path);
        EXPECT_EQ(opened.Status, c.Expected) << c.Path.toStdString();
        EXPECT_FALSE(other.isOpen()) << c.Path.toStdString();
    }
}

TEST(WriteFileBelow, RefusesWhatIsNoRelativePathBelowTheRoot)
{
    QTemporaryDir dir;
    // Paths are judged by their parts, not by where they end up: "./x" would stay below the root
    // and is still refused, while "a/../../x" goes down one folder and up two.
    for (const char* path : {"", "..", "a/../../x", "./x", "sub/./x"})
        EXPECT_EQ(WriteFileBelow(dir.path(), QString::fromUtf8(path), "x").Status, WriteStatus::Outside) << path;
    // A missing root is an error and is not created, unlike a path that leaves the root, which
    // gives Outside.
    EXPECT_EQ(WriteFileBelow(dir.filePath(QStringLiteral("missing")), QStringLiteral("x"), "x").Status, WriteStatus::Failed);
    // A file where a folder of the path should be.
    Write(dir.filePath(QStringLiteral("file")), "f");
    const WriteOutcome blocked = WriteFileBelow(dir.path(), QStringLiteral("file/x"), "x");
    EXPECT_EQ(blocked.Status, WriteStatus::Failed);
    EXPECT_FALSE(blocked.Error.isEmpty());
    // Hidden entries are listed too, so a leftover temporary file or a folder made for a refused
    // path, such as "sub", would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("file")});
}
