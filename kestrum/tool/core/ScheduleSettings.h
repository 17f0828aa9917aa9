#pragma once

// Writes the schedule into settings.ini: the [schedule] section's keys are replaced where they stand
// (the first section of the name, the first key of the name, as the reader takes them) or added to
// it; every other line, comment and section stays, and so do the file's encoding (byte-order mark
// or the ANSI code page) and its line ends.

#include "tool/core/Schedule.h"

#include <QByteArray>

namespace kestrum::tool {

// The content with the schedule in it. Raises MyException when a value does not fit (a line break,
// a character the file's code page lacks).
QByteArray WithSchedule(const QByteArray& Content, const Schedule& Value);

// Reads the file (a missing one is empty), puts the schedule in, and writes it whole in one step.
// Raises MyException naming the file.
void WriteSchedule(const QString& FileName, const Schedule& Value);

}  // namespace kestrum::tool
