/*
 * Checks the expansion of path macros against a fake Windows platform, so the results do not
 * depend on the machine. The fixture fills a small registry and puts the fake in place for the
 * length of a test; the tests then change its folders or look at the calls it recorded. Expansion
 * runs in fixed steps, one kind of macro after another, and ".." segments are resolved in the
 * result.
 */
#include "tests/utils/FakePlatform.h"
#include "utils/MyUtils.h"
#include "utils/md5.h"

#include "tests/utils/QtPrinters.h"
#include "tests/utils/TestHelpers.h"

#include <gtest/gtest.h>

using namespace kestrum;
using namespace utilstest;
using kestrum::fakes::FakePlatform;

namespace {

// Root key part of the ids the fake registry is keyed by; a macro has to spell it in full as
// HKEY_LOCAL_MACHINE, in upper or lower case.
constexpr quint32 HKLM = 0x80000002u;

class PathMacros : public ::testing::Test {
protected:
    PathMacros()
    {
        System_.Registry.insert(FakePlatform::RegistryId(HKLM, Q("SOFTWARE\\Vendor"), Q("Dir")), Q("D:\\Tamsel\\"));
        System_.Registry.insert(FakePlatform::RegistryId(HKLM, Q("SOFTWARE\\Vendor"), Q("Other")), Q("E:\\"));
    }

    FakePlatform System_;
    // Declared after System_, so the override ends before the fake it refers to is destroyed.
    platform::ScopedPlatform Scoped_{System_};
};

}  // namespace

// Folder values end with a backslash, so one more after %appdir% is doubled and stays doubled.
// Macro names are matched by case, which leaves %TMP% alone.
TEST_F(PathMacros, ExpandsEachMacro)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"%appdir%dbs.xml", "C:\\Kestrum\\dbs.xml"},
        {"%appdir%\\dbs.xml", "C:\\Kestrum\\\\dbs.xml"},
        {"%TMP%x", "%TMP%x"},
        {"%tmp%%tmp%", "C:\\Temp\\C:\\Temp\\"},
        {"%programfiles%Tamsel", "C:\\Program Files\\Tamsel"},
        {"%programfilesx86%Tamsel", "C:\\Program Files (x86)\\Tamsel"},
        {"%mydocuments%a.txt", "C:\\Users\\u\\Documents\\a.txt"},
        {"%appdata%Kestrum\\", "C:\\Users\\u\\AppData\\Roaming\\Kestrum\\"},
        {"%appdir%..\\Data\\", "C:\\Data\\"},
        {"%registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Dir%bin", "D:\\Tamsel\\bin"},
        {"%registry:hkey_local_machine\\SOFTWARE\\Vendor\\Dir%bin", "D:\\Tamsel\\bin"},
        {"%registry:HKLM\\SOFTWARE\\Vendor\\Dir%bin", "bin"},
        {"%registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Missing%bin", "bin"},
        // Every occurrence of the first registry macro, and nothing of a second, different one.
        {"%registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Dir%|%registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Dir%",
         "D:\\Tamsel\\|D:\\Tamsel\\"},
        {"%registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Dir%|%registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Other%",
         "D:\\Tamsel\\|%registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Other%"},
        // No closing percent sign: the text stays as it is.
        {"%registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Dir", "%registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Dir"},
        {"no macros", "no macros"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandPathMacros(Q(c.path)), Q(c.expected)) << c.path;
}

TEST_F(PathMacros, Md5MacroIsTheDecimalDigestOfTheProgramFolder)
{
    // The digest is taken of the folder with its final backslash, and no delimiter follows it: the
    // one before x comes from the text.
    EXPECT_EQ(ExpandPathMacros(Q("%tmp%%md5_path_program%\\x")),
              Q("C:\\Temp\\") + StringToMD5Str(Q("C:\\Kestrum\\")) + Q("\\x"));
}

TEST_F(PathMacros, ValueInsertedEarlierIsSeenByLaterSteps)
{
    System_.Temp = Q("%appdir%Temp\\");
    // Here %appdir% becomes %programfiles%%tmp%\, the folder part of this path.
    System_.Executable = Q("%programfiles%%tmp%\\k.exe");
    // Entry 38 is what %programfiles% yields.
    System_.ShellFolders[38] = Q("%registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Dir%PF\\");
    // %tmp% brings %appdir%, which brings %programfiles% (and %tmp% again, too late for its step),
    // which brings the registry macro.
    EXPECT_EQ(ExpandPathMacros(Q("%tmp%")), Q("D:\\Tamsel\\PF\\%tmp%\\Temp\\"));
}

TEST_F(PathMacros, FolderValuesAreFetchedOnEveryCall)
{
    (void)ExpandPathMacros(Q("plain"));
    // The documents folder is asked for, and created when missing, even when its macro is absent.
    EXPECT_TRUE(System_.ShellFolderCreates.contains(std::pair<int, bool>(CSIDL_PERSONAL, true)));
    // Unlike the documents folder, the registry is left alone when its macro is absent.
    EXPECT_TRUE(System_.RegistryReads.isEmpty());
}

TEST_F(PathMacros, NonTextRegistryValueRaises)
{
    System_.NonText.append(FakePlatform::RegistryId(HKLM, Q("SOFTWARE\\Vendor"), Q("Number")));
    EXPECT_THROW((void)ExpandPathMacros(Q("%registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Number%")), Exception);
}
