// The multi-line editor's text and the value it gives back: only what the user changed changes.
#include "tool/core/EditedText.h"

#include <gtest/gtest.h>

using kestrum::tool::EditorText;
using kestrum::tool::MergeEditedText;

namespace {

// Original is the stored value with its own line breaks, and Expected is what must be stored after
// the edit.
struct EditCase {
    const char* Name;
    QString Original;
    QString Edited;  // the editor's text after the user's change
    QString Expected;
};

TEST(EditedText, EveryLineBreakIsOneLineInTheEditorAndEveryOtherCharacterStays)
{
    // CR LF, CR, LF and U+2029 each become one LF, while U+2028 and the no-break space are kept as
    // characters.
    EXPECT_EQ(EditorText(QStringLiteral("a\r\nb\rc\nd\u2029e\u2028f\u00A0g")), QStringLiteral("a\nb\nc\nd\ne\u2028f\u00A0g"));
    // Read from the left as CR, CR LF, LF: three breaks, not four.
    EXPECT_EQ(EditorText(QStringLiteral("\r\r\n\n")), QStringLiteral("\n\n\n"));
}

TEST(EditedText, OnlyTheChangedPartOfTheValueChanges)
{
    // Holds three kinds of break and a U+2028, so a merge that rewrote all breaks alike would be
    // caught.
    const QString mixed = QStringLiteral("1\u00A0000 руб.\r\n№\u00A05\rстрока\u2028ещё\nконец");
    // Breaks outside the change keep their kind, and new ones take that of the value's first
    // break, or LF if it has none. The two emoji share their first UTF-16 unit and differ in the
    // second, so a merge by units must still give a whole character.
    const EditCase cases[] = {
        {"unchanged", mixed, EditorText(mixed), mixed},
        {"a word changed", mixed, QStringLiteral("1\u00A0000 руб.\n№\u00A05\nстрока\u2028ещё\nвсё"),
         QStringLiteral("1\u00A0000 руб.\r\n№\u00A05\rстрока\u2028ещё\nвсё")},
        {"a line added takes the first break", mixed, EditorText(mixed) + QStringLiteral("\nновая"),
         mixed + QStringLiteral("\r\nновая")},
        {"a break removed", mixed, QStringLiteral("1\u00A0000 руб.\n№\u00A05строка\u2028ещё\nконец"),
         QStringLiteral("1\u00A0000 руб.\r\n№\u00A05строка\u2028ещё\nконец")},
        {"everything replaced", QStringLiteral("a\r\nb"), QStringLiteral("x\ny"), QStringLiteral("x\r\ny")},
        {"a value without breaks gets LF", QStringLiteral("ab"), QStringLiteral("a\nb"), QStringLiteral("a\nb")},
        {"a repeated letter typed", QStringLiteral("aa\rb"), QStringLiteral("aaa\nb"), QStringLiteral("aaa\rb")},
        {"emptied", mixed, QString(), QString()},
        {"a character outside the basic plane", QStringLiteral("\U0001F600\r\n"), QStringLiteral("\U0001F601\n"),
         QStringLiteral("\U0001F601\r\n")},
    };
    for (const EditCase& edit : cases)
        EXPECT_EQ(MergeEditedText(edit.Original, edit.Edited), edit.Expected) << edit.Name;
}

}  // namespace
