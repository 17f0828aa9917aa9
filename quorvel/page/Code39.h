#pragma once

#include <QList>
#include <QString>

#include <array>
#include <string>
#include <string_view>

namespace quorvel {

// One character of Code 39 and its 16 modules: nine elements, bar first, a narrow element one
// module and a wide one three, then one space module before the next character.
struct Code39Row {
    char Character;
    std::string_view Modules;  // '1' a bar module, '0' a space module
};

// The 44 characters: the digits, the capital Latin letters, "-", ".", " ", "$", "/", "+", "%", "*".
extern const std::array<Code39Row, 44> Code39Table;

// The modules of one character, searched from the table's first row; empty when it is not there.
std::string_view Code39Modules(char character);

// The characters the bar code of a registration number carries: the number in the system's 8-bit
// code page between the start and stop characters "*". A number that already begins and ends with
// "*" carries its own. Characters outside the table stay in and are skipped when drawn.
std::string Code39Text(const QString& number);

// The characters of number that a scanner could not read back from its bar code: those without bars (lower-case,
// Cyrillic and full-width letters and digits, other symbols, which drawing leaves out) and "*", which a scanner
// takes for the start or stop character. Each is listed once, in the order of its first place.
QList<char32_t> Code39Unreadable(const QString& number);

// Whether the bar code carries the whole number, so that a scanner reads back exactly the number.
bool Code39CarriesWhole(const QString& number);

// The modules of the whole symbol: every character of the text in turn, characters outside the
// table left out with no room kept for them.
std::string Code39Symbol(const std::string& text);

}  // namespace quorvel
