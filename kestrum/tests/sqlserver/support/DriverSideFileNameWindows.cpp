#include "tests/sqlserver/support/OdbcDrivers.h"

#include <windows.h>

namespace kestrum::testing {

QString DriverSideFileName(const QString& FileName)
{
    // Wine's kernel32 gives the host's path of a Windows one; Windows has no such function (and no
    // host: the name is the driver's as it is).
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto unixFileName = kernel == nullptr ? nullptr
                                                : reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(
                                                    GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (unixFileName == nullptr)
        return FileName;
    char* name = unixFileName(QDir::toNativeSeparators(FileName).toStdWString().c_str());
    if (name == nullptr)
        return FileName;
    const QString result = QString::fromUtf8(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

}  // namespace kestrum::testing
