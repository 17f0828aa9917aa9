/*
 * Checks the text and path helpers: replacing text, removing ".." segments, and splitting a path
 * or ending it with a delimiter. Start positions passed to them count from 1. What separates
 * folders depends on the platform in force, so fakes stand in for Windows and Linux, and one test
 * runs on the real system with expectations chosen by Q_OS_WIN.
 */
#include "tests/utils/FakePlatform.h"
#include "utils/MyUtils.h"

#include "tests/utils/QtPrinters.h"
#include "tests/utils/TestHelpers.h"

#include <gtest/gtest.h>

using namespace kestrum;
using namespace utilstest;

TEST(ReplaceAllText, ReplacesEveryOccurrenceFromTheStart)
{
    // In banana the start 3 skips the a at position 2, and a start past the end changes nothing.
    // Tracing aabb with ab replaced by a: the match at 2 gives aab, the search goes on at 2, finds
    // ab again and gives aa. With an empty new text the result ab is left alone, because this ab
    // begins before the position where the search restarts.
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
    // An empty old text matches at the start itself: position 3, before the c.
    EXPECT_EQ(ReplaceFirstText(Q("X"), Q(""), Q("abc"), 3), Q("abXc"));
    EXPECT_EQ(ReplaceFirstText(Q(","), Q("."), Q("12.50")), Q("12,50"));
}

TEST(ResolveParentRefs, RemovesFolderSegmentsFollowedByDotDot)
{
    // A segment goes together with the separator before it and the ".." after it: in
    // C:\a\b\..\..\c first \b\.. is removed, then \a\.., leaving C:\c. A ".." counts when a
    // separator follows it, so one at the very end stays. A first segment with no separator before
    // it, such as C: or a, is not removed.
    const struct {
        const char* path;
        // Start 8 in the case below is the separator after the first "..", so that pair is out of
        // reach.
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
    // Makes the fake the platform for this scope; the override ends with it.
    const platform::ScopedPlatform scoped(windows);
    EXPECT_EQ(IncludeTrailingPathDelimiter(Q("C:\\x")), Q("C:\\x\\"));
    EXPECT_EQ(IncludeTrailingPathDelimiter(Q("C:\\x\\")), Q("C:\\x\\"));
    // An empty path turns into the delimiter alone.
    EXPECT_EQ(IncludeTrailingPathDelimiter(Q("")), Q("\\"));
    EXPECT_EQ(ExtractFilePath(Q("C:\\x\\y\\file.bak")), Q("C:\\x\\y\\"));
    // With no separator, the drive's colon ends the folder part.
    EXPECT_EQ(ExtractFilePath(Q("C:file.bak")), Q("C:"));
    EXPECT_EQ(ExtractFilePath(Q("file.bak")), Q(""));
    EXPECT_EQ(ExtractFileExt(Q("C:\\x\\y\\file.bak")), Q(".bak"));
    // A dot in a folder's name starts no extension.
    EXPECT_EQ(ExtractFileExt(Q("C:\\x\\data.v2\\file")), Q(""));
    EXPECT_EQ(ExtractFileExt(Q("C:\\x\\data.v2")), Q(".v2"));
}

TEST(PathParts, FollowThisSystem)
{
    const struct {
        const char* path;
        const char* withDelimiter;
        const char* folder;
        const char* extension;
    } cases[] = {
    // clang-format off
#ifdef Q_OS_WIN
        // "\" is the delimiter, and "/" (as Qt writes paths) separates folders too.
        {"C:\\k",             "C:\\k\\",             "C:\\",        ""},
        {"C:/k/dbs.xml",      "C:/k/dbs.xml/",      "C:/k/",       ".xml"},
        {"C:/k.d/file",       "C:/k.d/file/",       "C:/k.d/",     ""},
#else
        // "/" alone: a backslash or a colon is part of a name.
        {"/opt/k",            "/opt/k/",            "/opt/",       ""},
        {"/opt/k/dbs.xml",    "/opt/k/dbs.xml/",    "/opt/k/",     ".xml"},
        {"/opt/k.d/file",     "/opt/k.d/file/",     "/opt/k.d/",   ""},
        {"/opt/a\\b.d",        "/opt/a\\b.d/",        "/opt/",       ".d"},
        {"/opt/c:d",          "/opt/c:d/",          "/opt/",       ""},
#endif
        // clang-format on
    };
#ifdef Q_OS_WIN
    EXPECT_EQ(PathDelimiter(), QLatin1Char('\\'));
#else
    EXPECT_EQ(PathDelimiter(), QLatin1Char('/'));
#endif
    EXPECT_EQ(IncludeTrailingPathDelimiter(Q("")), QString(PathDelimiter()));
    for (const auto& c : cases) {
        EXPECT_EQ(IncludeTrailingPathDelimiter(Q(c.path)), Q(c.withDelimiter)) << c.path;
        EXPECT_EQ(ExtractFilePath(Q(c.path)), Q(c.folder)) << c.path;
        EXPECT_EQ(ExtractFileExt(Q(c.path)), Q(c.extension)) << c.path;
    }
}

TEST(PathParts, TakeBothSeparatorsOnWindows)
{
    fakes::FakePlatform windows;
    const platform::ScopedPlatform scoped(windows);
    // The added delimiter repeats the last separator in the path: C:\k/sub\dbs.xml gets a
    // backslash and \\srv\share/k.bak a slash. A path with none, such as dbs.xml or C:, gets the
    // platform's backslash.
    const struct {
        const char* path;
        const char* withDelimiter;
        const char* folder;
        const char* extension;
    } cases[] = {
        // clang-format off
        // A path goes on with the separator it is written with.
        {"C:/k",                     "C:/k/",                     "C:/",                  ""},
        {"C:/k/",                    "C:/k/",                     "C:/k/",                ""},
        {"C:/k/dbs.xml",             "C:/k/dbs.xml/",             "C:/k/",                ".xml"},
        {"C:\\k/sub\\dbs.xml",         "C:\\k/sub\\dbs.xml\\",        "C:\\k/sub\\",            ".xml"},
        {"C:\\k\\sub/data.v2/file",    "C:\\k\\sub/data.v2/file/",    "C:\\k\\sub/data.v2/",    ""},
        // Drive letters.
        {"C:",                       "C:\\",                     "C:",                   ""},
        {"C:\\",                     "C:\\",                     "C:\\",                 ""},
        {"D:file.bak",               "D:file.bak\\",             "D:",                   ".bak"},
        // Shares.
        {"\\\\srv\\share\\k\\dbs.xml", "\\\\srv\\share\\k\\dbs.xml\\", "\\\\srv\\share\\k\\",    ".xml"},
        {"//srv/share/k",            "//srv/share/k/",            "//srv/share/",         ""},
        {"\\\\srv\\share/k.bak",       "\\\\srv\\share/k.bak/",       "\\\\srv\\share/",        ".bak"},
        // No folder.
        {"dbs.xml",                  "dbs.xml\\",                "",                     ".xml"},
        // clang-format on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IncludeTrailingPathDelimiter(Q(c.path)), Q(c.withDelimiter)) << c.path;
        EXPECT_EQ(ExtractFilePath(Q(c.path)), Q(c.folder)) << c.path;
        EXPECT_EQ(ExtractFileExt(Q(c.path)), Q(c.extension)) << c.path;
    }
}

TEST(ResolveParentRefs, TakesSlashesOnWindowsOnly)
{
    fakes::FakePlatform windows;
    fakes::FakePlatform linuxLike;
    // The delimiter is the one setting changed between the two fakes, and it decides whether a
    // slash separates segments. The backslash does so under both.
    linuxLike.Delimiter = QLatin1Char('/');
    const struct {
        const char* path;
        // The separator after ".." is the one kept: C:\a\b/../c loses \b/.. and becomes C:\a/c.
        const char* onWindows;
        // With the slash as part of a name, \a/b\.. goes as a whole and C:\c is left.
        const char* onLinux;
    } cases[] = {
        {"C:/a/b/../c", "C:/a/c", "C:/a/b/../c"},
        // On Linux "a/b" is one name.
        {"C:\\a/b\\..\\c", "C:\\a\\c", "C:\\c"},
        {"C:\\a\\b/../c", "C:\\a/c", "C:\\a\\b/../c"},
        {"//srv/share/a/../b", "//srv/share/b", "//srv/share/a/../b"},
        {"/opt/k/../x", "/opt/x", "/opt/k/../x"},
        {"C:/a/..", "C:/a/..", "C:/a/.."},
    };
    for (const auto& c : cases) {
        {
            // The inner block ends this override before the next one is set up, so the two do not
            // overlap.
            const platform::ScopedPlatform scoped(windows);
            EXPECT_EQ(ResolveParentRefs(Q(c.path)), Q(c.onWindows)) << c.path;
        }
        const platform::ScopedPlatform scoped(linuxLike);
        EXPECT_EQ(ResolveParentRefs(Q(c.path)), Q(c.onLinux)) << c.path;
    }
}
