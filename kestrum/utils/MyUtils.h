#pragma once

// The tool's utility routines: path macros, folders of the system, registry values, file and number helpers.
// Free functions without state; texts are UTF-16 and positions are counted from 1.
//
// One header for them all, under the unit's old name; each group below names the source file that
// defines it. All of them are in kestrum_utils except CenterForm, which needs a window (kestrum_utils_gui).

#include <QString>
#include <QStringList>

#include <array>

class QWidget;

namespace kestrum {

// --- Registry roots and shell folders (RootKeyNames is defined in SystemInfo.cpp) -----------------

// Registry roots in the order of their predefined handle values 0x80000000 + index.
inline constexpr quint32 RootKeyBase = 0x80000000u;
extern const std::array<QString, 7> RootKeyNames;

enum class RootKey : quint32 {
    ClassesRoot = RootKeyBase,
    CurrentUser = RootKeyBase + 1,
    LocalMachine = RootKeyBase + 2,
    Users = RootKeyBase + 3,
    PerformanceData = RootKeyBase + 4,
    CurrentConfig = RootKeyBase + 5,
    DynData = RootKeyBase + 6,
};

// Shell folder numbers the tool asks for.
inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_APPDATA = 26;
inline constexpr int CSIDL_LOCAL_APPDATA = 28;
inline constexpr int CSIDL_PROGRAM_FILES = 38;
inline constexpr int CSIDL_PROGRAM_FILESX86 = 42;

// --- Path text (PathText.cpp) ---------------------------------------------------------------------

// The separator of folders in file-system paths of this platform ("\" on Windows, "/" elsewhere).
// The routines below take "/" on Windows too (Windows does, and Qt hands out paths with it), so a
// path splits and joins the same whichever separator it is written with.
QChar PathDelimiter();
// Path with a trailing path delimiter added when missing: the one the path is written with, the
// platform's when it has none; an empty path gives the lone delimiter.
QString IncludeTrailingPathDelimiter(const QString& Path);
// The folder part of a path, with its trailing delimiter ("" when the path names no folder).
QString ExtractFilePath(const QString& FileName);
// The extension of the last part of a path, with its dot ("" when there is none).
QString ExtractFileExt(const QString& FileName);

// Removes every folder segment followed by "\..\" together with it ("/../" too on Windows). A "\.."
// with no folder before it to remove (it would climb above the first part of the path) is left as
// written.
QString ResolveParentRefs(const QString& Path, qsizetype Start = 1);

QString ReplaceAllText(const QString& NewText, const QString& OldText, const QString& Source, qsizetype Start = 1);
QString ReplaceFirstText(const QString& NewText, const QString& OldText, const QString& Source,
                         qsizetype Start = 1);

// --- Path macros (PathMacros.cpp) -----------------------------------------------------------------

// Replaces %tmp%, %appdir%, %programfiles%, %programfilesx86%, %mydocuments%, %appdata%,
// %md5_path_program% and the first %registry:...% macro, then resolves "\.." segments.
QString ExpandPathMacros(const QString& Path);

// --- Folders and system information (SystemInfo.cpp, over the platform files in platform/) --------

QString GetAppDir();
QString GetTempDir();
QString GetProgramFilesDir();
QString GetProgramFilesX86Dir();
QString GetSpecialFolderPath(int Csidl);
QString GetShellFolderPath(RootKey Root, const QString& ValueName);
QString GetAppDataDir();

// Spec is root name + "\" + key path + "\" + value name; empty when any part is missing.
// Raises when the value exists but holds no text.
QString GetRegistryValue(const QString& Spec);

bool IsWow64();

// The "FileVersion" string of a file's version information, or empty. Faults are raised as one
// Exception: "GetFileApprVersion : \"<file>\" <cause>".
QString GetFileApprVersion(const QString& FileName);

// Free bytes of the volume holding the path (all of them, not the user's quota); -1 when the volume
// cannot be queried.
qint64 GetDiskFreeSize(const QString& Path);

QString GetSystemDir();

// --- Files (FileHelpers.cpp) ----------------------------------------------------------------------

// Size of a file in bytes. Raises MyException for a missing file (a folder is no file).
qint64 FileSizeOf(const QString& FileName);

// Makes sure the folder of Path exists (the path itself when its last part has no extension).
// Never raises; false when the folder is missing afterwards.
bool ForcePathDir(const QString& Path);

// --- File search (SearchFiles.cpp) ----------------------------------------------------------------

// Attribute bits of the file search filter; AllAttributes lets every entry pass.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faVolumeID = 0x08;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int AllAttributes = 511;

// Appends to List the full paths of the files of Folder whose names match Mask (case-insensitive),
// and of its folders when AddFolders is set; descends into folders when Recursive is set.
// Stops once List holds MaxCount lines (MaxCount <= 0: no limit).
void SearchFiles(const QString& Folder, const QString& Mask, QStringList& List, bool Recursive, bool AddFolders,
                 int AttrFilter = AllAttributes, int MaxCount = 0);

// Whether a whole name matches a file mask: * any run, ? one character, [a-f] a set with ranges,
// [!...] a negated set. Compares exactly; SearchFiles lower-cases both sides first.
bool MatchesMask(const QString& Name, const QString& Mask);

// --- Numbers and word forms (NumberText.cpp) ------------------------------------------------------

// Number conversion with a fixed decimal separator, whatever the user's locale.
long double StrToFloatSep(const QString& Text, const QString& Separator, long double Default);
QString FloatToStrSep(QChar Separator, long double Value);

// Russian word form for a count: PluralForm("записей", "запись", "записи", 21) is "запись".
QString PluralForm(const QString& Many, const QString& One, const QString& Few, double Value,
                   bool WithNumber = false, QChar Separator = QLatin1Char('.'));

// --- Windows (CenterForm.cpp, in kestrum_utils_gui) -----------------------------------------------

// Centres Form on Owner (the main window when Owner is null) or on the work area.
// Defined in kestrum_utils_gui; the placement itself is CenterFormPosition (CenterForm.h).
void CenterForm(QWidget* Owner, QWidget* Form);

}  // namespace kestrum
