/*
 * Checks how the list of known databases is read from an XML file and how restore paths are
 * proposed from its entries. Write puts an XML text into a temporary folder, LoadDBList fills a
 * KnownDatabases from it, and the tests look at Names and Find. Two of them put an entry into the
 * list beforehand, to show that loading replaces the old content. ProposeDatabaseFiles is tested
 * apart, on literal paths and one real folder.
 */
#include "tool/core/KnownDatabases.h"

#include "utils/MyException.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kestrum::tool;

namespace {

// The file is closed and flushed when it goes out of scope on return, so the reader finds the full
// content. The path is good for as long as Dir lives, since the folder is deleted with it.
QString Write(const QTemporaryDir& Dir, const QString& Name, const QByteArray& Content)
{
    const QString path = Dir.filePath(Name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(Content);
    return path;
}

TEST(KnownDatabases, ReadsEveryElementOfTheLastNodeAndTheLaterNameWins)
{
    QTemporaryDir dir;
    const QString file = Write(dir, QStringLiteral("dbs.xml"),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dbs>\n"
                               "  <db name=\"tamsel_ts\" path_mdf=\"/a/t.mdf\" default_mdf=\"/d/t.mdf\"/>\n"
                               "  <!-- a comment is skipped -->\n"
                               "  <anything name=\"Архив\" path_ldf=\"/a/x.ldf\"/>\n"
                               "  <db name=\"TAMSEL_TS\" path_mdf=\"/b/t.mdf\" default_ldf=\"/d/t.ldf\"/>\n"
                               "</dbs>\n");
    KnownDatabases list;
    list.Add(QStringLiteral("stale"), {});
    LoadDBList(file, list);
    // Both spellings stay in the list in file order, while "stale" is gone because loading empties
    // the list first.
    EXPECT_EQ(list.Names(), (QStringList{QStringLiteral("tamsel_ts"), QStringLiteral("Архив"), QStringLiteral("TAMSEL_TS")}));
    const std::optional<KnownDatabasePaths> paths = list.Find(QStringLiteral("Tamsel_Ts"));
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->PathMdf, QStringLiteral("/b/t.mdf"));
    // The later entry replaces the earlier one whole: it has no default_mdf, so "/d/t.mdf" of the
    // first entry is not carried over.
    EXPECT_EQ(paths->DefaultMdf, QString());
    EXPECT_EQ(paths->DefaultLdf, QStringLiteral("/d/t.ldf"));
    EXPECT_EQ(list.Find(QStringLiteral("архив"))->PathLdf, QStringLiteral("/a/x.ldf"));
    EXPECT_FALSE(list.Find(QStringLiteral("stale")));
}

TEST(KnownDatabases, MissingFileLeavesTheListEmpty)
{
    KnownDatabases list;
    list.Add(QStringLiteral("stale"), {});
    LoadDBList(QStringLiteral("/nonexistent/dbs.xml"), list);
    EXPECT_TRUE(list.Names().isEmpty());
}

TEST(KnownDatabases, UnreadableFileRaisesWithTheLeadingMessage)
{
    QTemporaryDir dir;
    // The db element is not closed before the end tag of dbs, so the XML is not well formed.
    const QString file = Write(dir, QStringLiteral("dbs.xml"), "<dbs><db name=\"x\"></dbs>");
    KnownDatabases list;
    try {
        LoadDBList(file, list);
        FAIL() << "no error";
    } catch (const kestrum::MyException& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Список названий баз данных не загружен.\r\n")))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(file));
    }
    EXPECT_TRUE(list.Names().isEmpty());
}

TEST(KnownDatabases, ProposesThePathWhoseFolderExistsElseTheDefaultUnchecked)
{
    QTemporaryDir dir;
    const QString existing = dir.path() + QStringLiteral("/data/t.mdf");
    // Just the folder is made, not t.mdf: a path is proposed when its folder exists, whether or
    // not the file does.
    QDir(dir.path()).mkdir(QStringLiteral("data"));
    const ProposedFiles files = ProposeDatabaseFiles(
        {existing, QStringLiteral("/default/t.mdf"), QStringLiteral("/missing/t.ldf"), QStringLiteral("/nowhere/t.ldf")});
    EXPECT_EQ(files.DataFile, existing);
    // Neither "/missing" nor "/nowhere" is expected to exist, so the default is taken without a
    // look at its folder.
    EXPECT_EQ(files.LogFile, QStringLiteral("/nowhere/t.ldf"));
    // An empty path has no folder to exist.
    EXPECT_EQ(ProposeDatabaseFiles({{}, QStringLiteral("/d.mdf"), {}, {}}).DataFile, QStringLiteral("/d.mdf"));
}

}  // namespace
