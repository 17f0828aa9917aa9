// Numbers as text with a fixed decimal separator, and the Russian word form for a count.
// Neither the C nor the Qt locale has a say in the conversion, so the user's regional settings cannot
// change it.

#include "utils/MyUtils.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace kestrum {

namespace {

constexpr int GeneralDigits = 15;

// Whether Text is a plain decimal number: sign, digits with at most one point, optional exponent.
bool IsPlainNumber(const std::string& Text)
{
    std::size_t i = 0;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (i < Text.size() && (Text[i] == 'e' || Text[i] == 'E')) {
        ++i;
        if (i < Text.size() && (Text[i] == '+' || Text[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        for (; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i)
            ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == Text.size();
}

// The long double nearest to a plain number (IsPlainNumber); nothing when it is out of range.
// The C library reads it exactly, but reads a decimal point by the C locale (a comma in a Russian
// one on Windows): the number is handed over without a point, its digits as a whole number and the
// point moved into the exponent ("12.50e3" as "1250e1"). std::from_chars is no help here: MinGW's
// reads a long double only as precisely as a double.
std::optional<long double> ReadPlainNumber(const std::string& Text)
{
    // An exponent beyond any long double's range stays beyond it when capped here.
    constexpr long long exponentCap = 1000000000;
    std::string whole;
    whole.reserve(Text.size() + 24);
    std::size_t i = 0;
    if (Text[i] == '+' || Text[i] == '-')
        ++i;
    if (Text[0] == '-')
        whole.push_back('-');
    long long fractionDigits = 0;
    bool point = false;
    for (; i < Text.size() && Text[i] != 'e' && Text[i] != 'E'; ++i) {
        if (Text[i] == '.') {
            point = true;
            continue;
        }
        whole.push_back(Text[i]);
        if (point)
            ++fractionDigits;
    }
    long long exponent = 0;
    if (i < Text.size()) {
        ++i;
        const bool negative = Text[i] == '-';
        if (Text[i] == '+' || Text[i] == '-')
            ++i;
        for (; i < Text.size(); ++i)
            exponent = std::min(exponent * 10 + (Text[i] - '0'), exponentCap);
        if (negative)
            exponent = -exponent;
    }
    whole += 'e' + std::to_string(exponent - fractionDigits);

    errno = 0;
    char* end = nullptr;
    const long double value = std::strtold(whole.c_str(), &end);
    const bool underflow = errno == ERANGE && value == 0;
    if (end != whole.c_str() + whole.size() || !std::isfinite(value) || underflow)
        return std::nullopt;
    return value;
}

}  // namespace

long double StrToFloatSep(const QString& Text, const QString& Separator, long double Default)
{
    QString text = Text.trimmed();
    if (Separator != QStringLiteral(".")) {
        // A point that is not the separator given is no part of a number written with that separator.
        if (text.contains(QLatin1Char('.')))
            return Default;
        if (!Separator.isEmpty())
            text = ReplaceFirstText(QStringLiteral("."), Separator, text);
    }
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return Default;
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    if (!IsPlainNumber(ascii))
        return Default;
    return ReadPlainNumber(ascii).value_or(Default);
}

QString FloatToStrSep(QChar Separator, long double Value)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (Value == 0)
        return QStringLiteral("0");

    // Rounded to 15 significant digits first: d.dddddddddddddde±x. MinGW's to_chars writes a long
    // double through the C library, with the C locale's decimal point: only the digits are taken.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(Value), std::chars_format::scientific, GeneralDigits - 1);
    const std::string scientific(buffer, written.ptr);
    const std::size_t ePos = scientific.find('e');
    std::string digits;
    for (std::size_t i = 0; i < ePos; ++i) {
        if (scientific[i] >= '0' && scientific[i] <= '9')
            digits.push_back(scientific[i]);
    }
    const int exponent = std::stoi(scientific.substr(ePos + 1));
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    QString result = Value < 0 ? QStringLiteral("-") : QString();
    const int pointPosition = exponent + 1;  // digits before the decimal point
    if (pointPosition > GeneralDigits || pointPosition < -3) {
        result += QLatin1Char(digits[0]);
        if (digits.size() > 1)
            result += Separator + QString::fromLatin1(digits.substr(1));
        result += QLatin1Char('E') + QString::number(exponent);
        return result;
    }
    if (pointPosition <= 0) {
        result += QLatin1Char('0') + QString(Separator) + QString(-pointPosition, QLatin1Char('0'))
                  + QString::fromLatin1(digits);
        return result;
    }
    const auto whole = static_cast<std::size_t>(pointPosition);
    if (digits.size() <= whole) {
        result += QString::fromLatin1(digits) + QString(static_cast<qsizetype>(whole - digits.size()), QLatin1Char('0'));
        return result;
    }
    result += QString::fromLatin1(digits.substr(0, whole)) + Separator + QString::fromLatin1(digits.substr(whole));
    return result;
}

QString PluralForm(const QString& Many, const QString& One, const QString& Few, double Value, bool WithNumber,
                   QChar Separator)
{
    // A negative count takes the word of its magnitude.
    const double magnitude = std::fabs(Value);
    const double whole = std::trunc(magnitude);
    const QString* word = &Many;
    if (magnitude - whole > 1e-10) {
        word = &Few;
    } else {
        const double lastTwo = std::fmod(whole, 100.0);
        const double last = std::fmod(whole, 10.0);
        if (lastTwo >= 11 && lastTwo <= 14)
            word = &Many;
        else if (last == 1)
            word = &One;
        else if (last >= 2 && last <= 4)
            word = &Few;
    }
    if (!WithNumber)
        return *word;
    return FloatToStrSep(Separator, Value) + QLatin1Char(' ') + *word;
}

}  // namespace kestrum
