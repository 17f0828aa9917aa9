// Which paths are this system's, and how a path of the server is joined.

#include "sqlserver/ServerPath.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kestrum;

TEST(ServerPath, OnlyFullPathsOfThisSystemAreLocal)
{
    EXPECT_TRUE(IsLocalPath(QDir::tempPath()));
    EXPECT_FALSE(IsLocalPath(QString()));
    EXPECT_FALSE(IsLocalPath(QStringLiteral("relative/dir")));
#ifndef Q_OS_WIN
    EXPECT_FALSE(IsLocalPath(QStringLiteral("D:\\Data")));
    EXPECT_FALSE(IsLocalPath(QStringLiteral("\\\\server\\share")));
#endif
}

TEST(ServerPath, JoinsWithTheDelimiterThePathIsWrittenWith)
{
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
