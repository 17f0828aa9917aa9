#pragma once

// Shows Qt texts readably in failed expectations.

#include <QString>

#include <optional>
#include <ostream>

inline void PrintTo(const QString& Text, std::ostream* Out)
{
    *Out << '"' << Text.toStdString() << '"';
}
