#include "tests/utils/FakePlatform.h"
#include "utils/MyUtils.h"

#include "tests/utils/QtPrinters.h"
#include "tests/utils/TestHelpers.h"

#include <gtest/gtest.h>

using namespace kestrum;
using namespace utilstest;

TEST(ReplaceAllText, ReplacesEveryOccurrenceFromTheStart)
{
    const struct {
        const char* newText;
        const char* oldText;
        const char* source;
        qsizetype start;
        const char* expected;
    } cases[] = {
        {"x", "a", "banana", 1, "bxnxnx"},
        {"x", "a", "banana", 3, "banxnx"},
        {"x", "q", "banana", 1, "banana"},
        {"x", "a", "banana", 99, "banana"},
        // The new text holds the old one: the search goes on after the inserted text.
        {"aa", "a", "banana", 1, "baanaanaa"},
        {"C:\\%tmp%\\", "%tmp%", "%tmp%%tmp%", 1, "C:\\%tmp%\\C:\\%tmp%\\"},
        // Otherwise the search restarts at the inserted text, so an occurrence it forms is replaced too.
        {"a", "ab", "aabb", 1, "aa"},
        {"", "ab", "aabb", 1, "ab"},
        // An empty old text inserts the new one once at the start position.
        {"X", "", "abc", 2, "aXbc"},
        {"X", "", "abc", 1, "Xabc"},
        {"X", "", "abc", 4, "abcX"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceAllText(Q(c.newText), Q(c.oldText), Q(c.source), c.start), Q(c.expected))
            << c.source << " " << c.oldText << "->" << c.newText;
    }
}

TEST(ReplaceFirstText, ReplacesTheFirstOccurrenceFromTheStart)
{
    EXPECT_EQ(ReplaceFirstText(Q("x"), Q("a"), Q("banana")), Q("bxnana"));
    EXPECT_EQ(ReplaceFirstText(Q("x"), Q("a"), Q("banana"), 3), Q("banxna"));
    EXPECT_EQ(ReplaceFirstText(Q("x"), Q("q"), Q("banana")), Q("banana"));
    EXPECT_EQ(ReplaceFirstText(Q("X"), Q(""), Q("abc"), 3), Q("abXc"));
    EXPECT_EQ(ReplaceFirstText(Q(","), Q("."), Q("12.50")), Q("12,50"));
}

TEST(ResolveParentRefs, RemovesFolderSegmentsFollowedByDotDot)
{
    const struct {
        const char* path;
        qsizetype start;
        const char* expected;
    } cases[] = {
        {"C:\\a\\b\\..\\c", 1, "C:\\a\\c"},
        {"C:\\a\\b\\..\\..\\c", 1, "C:\\c"},
        {"\\\\server\\share\\a\\..\\b", 1, "\\\\server\\share\\b"},
        {"C:\\Kestrum\\..\\Data\\", 1, "C:\\Data\\"},
        // Not whole ".." segments: unchanged.
        {"C:\\a\\..", 1, "C:\\a\\.."},
        {"C:\\a\\..x\\b", 1, "C:\\a\\..x\\b"},
        {"C:\\a\\...\\b", 1, "C:\\a\\...\\b"},
        // From a later start position the earlier segments stay.
        {"C:\\a\\..\\b\\c\\..\\d", 8, "C:\\a\\..\\b\\d"},
        // Climbing above the first part of the path: that ".." is left for the file system.
        {"C:\\..\\x", 1, "C:\\..\\x"},
        {"a\\..\\..\\b", 1, "a\\..\\..\\b"},
        {"C:\\a\\..\\..\\..\\x", 1, "C:\\..\\..\\x"},
        {"C:\\..\\a\\b\\..\\c", 1, "C:\\..\\a\\c"},
        {"", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveParentRefs(Q(c.path), c.start), Q(c.expected)) << c.path;
}

TEST(PathParts, FollowTheDelimiterOfThePlatform)
{
    fakes::FakePlatform windows;
    const platform::ScopedPlatform scoped(windows);
    EXPECT_EQ(IncludeTrailingPathDelimiter(Q("C:\\x")), Q("C:\\x\\"));
    EXPECT_EQ(IncludeTrailingPathDelimiter(Q("C:\\x\\")), Q("C:\\x\\"));
    EXPECT_EQ(IncludeTrailingPathDelimiter(Q("")), Q("\\"));
    EXPECT_EQ(ExtractFilePath(Q("C:\\x\\y\\file.bak")), Q("C:\\x\\y\\"));
    EXPECT_EQ(ExtractFilePath(Q("C:file.bak")), Q("C:"));
    EXPECT_EQ(ExtractFilePath(Q("file.bak")), Q(""));
    EXPECT_EQ(ExtractFileExt(Q("C:\\x\\y\\file.bak")), Q(".bak"));
    EXPECT_EQ(ExtractFileExt(Q("C:\\x\\data.v2\\file")), Q(""));
    EXPECT_EQ(ExtractFileExt(Q("C:\\x\\data.v2")), Q(".v2"));
}

TEST(PathParts, UseSlashOnLinux)
{
    EXPECT_EQ(PathDelimiter(), QLatin1Char('/'));
    EXPECT_EQ(IncludeTrailingPathDelimiter(Q("/opt/k")), Q("/opt/k/"));
    EXPECT_EQ(ExtractFilePath(Q("/opt/k/dbs.xml")), Q("/opt/k/"));
    EXPECT_EQ(ExtractFileExt(Q("/opt/k.d/file")), Q(""));
}
