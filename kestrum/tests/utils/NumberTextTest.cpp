/*
 * Checks that numbers are read and written with the separator passed in, whatever the regional
 * settings, and that the Russian plural form fits the number. The fixture switches the locales
 * before a test and restores them afterwards, since they are global to the process. The tests run
 * once per UserLocale value, so a conversion that leans on a global locale would show in the
 * Russian run.
 */
#include "utils/MyUtils.h"

#include "tests/utils/QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <locale>
#include <string>

using namespace kestrum;

namespace {

// Russian number punctuation for the C++ streams, for machines without a generated ru_RU locale.
class RussianPunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '\xa0'; }
    // Groups of three digits, given as a character code rather than the digit 3: a stream using
    // this facet would write 1234567.25 as 1 234 567,25.
    std::string do_grouping() const override { return "\3"; }
};

enum class UserLocale {
    English,
    Russian
};

// Runs each case under the English and the Russian regional settings of every layer we can reach:
// Qt's default locale, the C++ global locale and, when the system has it, the C locale.
class NumberText : public testing::TestWithParam<UserLocale> {
protected:
    void SetUp() override
    {
        // A null name just asks for the current locale. The answer is copied, because a later
        // setlocale may overwrite the buffer it points to.
        CLocale_ = std::setlocale(LC_ALL, nullptr);
        if (GetParam() == UserLocale::Russian) {
            QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
            // The locale owns the facet and deletes it. The mixed locale has no name, so setting
            // it need not change the C locale, which is why setlocale follows.
            std::locale::global(std::locale(std::locale::classic(), new RussianPunct));
            // Linux's names, then Windows' (whose C library then writes and reads a comma).
            for (const char* name : {"ru_RU.UTF-8", "ru_RU.utf8", "Russian_Russia.1251"}) {
                // The first name the system knows wins; when it knows none of them, the tests
                // still run with the other two layers in Russian.
                if (std::setlocale(LC_ALL, name) != nullptr)
                    break;
            }
        } else {
            QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
            std::locale::global(std::locale::classic());
        }
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        std::locale::global(std::locale::classic());
        // Must come last: setting the classic C++ locale also sets the C locale to "C".
        std::setlocale(LC_ALL, CLocale_.c_str());
    }

private:
    std::string CLocale_;
};

}  // namespace

TEST_P(NumberText, StrToFloatSepReadsTheGivenSeparatorOnly)
{
    // Returned for refused text; no case has it as a parsed number, so a refusal cannot pass for
    // 0.
    constexpr long double none = -777;
    const struct {
        const char* text;
        const char* separator;
        long double expected;
    } cases[] = {
        // clang-format off
        {"12.50", ".", 12.5L},   {"  -3.25 ", ".", -3.25L}, {"+7", ".", 7},        {"1e3", ".", 1000},
        {"5.", ".", 5},          {".5", ".", 0.5L},         {"1,5", ",", 1.5L},   {"0", ".", 0},
        {"abc", ".", none},      {"", ".", none},           {"1,5", ".", none},   {"1.5", ",", none},
        {"12.5.1", ".", none},   {"inf", ".", none},        {"nan", ".", none},   {"0x10", ".", none},
        {"1 000", ".", none},    {"1e", ".", none},         {"1e999999", ".", none},
        // clang-format on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrToFloatSep(QString::fromUtf8(c.text), QString::fromUtf8(c.separator), none), c.expected)
            << c.text << " with " << c.separator;
    }
}

// At most 15 significant digits are written, with an exponent from 1E15 up and below 0.0001. So
// 0.1 + 0.2 comes out as 0.3.
TEST_P(NumberText, FloatToStrSepWritesGeneralFormat)
{
    const struct {
        long double value;
        char separator;
        const char* expected;
    } cases[] = {
        // clang-format off
        {12.5L, '.', "12.5"},
        {12.5L, ',', "12,5"},
        {0, '.', "0"},
        {-0.1L, '.', "-0.1"},
        {100, '.', "100"},
        {1e14L, '.', "100000000000000"},
        {1e15L, '.', "1E15"},
        {0.0001L, '.', "0.0001"},
        {0.00001L, '.', "1E-5"},
        {1.5e-7L, '.', "1.5E-7"},
        {1.0L / 3, '.', "0.333333333333333"},
        {2.0L / 3, '.', "0.666666666666667"},
        {123456789012345678.0L, '.', "1.23456789012346E17"},
        {0.1 + 0.2, '.', "0.3"},
        {1234567.25L, '.', "1234567.25"},
        // clang-format on
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrSep(QLatin1Char(c.separator), c.value), QLatin1String(c.expected)) << c.expected;
}

TEST_P(NumberText, NumbersSurviveTheRoundTrip)
{
    // Read back to the very long double written, not to the nearest double (1e4000 has none).
    for (const long double value : {12.5L, -0.375L, 1e-5L, 98765.4321L, 1e20L, 0.1L, 1e4000L, -2.5e-4000L})
        EXPECT_EQ(StrToFloatSep(FloatToStrSep(QLatin1Char('.'), value), QStringLiteral("."), 0), value);
}

// Last two digits from 11 to 14 take many; otherwise a last digit of 1 takes one, 2 to 4 take few
// and the rest many: 21 is one, 111 is many. A fraction takes few, and the sign does not count.
// 1e300 is too large for an integer type.
TEST_P(NumberText, PluralFormPicksTheRussianWordForm)
{
    const QString many = QStringLiteral("записей");
    const QString one = QStringLiteral("запись");
    const QString few = QStringLiteral("записи");
    const struct {
        double value;
        const QString& word;
    } cases[] = {
        // clang-format off
        {1, one},    {21, one},   {101, one},  {2, few},     {3, few},     {4, few},  {22, few},
        {2.5, few},  {0.5, few},  {0, many},   {5, many},    {11, many},   {12, many}, {14, many},
        {111, many}, {112, many}, {-1, one},   {1e300, many},
        // clang-format on
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluralForm(many, one, few, c.value), c.word) << c.value;
    EXPECT_EQ(PluralForm(many, one, few, 3, true), QStringLiteral("3 записи"));
    EXPECT_EQ(PluralForm(many, one, few, 2.5, true, QLatin1Char(',')), QStringLiteral("2,5 записи"));
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberText, testing::Values(UserLocale::English, UserLocale::Russian),
                         [](const testing::TestParamInfo<UserLocale>& locale) {
                             return locale.param == UserLocale::Russian ? std::string("Russian")
                                                                        : std::string("English");
                         });
