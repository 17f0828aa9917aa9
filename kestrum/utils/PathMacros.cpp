// Expansion of the path macros written in settings, the database list and the command line.

#include "utils/MyUtils.h"
#include "utils/md5.h"

namespace kestrum {

QString ExpandPathMacros(const QString& Path)
{
    // Each step works on the result of the one before: a value may itself bring a later macro.
    QString text = Path;
    text = ReplaceAllText(GetTempDir(), QStringLiteral("%tmp%"), text);
    text = ReplaceAllText(GetAppDir(), QStringLiteral("%appdir%"), text);
    text = ReplaceAllText(GetProgramFilesDir(), QStringLiteral("%programfiles%"), text);
    text = ReplaceAllText(GetProgramFilesX86Dir(), QStringLiteral("%programfilesx86%"), text);
    text = ReplaceAllText(GetSpecialFolderPath(CSIDL_PERSONAL), QStringLiteral("%mydocuments%"), text);
    text = ReplaceAllText(GetAppDataDir(), QStringLiteral("%appdata%"), text);

    static const QString md5Macro = QStringLiteral("%md5_path_program%");
    if (text.contains(md5Macro))
        text = ReplaceAllText(StringToMD5Str(GetAppDir()), md5Macro, text);

    // Only the first registry macro of the text is looked up.
    static const QString registryMacro = QStringLiteral("%registry:");
    if (const qsizetype open = text.indexOf(registryMacro); open >= 0) {
        const qsizetype specStart = open + registryMacro.size();
        if (const qsizetype close = text.indexOf(QLatin1Char('%'), specStart); close >= 0) {
            const QString spec = text.mid(specStart, close - specStart);
            text = ReplaceAllText(GetRegistryValue(spec), registryMacro + spec + QLatin1Char('%'), text);
        }
    }
    return ResolveParentRefs(text);
}

}  // namespace kestrum
