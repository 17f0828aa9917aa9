/*
 * Gives a value the editor's line breaks and carries the user's edit back into the value as it was
 * written. ShowValue builds the editor's text with a map from its positions to those of the value.
 * MergeEditedText finds the one stretch where the edited text differs from it and replaces only
 * the matching stretch of the value.
 */
#include "tool/core/EditedText.h"

#include <vector>

namespace kestrum::tool {

namespace {

// The length of the line break at At in Text; 0 when there is none.
qsizetype BreakLength(const QString& Text, qsizetype At)
{
    const QChar ch = Text.at(At);
    if (ch == QLatin1Char('\r'))
        return At + 1 < Text.size() && Text.at(At + 1) == QLatin1Char('\n') ? 2 : 1;
    if (ch == QLatin1Char('\n') || ch == QChar::ParagraphSeparator || ch == QChar(0xFDD0) || ch == QChar(0xFDD1))
        return 1;
    return 0;
}

// The editor's text of Value, and where each of its characters starts in Value (one more entry at
// the end: Value's length).
struct Shown {
    QString Text;
    // For "a\r\nb" Text is "a\nb" and Starts is 0, 1, 3, 4.
    std::vector<qsizetype> Starts;
    QString FirstBreak;
};

Shown ShowValue(const QString& Value)
{
    Shown shown;
    shown.Starts.reserve(static_cast<size_t>(Value.size()) + 1);
    for (qsizetype at = 0; at < Value.size();) {
        shown.Starts.push_back(at);
        const qsizetype length = BreakLength(Value, at);
        if (length == 0) {
            shown.Text += Value.at(at);
            ++at;
            continue;
        }
        if (shown.FirstBreak.isEmpty())
            shown.FirstBreak = Value.mid(at, length);
        shown.Text += QLatin1Char('\n');
        at += length;
    }
    // The extra entry keeps the look-ups in MergeEditedText in range when an edit reaches the end
    // of the text.
    shown.Starts.push_back(Value.size());
    return shown;
}

}  // namespace

QString EditorText(const QString& Value)
{
    return ShowValue(Value).Text;
}

QString MergeEditedText(const QString& Original, const QString& Edited)
{
    const Shown shown = ShowValue(Original);
    const QString& before = shown.Text;
    if (before == Edited)
        return Original;
    qsizetype prefix = 0;
    while (prefix < before.size() && prefix < Edited.size() && before.at(prefix) == Edited.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // The suffix may not overlap the prefix: when "aa" becomes "aaa", the prefix takes both
    // characters, the suffix is 0 and one "a" is inserted.
    while (suffix < before.size() - prefix && suffix < Edited.size() - prefix
           && before.at(before.size() - 1 - suffix) == Edited.at(Edited.size() - 1 - suffix))
        ++suffix;
    QString typed = Edited.mid(prefix, Edited.size() - prefix - suffix);
    typed.replace(QLatin1Char('\n'), shown.FirstBreak.isEmpty() ? QStringLiteral("\n") : shown.FirstBreak);
    // With "a\r\nb" edited to "a\nxb", prefix is 2 and suffix 1, so both offsets are 3 and the
    // result is "a\r\nxb".
    const qsizetype keptHead = shown.Starts[static_cast<size_t>(prefix)];
    const qsizetype keptTail = shown.Starts[static_cast<size_t>(before.size() - suffix)];
    return Original.left(keptHead) + typed + Original.mid(keptTail);
}

}  // namespace kestrum::tool
