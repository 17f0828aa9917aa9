#pragma once

// Database names that must survive every kind of placement in the Transact-SQL the maintenance
// operations send, with their placed forms written out by hand.

#include <QString>

#include <ostream>

namespace kestrum::testing {

// A database name that must survive every kind of placement, with its forms written out by hand.
struct NameCase {
    const char* Label;
    QString Name;
    QString Identifier;  // [..] with "]" doubled
    QString Literal;     // inside '..', with "'" doubled
};

inline const NameCase NameCases[] = {
    {"Plain", QStringLiteral("tamsel_ts"), QStringLiteral("[tamsel_ts]"), QStringLiteral("tamsel_ts")},
    {"Quote", QStringLiteral("it's"), QStringLiteral("[it's]"), QStringLiteral("it''s")},
    {"Bracket", QStringLiteral("a]b"), QStringLiteral("[a]]b]"), QStringLiteral("a]b")},
    {"Injection", QStringLiteral("x';drop table t--"), QStringLiteral("[x';drop table t--]"),
     QStringLiteral("x'';drop table t--")},
    {"Bracketed", QStringLiteral("[q]"), QStringLiteral("[[q]]]"), QStringLiteral("[q]")},
    {"Russian", QStringLiteral("База 'Т]'"), QStringLiteral("[База 'Т]]']"), QStringLiteral("База ''Т]''")},
};

inline void PrintTo(const NameCase& Case, std::ostream* Out)
{
    *Out << Case.Label;
}

}  // namespace kestrum::testing
