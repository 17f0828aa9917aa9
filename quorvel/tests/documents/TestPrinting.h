/*
 * Lets GoogleTest print Qt strings and document summaries as readable text; each overload sits in
 * its type's namespace, where argument-dependent lookup finds it.
 */
#pragma once

#include "documents/DocumentSummary.h"

#include <QString>

#include <ostream>

// Readable failure messages for Qt texts and summaries.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace quorvel {

inline void PrintTo(const DocumentSummary& s, std::ostream* os)
{
    // Indexed by the value of Outcome, so the names must keep the enumerators' order.
    static const char* const outcomes[] = {"NotAFile", "NotXml", "UnknownRoot", "Recognised"};
    *os << "{" << outcomes[static_cast<int>(s.Outcome)] << ", kind \"" << s.Kind << "\", send " << s.SendEnabled
        << ", check " << s.CheckEnabled << ", text \"" << s.Text.toStdString() << "\"}";
}

}  // namespace quorvel
