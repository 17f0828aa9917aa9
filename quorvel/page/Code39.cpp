/*
 * Turns a registration number into the bar and space modules of a Code 39 symbol and tells which
 * of its characters the symbol cannot carry. Code39Text converts and frames the number, then
 * Code39Symbol joins the patterns of its characters. Code39Symbol drops a character without a
 * pattern silently, so a caller that needs the exact number to be read back has to ask
 * Code39Unreadable or Code39CarriesWhole first.
 */
#include "page/Code39.h"

namespace quorvel {

const std::array<Code39Row, 44> Code39Table = {{
    // clang-format off
    {'0', "1010001110111010"}, {'1', "1110100010101110"}, {'2', "1011100010101110"}, {'3', "1110111000101010"},
    {'4', "1010001110101110"}, {'5', "1110100011101010"}, {'6', "1011100011101010"}, {'7', "1010001011101110"},
    {'8', "1110100010111010"}, {'9', "1011100010111010"}, {'A', "1110101000101110"}, {'B', "1011101000101110"},
    {'C', "1110111010001010"}, {'D', "1010111000101110"}, {'E', "1110101110001010"}, {'F', "1011101110001010"},
    {'G', "1010100011101110"}, {'H', "1110101000111010"}, {'I', "1011101000111010"}, {'J', "1010111000111010"},
    {'K', "1110101010001110"}, {'L', "1011101010001110"}, {'M', "1110111010100010"}, {'N', "1010111010001110"},
    {'O', "1110101110100010"}, {'P', "1011101110100010"}, {'Q', "1010101110001110"}, {'R', "1110101011100010"},
    {'S', "1011101011100010"}, {'T', "1010111011100010"}, {'U', "1110001010101110"}, {'V', "1000111010101110"},
    {'W', "1110001110101010"}, {'X', "1000101110101110"}, {'Y', "1110001011101010"}, {'Z', "1000111011101010"},
    {'-', "1000101011101110"}, {'.', "1110001010111010"}, {' ', "1000111010111010"}, {'$', "1000100010001010"},
    {'/', "1000100010100010"}, {'+', "1000101000100010"}, {'%', "1010001000100010"}, {'*', "1000101110111010"},
    // clang-format on
}};

std::string_view Code39Modules(char character)
{
    for (const Code39Row& row : Code39Table)
        if (row.Character == character)
            return row.Modules;
    return {};
}

std::string Code39Text(const QString& number)
{
    std::string text = number.toLocal8Bit().toStdString();
    // Scanners read a Code 39 symbol only between its start and stop characters.
    const bool framed = text.size() >= 2 && text.front() == '*' && text.back() == '*';
    // A lone "*" is shorter than two characters, so it is framed as well and becomes "***"; an
    // empty number becomes "**".
    if (!framed)
        text = '*' + text + '*';
    return text;
}

QList<char32_t> Code39Unreadable(const QString& number)
{
    QList<char32_t> unreadable;
    for (const char32_t c : number.toUcs4()) {
        // The range test must come before the cast: U+0141 narrowed to 8 bits would be 0x41, the
        // letter "A", and would pass as readable.
        const bool carried = c < 0x80 && c != '*' && !Code39Modules(static_cast<char>(c)).empty();
        if (!carried && !unreadable.contains(c))
            unreadable.push_back(c);
    }
    return unreadable;
}

bool Code39CarriesWhole(const QString& number)
{
    // An empty number has no unreadable characters, so it needs a test of its own.
    return !number.isEmpty() && Code39Unreadable(number).isEmpty();
}

std::string Code39Symbol(const std::string& text)
{
    std::string modules;
    for (const char c : text)
        modules += Code39Modules(c);
    return modules;
}

}  // namespace quorvel
