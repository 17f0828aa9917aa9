#pragma once

// What a failed connection tells its user: a Russian line of what failed where, the driver's own
// messages (each once), and what to do where the error makes that clear.

#include <QString>
#include <QStringList>

#include <exception>

namespace kestrum {

// "Не удалось подключиться к серверу «Server»."; a name longer than anyone types (it comes from
// settings and data-link files) is cut.
QString ConnectFailedLine(const QString& Server);

// What the user can do about a login to Server that failed with this SQLSTATE and native error;
// empty when they do not make it clear.
QString ConnectAdvice(const QString& Server, const QString& SqlState, int NativeError);

// The lines of Text, each once and in order: a driver repeats its diagnostic records, and layers
// may add the same text again. Empty lines go; a line longer than a message can show is cut.
QStringList DistinctLines(const QString& Text);

// The whole message of a failed connection to Server: ConnectFailedLine, the distinct lines of the
// error, then ConnectAdvice for a DatabaseError; lines joined with CRLF, the three parts with an
// empty line between them.
QString ConnectFailureText(const QString& Server, const std::exception& Error);

}  // namespace kestrum
