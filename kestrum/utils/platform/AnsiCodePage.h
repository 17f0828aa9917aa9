#pragma once

// The system's 8-bit ANSI code page: how Windows programs read and write text that carries no
// byte-order mark (settings.ini, REGEDIT4 files, the console's export). On Windows it is the
// system's; on Linux windows-1251, a Russian office's, unless KESTRUM_ANSI_CODEPAGE names another.

#include "utils/MyException.h"

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

namespace kestrum::platform {

// The code page's name, for messages.
QString AnsiCodePageName();
// Both raise UnknownCodePage when the name is not a code page known here.
QStringDecoder AnsiDecoder();
QStringEncoder AnsiEncoder();

inline Exception UnknownCodePage(const QString& Name)
{
    return Exception(QStringLiteral("Кодовая страница \"") + Name + QStringLiteral("\" неизвестна"));
}

}  // namespace kestrum::platform
