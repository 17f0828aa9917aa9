#pragma once

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

namespace kestrum::tool {

// Text of a settings file without a byte-order mark, read in the system's ANSI code page the way
// Windows reads it (platform/AnsiCodePage.h). Raises Exception when that code page is not known here.
QString DecodeAnsiText(const QByteArray& Bytes);

// An encoder for text files meant for the user's Windows programs: CodePage when it names one
// ("windows-1252", "IBM866", "UTF-8"), otherwise the system's ANSI code page as DecodeAnsiText
// reads it. Raises Exception for a code page that is not known here.
QStringEncoder AnsiEncoder(const QString& CodePage);

}  // namespace kestrum::tool
