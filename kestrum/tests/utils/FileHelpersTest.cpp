/*
 * Tests the file helpers against real files in temporary folders that vanish with each test: file
 * sizes, making folders for a path, matching names against masks, and searching a tree. The search
 * tests share a fixture that builds the same small tree anew for each of them, then compare the
 * collected paths with the full expected list. Where the system cannot provide what a case needs,
 * such as a huge sparse file, the test is skipped and not failed.
 */
#include "utils/MyException.h"
#include "utils/MyUtils.h"

#include "tests/utils/FolderLink.h"
#include "tests/utils/QtPrinters.h"
#include "tests/utils/TestHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

using namespace kestrum;
using namespace utilstest;

namespace {

// SearchFiles is not held to an order, so both sides of a comparison are sorted first.
QStringList Sorted(QStringList List)
{
    std::sort(List.begin(), List.end());
    return List;
}

}  // namespace

TEST(FileSizeOf, GivesTheFull64BitSize)
{
    QTemporaryDir dir;
    const QString small = dir.filePath(Q("small.bin"));
    WriteFile(small, "12345");
    EXPECT_EQ(FileSizeOf(small), 5);

    const QString big = dir.filePath(Q("big.bin"));
    // 5 GB is 5368709120 bytes, more than 32 bits can hold; a size cut to 32 bits would read
    // 1073741824.
    constexpr qint64 fiveGb = 5LL * 1024 * 1024 * 1024;
    {
        // The inner block closes the file before its size is asked. Resizing writes no data, so
        // the file takes almost no space where sparse files are supported.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (!file.resize(fiveGb))
            GTEST_SKIP() << "no sparse 5 GB file here";
    }
    EXPECT_EQ(FileSizeOf(big), fiveGb);
}

TEST(FileSizeOf, RaisesForAMissingFileOrAFolder)
{
    QTemporaryDir dir;
    for (const QString& name : {dir.filePath(Q("нет.bin")), dir.path()}) {
        try {
            (void)FileSizeOf(name);
            // FAIL returns from the test and throws nothing, so the catch below sees only what
            // FileSizeOf raised.
            FAIL() << "no error for " << name.toStdString();
        } catch (const MyException& e) {
            EXPECT_EQ(e.Message(), Q("Не найден файл по пути \"") + name + Q("\"."));
        }
    }
}

TEST(ForcePathDir, MakesTheFolderOfAFileOrTheFolderItself)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    EXPECT_TRUE(ForcePathDir(root + Q("/x/y/file.bak")));
    EXPECT_TRUE(QFileInfo(root + Q("/x/y")).isDir());
    // Only the folders are made; the file named by the last part must not appear.
    EXPECT_FALSE(QFileInfo::exists(root + Q("/x/y/file.bak")));

    EXPECT_TRUE(ForcePathDir(root + Q("/p/q")));
    EXPECT_TRUE(QFileInfo(root + Q("/p/q")).isDir());
    // The folder already exists by now, and a trailing slash marks the whole path as a folder.
    EXPECT_TRUE(ForcePathDir(root + Q("/p/q/")));

    // A last part with an extension names a file, even when it was meant as a folder.
    EXPECT_TRUE(ForcePathDir(root + Q("/data.v2")));
    // "data.v2" is taken as a file name, so the folder to make is the root, which exists: the call
    // succeeds without creating anything.
    EXPECT_FALSE(QFileInfo::exists(root + Q("/data.v2")));

#ifdef Q_OS_WIN
    // The system's own separators, and both mixed, as Windows takes them.
    EXPECT_TRUE(ForcePathDir(QDir::toNativeSeparators(root) + Q("\\n\\m\\file.bak")));
    EXPECT_TRUE(QFileInfo(root + Q("/n/m")).isDir());
    EXPECT_TRUE(ForcePathDir(root + Q("/r\\s/t")));
    EXPECT_TRUE(QFileInfo(root + Q("/r/s/t")).isDir());
#endif

    EXPECT_FALSE(ForcePathDir(Q("")));
}

TEST(ForcePathDir, FailsCleanlyWhenAFileStandsInTheWay)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(Q("file.txt"));
    WriteFile(file, "keep");
    EXPECT_FALSE(ForcePathDir(file + Q("/sub/a.bak")));
    EXPECT_FALSE(ForcePathDir(file + Q("/sub")));
    EXPECT_FALSE(ForcePathDir(dir.filePath(Q("file.txt/"))));
    // After the three refusals the file must still be there with its content, so the helper may
    // not replace it to make room for a folder.
    EXPECT_TRUE(QFileInfo(file).isFile());
    QFile check(file);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("keep"));
}

TEST(MatchesMask, FollowsTheMaskRules)
{
    // Some rows pin down less obvious rules: "*.*" needs a real dot, so "readme" fails; a "[" that
    // is never closed stands for itself. In "abcbc" against "a*bc" the first "bc" leaves text
    // over, so the star has to be tried again with a longer stretch.
    const struct {
        const char* name;
        const char* mask;
        bool matches;
    } cases[] = {
        // clang-format off
        {"a.txt", "*.*", true},        {"b.tar.gz", "*.*", true},       {"readme", "*.*", false},
        {".hidden", "*.*", true},      {"b.tar.gz", "*.gz", true},      {"b.tar.gz", "*.tar", false},
        {"file1.txt", "file?.txt", true}, {"file12.txt", "file?.txt", false}, {"file.txt", "file?.txt", false},
        {"a.bak", "[a-c].bak", true},  {"d.bak", "[a-c].bak", false},   {"d.bak", "[!a-c].bak", true},
        {"b.bak", "[!a-c].bak", false}, {"y.log", "[xyz].log", true},   {"x9.log", "[a-z][0-9].log", true},
        {"-", "[-]", true},            {"[x", "[x", true},              {"anything", "*", true},
        {"", "*", true},               {"", "?", false},                {"abcbc", "a*bc", true},
        {"ab", "a*bc", false},         {"abc", "abc", true},            {"abcd", "abc", false},
        {"a.txt.bak", "*.txt", false}, {"отчёт.txt", "отчёт.*", true},  {"a", "**a**", true},
        // clang-format on
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(Q(c.name), Q(c.mask)), c.matches) << c.name << " ~ " << c.mask;
}

// The tree holds a name without a dot, a hidden file, an upper-case extension and two levels of
// folders, so each filter has something to leave out.
class SearchFilesTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"a.txt", "b.tar.gz", "README", ".hidden.cfg", "sub/C.TXT", "sub/deeper/d.txt"})
            WriteFile(P(name));
    }
    QString P(const char* Name) const { return Dir_.path() + QLatin1Char('/') + Q(Name); }

    QTemporaryDir Dir_;
};

TEST_F(SearchFilesTree, CollectsNamesWithADotOnly)
{
    QStringList list;
    SearchFiles(Dir_.path(), Q("*.*"), list, false, false, AllAttributes, 0);
    EXPECT_EQ(Sorted(list), Sorted({P(".hidden.cfg"), P("a.txt"), P("b.tar.gz")}));
}

TEST_F(SearchFilesTree, DescendsAndAddsFoldersWhenAsked)
{
    QStringList list;
    // The trailing slash on the root must not show up doubled in the results. C.TXT is expected as
    // well, so the search ignores case, and the folders passed through are not listed.
    SearchFiles(Dir_.path() + Q("/"), Q("*.txt"), list, true, false, AllAttributes, 0);
    EXPECT_EQ(Sorted(list), Sorted({P("a.txt"), P("sub/C.TXT"), P("sub/deeper/d.txt")}));

    list.clear();
    SearchFiles(Dir_.path(), Q(""), list, true, true, AllAttributes, 0);
    // README is left out because it has no dot, yet "sub" and "sub/deeper" are listed without one:
    // the mask picks files, not folders.
    EXPECT_EQ(Sorted(list), Sorted({P(".hidden.cfg"), P("a.txt"), P("b.tar.gz"), P("sub"), P("sub/C.TXT"),
                                    P("sub/deeper"), P("sub/deeper/d.txt")}));
}

TEST_F(SearchFilesTree, StopsAtTheMaximumCountIncludingEarlierLines)
{
    QStringList list{Q("earlier")};
    // The limit counts the lines already in the list: with one earlier line and a maximum of 2,
    // only one entry is added. The other tests pass 0 and get everything.
    SearchFiles(Dir_.path(), Q("*"), list, true, true, AllAttributes, 2);
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.first(), Q("earlier"));
}

TEST_F(SearchFilesTree, AttributeFilterKeepsHiddenEntriesAndFoldersOut)
{
    QStringList list;
    // With no attributes allowed, folders are neither listed nor entered, although descending is
    // switched on: nothing below "sub" appears.
    SearchFiles(Dir_.path(), Q("*"), list, true, true, 0, 0);
    EXPECT_EQ(Sorted(list), Sorted({P("README"), P("a.txt"), P("b.tar.gz")}));
}

TEST_F(SearchFilesTree, MissingFolderAddsNothing)
{
    QStringList list{Q("kept")};
    SearchFiles(P("missing"), Q("*.*"), list, true, true, AllAttributes, 0);
    EXPECT_EQ(list, QStringList{Q("kept")});
}

TEST_F(SearchFilesTree, LinkedFoldersAreEnteredOnceEvenRoundALoop)
{
    // Installation files may lie in a folder reached through a link; a link back up must not loop.
    QTemporaryDir other;
    WriteFile(other.path() + Q("/x.txt"));
#ifdef Q_OS_WIN
    if (!MakeFolderLink(other.path(), P("sub/linked")))
        GTEST_SKIP() << "no folder links here: Windows makes them only with the privilege, Wine none";
#else
    ASSERT_TRUE(MakeFolderLink(other.path(), P("sub/linked")));
#endif
    // The loop link points back to "sub", the folder the search starts from. Followed blindly, it
    // would give sub/deeper/loop/deeper/loop and so on.
    ASSERT_TRUE(MakeFolderLink(P("sub"), P("sub/deeper/loop")));
    QStringList list;
    SearchFiles(P("sub"), Q("*.*"), list, true, true, AllAttributes, 0);
    // Both links are listed as folders, but only the one leading to new content is entered: x.txt
    // appears under its link path, and nothing appears below "loop".
    EXPECT_EQ(Sorted(list), Sorted({P("sub/C.TXT"), P("sub/deeper"), P("sub/deeper/d.txt"), P("sub/deeper/loop"),
                                    P("sub/linked"), P("sub/linked/x.txt")}));
}
