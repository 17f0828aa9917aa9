// What the system services mean on Linux, checked against the real machine.

#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "utils/platform/Desktop.h"

#include "tests/utils/QtPrinters.h"
#include "tests/utils/TestHelpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

using namespace kestrum;
using namespace utilstest;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Reads the old state before qputenv overwrites it. Whether the variable was set is kept apart
    // from its value, because qgetenv gives an empty array both for an unset variable and for an
    // empty one.
    ScopedEnv(const char* Name, const QString& Value)
        : Name_(Name)
        , Had_(qEnvironmentVariableIsSet(Name))
        , Old_(qgetenv(Name))
    {
        qputenv(Name, Value.toUtf8());
    }
    // Puts the old state back. Guards in one scope end in reverse order, so two for the same
    // variable unwind step by step: the later one restores the earlier one's value, and that one
    // the value from before the test.
    ~ScopedEnv()
    {
        if (Had_)
            qputenv(Name_, Old_);
        else
            qunsetenv(Name_);
    }

private:
    // Kept as a pointer, not copied: the name must outlive the object, as the string literals
    // passed here do.
    const char* Name_;
    bool Had_;
    QByteArray Old_;
};

}  // namespace

TEST(LinuxPlatform, FoldersOfTheProgramAndTheUser)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(Q("tmp")));
    // The guards come after dir, so the environment is restored before the folder is removed. dir
    // itself is made while TMPDIR still has its old value.
    const ScopedEnv tmp("TMPDIR", dir.filePath(Q("tmp")));
    const ScopedEnv data("XDG_DATA_HOME", dir.filePath(Q("data")));
    const ScopedEnv home("HOME", dir.filePath(Q("home")));
    const ScopedEnv config("XDG_CONFIG_HOME", dir.filePath(Q("config")));

    EXPECT_EQ(GetAppDir(), QFileInfo(Q("/proc/self/exe")).canonicalPath() + Q("/"));
    EXPECT_EQ(GetTempDir(), dir.filePath(Q("tmp")) + Q("/"));
    EXPECT_EQ(GetAppDataDir(), dir.filePath(Q("data")) + Q("/"));
    EXPECT_EQ(GetProgramFilesDir(), Q("/opt/"));
    EXPECT_EQ(GetProgramFilesX86Dir(), Q("/opt/"));
    EXPECT_EQ(GetSystemDir(), Q("/usr/bin/"));
    EXPECT_FALSE(IsWow64());
    // The documents folder is created when it is asked for.
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), dir.filePath(Q("home/Documents/")));
    EXPECT_TRUE(QFileInfo(dir.filePath(Q("home/Documents"))).isDir());
    // Folder values end with a slash, so the x after %tmp% lands inside that folder: dir/tmp/ + x/
    // + dir/data/.
    EXPECT_EQ(ExpandPathMacros(Q("%tmp%x/%appdata%")), dir.filePath(Q("tmp")) + Q("/x/") + dir.filePath(Q("data/")));
}

TEST(LinuxPlatform, RegistryIsReadFromTheConfiguredRegFile)
{
    QTemporaryDir dir;
    const QString reg = dir.filePath(Q("kestrum.reg"));
    WriteFile(reg, QByteArrayLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n"
                                     "\"Dir\"=\"C:\\\\Tamsel\\\\\"\r\n"
                                     "\"Count\"=dword:00000002\r\n"));
    const ScopedEnv file("KESTRUM_REGISTRY_FILE", reg);
    EXPECT_EQ(GetRegistryValue(Q("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Dir")), Q("C:\\Tamsel\\"));
    EXPECT_EQ(ExpandPathMacros(Q("%registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Dir%x")), Q("C:\\Tamsel\\x"));
    EXPECT_EQ(GetRegistryValue(Q("HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\\Dir")), Q(""));
    // Count is a dword, and a value that is not text raises, while a key that is not there gives
    // an empty text.
    EXPECT_THROW((void)GetRegistryValue(Q("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Count")), Exception);

    // A second guard over the same variable: a file that does not exist gives an empty value
    // rather than an error, and what was read from the first file must not linger.
    const ScopedEnv missing("KESTRUM_REGISTRY_FILE", dir.filePath(Q("none.reg")));
    EXPECT_EQ(GetRegistryValue(Q("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Dir")), Q(""));
}

TEST(LinuxPlatform, FileVersionComesFromAVersionFileBesideIt)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(Q("appr.exe"));
    WriteFile(program, "MZ");
    EXPECT_EQ(GetFileApprVersion(program), Q(""));
    WriteFile(program + Q(".version"), "# product\nFileVersion = 2.5.1.120\n");
    EXPECT_EQ(GetFileApprVersion(program), Q("2.5.1.120"));
    WriteFile(program + Q(".version"), "ProductVersion=1\n");
    EXPECT_EQ(GetFileApprVersion(program), Q(""));
    EXPECT_EQ(GetFileApprVersion(dir.filePath(Q("missing.exe"))), Q(""));

    // A version file that cannot be read is reported with the file's name.
    const QString broken = dir.filePath(Q("broken.exe"));
    WriteFile(broken, "MZ");
    // A folder with the version file's name exists but cannot be read as a file, whatever rights
    // the test runs with.
    ASSERT_TRUE(QDir(dir.path()).mkdir(Q("broken.exe.version")));
    try {
        (void)GetFileApprVersion(broken);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(Q("GetFileApprVersion : \"") + broken + Q("\" "))) << e.what();
    }
}

TEST(LinuxPlatform, FreeSpaceOfTheVolumeHoldingAPath)
{
    QTemporaryDir dir;
    const qint64 free = GetDiskFreeSize(dir.path());
    EXPECT_GT(free, 0);
    // A file still to be written lies on the volume of its nearest existing folder.
    EXPECT_GT(GetDiskFreeSize(dir.filePath(Q("not/yet/backup.bak"))), 0);
    // An empty path gives -1, which cannot be mistaken for the 0 of a full volume.
    EXPECT_EQ(GetDiskFreeSize(Q("")), -1);
}

TEST(LinuxPlatform, WindowsCanBeShownWithADisplayOrAPlugInThatNeedsNone)
{
    const struct {
        const char* X11;
        const char* Wayland;
        const char* Platform;  // QT_QPA_PLATFORM
        QStringList Arguments;
        bool Expected;
    } cases[] = {
        {"", "", "", {}, false},
        {":0", "", "", {}, true},
        {"", "wayland-0", "", {}, true},
        {"", "", "offscreen", {}, true},
        {"", "", "OffScreen", {}, true},
        {"", "", "minimal:enable_fonts", {}, true},
        // Qt aborts when the plug-in it is given finds no display of its kind.
        {"", "", "xcb", {}, false},
        {"", "wayland-0", "xcb", {}, false},
        {":0", "", "xcb", {}, true},
        {":0", "", "wayland", {}, false},
        {"", "", "wayland;xcb", {}, false},
        {":0", "", "wayland;xcb", {}, true},
        {"", "", "xcb;offscreen", {}, true},
        // The program's own -platform wins over the environment, with one dash or two.
        {"", "", "", {Q("-platform"), Q("offscreen")}, true},
        {"", "", "offscreen", {Q("--platform"), Q("xcb")}, false},
        {"", "", "", {Q("-backup_db"), Q("/silent"), Q("-platform")}, false},
    };
    for (const auto& c : cases) {
        // ScopedEnv can set a variable but not remove it, so "" in a case means set and empty,
        // which has to count as absent.
        const ScopedEnv x11("DISPLAY", QString::fromUtf8(c.X11));
        const ScopedEnv wayland("WAYLAND_DISPLAY", QString::fromUtf8(c.Wayland));
        const ScopedEnv platform("QT_QPA_PLATFORM", QString::fromUtf8(c.Platform));
        // The arguments follow the program's name, as on a real command line. A list such as
        // wayland;xcb passes when one of its plug-ins can start: with DISPLAY alone, xcb can. A
        // -platform with nothing after it is ignored.
        EXPECT_EQ(platform::CanShowWindows(QStringList{Q("kestrum")} + c.Arguments), c.Expected)
            << "DISPLAY=" << c.X11 << " WAYLAND_DISPLAY=" << c.Wayland << " QT_QPA_PLATFORM=" << c.Platform << ' '
            << c.Arguments.join(Q(" ")).toStdString();
    }
}
