/*
 * Runs the folder, registry and file version functions against a FakePlatform instead of the real
 * system. A test fills or empties the fake's fields, installs it through ScopedPlatform and then
 * calls the free functions, which take their answers from it. The first test also changes the fake
 * between calls and expects the new answers, so those results must not be remembered from one call
 * to the next.
 */
#include "tests/utils/FakePlatform.h"
#include "utils/MyUtils.h"

#include "tests/utils/QtPrinters.h"
#include "tests/utils/TestHelpers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace kestrum;
using namespace utilstest;
using kestrum::fakes::FakePlatform;

TEST(SystemFolders, ProgramFilesIsTheNativeFolderOn64BitWindows)
{
    FakePlatform system;
    // Declared after the fake and therefore destroyed before it, so the fake outlives its
    // installation.
    const platform::ScopedPlatform scoped(system);
    EXPECT_EQ(GetProgramFilesDir(), Q("C:\\Program Files\\"));
    EXPECT_EQ(GetProgramFilesX86Dir(), Q("C:\\Program Files (x86)\\"));

    // 32-bit Windows has one folder; the x86 one falls back to it when the shell knows none.
    system.Wow64 = false;
    // The path is stored without a trailing delimiter and comes back with one. With entry 42 gone,
    // the x86 function has to give the same folder as the native one.
    system.ShellFolders[38] = Q("C:\\Program Files");
    system.ShellFolders.remove(42);
    EXPECT_EQ(GetProgramFilesDir(), Q("C:\\Program Files\\"));
    EXPECT_EQ(GetProgramFilesX86Dir(), Q("C:\\Program Files\\"));

    // With neither entry left the result is an empty text, not the lone delimiter that the
    // functions in the next test give.
    system.ShellFolders.remove(38);
    EXPECT_EQ(GetProgramFilesDir(), Q(""));
}

TEST(SystemFolders, MissingFoldersBecomeALoneDelimiter)
{
    FakePlatform system;
    // Takes away what the four calls below would find. The delimiter is still added to the empty
    // path, so their callers get "\" and cannot detect a missing folder by testing for an empty
    // text.
    system.Temp.reset();
    system.System.reset();
    system.ShellFolders.remove(5);
    system.NamedFolders.clear();
    const platform::ScopedPlatform scoped(system);
    EXPECT_EQ(GetTempDir(), Q("\\"));
    EXPECT_EQ(GetSystemDir(), Q("\\"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), Q("\\"));
    EXPECT_EQ(GetAppDataDir(), Q("\\"));
}

TEST(SystemFolders, FoldersGetATrailingDelimiter)
{
    FakePlatform system;
    const platform::ScopedPlatform scoped(system);
    EXPECT_EQ(GetAppDir(), Q("C:\\Kestrum\\"));
    EXPECT_EQ(GetTempDir(), Q("C:\\Temp\\"));
    EXPECT_EQ(GetSystemDir(), Q("C:\\Windows\\system32\\"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), Q("C:\\Users\\u\\Documents\\"));
    EXPECT_EQ(GetAppDataDir(), Q("C:\\Users\\u\\AppData\\Roaming\\"));
}

TEST(GetRegistryValue, SplitsRootKeyAndValueName)
{
    FakePlatform system;
    // An entry is found by root handle, key path and value name.
    // "HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Dir" must split into 0x80000002, "SOFTWARE\Vendor" and
    // "Dir". "HKEY_CURRENT_USER\Top" leaves the key path empty, and the trailing backslash of
    // "HKEY_DYN_DATA\K\" leaves the name empty, which means the key's default value.
    system.Registry.insert(FakePlatform::RegistryId(0x80000002u, Q("SOFTWARE\\Vendor"), Q("Dir")), Q("D:\\T\\"));
    system.Registry.insert(FakePlatform::RegistryId(0x80000001u, Q(""), Q("Top")), Q("top"));
    system.Registry.insert(FakePlatform::RegistryId(0x80000006u, Q("K"), Q("")), Q("default"));
    const platform::ScopedPlatform scoped(system);

    const struct {
        const char* spec;
        const char* expected;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Dir", "D:\\T\\"},
        {"hKeY_lOcAl_MaChInE\\SOFTWARE\\Vendor\\Dir", "D:\\T\\"},
        {"HKEY_CURRENT_USER\\Top", "top"},
        {"HKEY_DYN_DATA\\K\\", "default"},
        {"HKLM\\SOFTWARE\\Vendor\\Dir", ""},
        {"HKEY_LOCAL_MACHINE", ""},
        {"", ""},
    };
    // The short root "HKLM", a root with nothing after it and an empty text all give an empty
    // result, not an exception.
    for (const auto& c : cases)
        EXPECT_EQ(GetRegistryValue(Q(c.spec)), Q(c.expected)) << c.spec;
    // Both the length and the position are fixed here, so adding a root name or moving
    // HKEY_LOCAL_MACHINE from index 2 fails the test.
    EXPECT_EQ(RootKeyNames.size(), 7u);
    EXPECT_EQ(RootKeyNames[2], Q("HKEY_LOCAL_MACHINE"));
}

TEST(GetFileApprVersion, WrapsFaultsInOneMessage)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(Q("appr.exe"));
    QFile create(file);
    // The file has to exist, though empty: for a missing one the function answers with an empty
    // text and the throwing callback is not reached.
    ASSERT_TRUE(create.open(QIODevice::WriteOnly));
    create.close();

    FakePlatform system;
    system.Version = [](const QString&) -> QString { throw Exception(Q("нет ресурса")); };
    const platform::ScopedPlatform scoped(system);
    try {
        (void)GetFileApprVersion(file);
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The wrapped message is the routine's name, the quoted path and then the original fault's
        // text.
        EXPECT_EQ(e.Message(), Q("GetFileApprVersion : \"") + file + Q("\" нет ресурса"));
    }
    // A missing file is not looked into at all.
    EXPECT_EQ(GetFileApprVersion(dir.filePath(Q("missing.exe"))), Q(""));
}
