// Which paths are this system's, and how a path of the server is joined.

#include "sqlserver/ServerPath.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kestrum;

TEST(ServerPath, OnlyFullPathsOfThisSystemAreLocal)
{
    // QDir::tempPath() is written with forward slashes, so on Windows this pair covers both
    // spellings of one folder; elsewhere toNativeSeparators() changes nothing.
    EXPECT_TRUE(IsLocalPath(QDir::tempPath()));
    EXPECT_TRUE(IsLocalPath(QDir::toNativeSeparators(QDir::tempPath())));
    EXPECT_FALSE(IsLocalPath(QString()));
    EXPECT_FALSE(IsLocalPath(QStringLiteral("relative/dir")));
    // The verdict depends on the system the test is built for: "D:\Data" is local on Windows and
    // not elsewhere, so a new row belongs in the matching branch.
    const struct {
        QString Path;
        bool Local;
    } cases[] = {
#ifdef Q_OS_WIN
        {QStringLiteral("D:\\Data"), true},
        {QStringLiteral("D:/Data"), true},
        {QStringLiteral("\\\\server\\share"), true},
        {QStringLiteral("//server/share"), true},
        // On whichever drive is current, or a Linux server's own.
        {QStringLiteral("\\Data"), false},
        {QStringLiteral("/var/opt/mssql/data"), false},
        {QStringLiteral("D:Data"), false},
#else
        {QStringLiteral("/var/opt/mssql/data"), true},
        {QStringLiteral("D:\\Data"), false},
        {QStringLiteral("\\\\server\\share"), false},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLocalPath(c.Path), c.Local) << c.Path.toStdString();
}

TEST(ServerPath, PathsOfThisSystemAreGivenInItsOwnForm)
{
    // Only a path that is local gets rewritten: on Windows "C:/Backup/db.bak" gets backslashes,
    // while "/var/opt/mssql/db.bak" names a file of another system and keeps its slashes.
    // Elsewhere a backslash is an ordinary character of a file name, so "/var/a\b.bak" must come
    // through unchanged. The two rows after the branches hold on both.
    const struct {
        QString Path;
        QString Text;
    } cases[] = {
#ifdef Q_OS_WIN
        {QStringLiteral("C:/Backup/db.bak"), QStringLiteral("C:\\Backup\\db.bak")},
        {QStringLiteral("C:\\Backup/sub\\db.bak"), QStringLiteral("C:\\Backup\\sub\\db.bak")},
        {QStringLiteral("//srv/share/db.bak"), QStringLiteral("\\\\srv\\share\\db.bak")},
        {QStringLiteral("/var/opt/mssql/db.bak"), QStringLiteral("/var/opt/mssql/db.bak")},
#else
        {QStringLiteral("/var/opt/mssql/db.bak"), QStringLiteral("/var/opt/mssql/db.bak")},
        {QStringLiteral("/var/a\\b.bak"), QStringLiteral("/var/a\\b.bak")},
        {QStringLiteral("C:/Backup/db.bak"), QStringLiteral("C:/Backup/db.bak")},
#endif
        {QStringLiteral("db.bak"), QStringLiteral("db.bak")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerPathText(c.Path), c.Text) << c.Path.toStdString();
}

TEST(ServerPath, JoinsWithTheDelimiterThePathIsWrittenWith)
{
    // No row depends on the platform, because the delimiter follows from the folder's text alone.
    // A delimiter already at the end is not doubled, "D:" without one gets a backslash, and so
    // does the mixed "Data\Sub/x".
    const struct {
        QString Folder;
        QString Joined;
    } cases[] = {
        {QStringLiteral("D:\\Data"), QStringLiteral("D:\\Data\\")},
        {QStringLiteral("D:"), QStringLiteral("D:\\")},
        {QStringLiteral("D:\\Data\\"), QStringLiteral("D:\\Data\\")},
        {QStringLiteral("\\\\srv\\share"), QStringLiteral("\\\\srv\\share\\")},
        {QStringLiteral("/var/opt/mssql/data"), QStringLiteral("/var/opt/mssql/data/")},
        {QStringLiteral("/var/opt/"), QStringLiteral("/var/opt/")},
        {QStringLiteral("Data\\Sub/x"), QStringLiteral("Data\\Sub/x\\")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithServerDelimiter(c.Folder), c.Joined) << c.Folder.toStdString();
}
