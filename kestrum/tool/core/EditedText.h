#pragma once

// The multi-line cell editor keeps lines apart by one kind of break and turns some characters into
// others when its text is read as plain text. A value edited in it changes only where the user
// changed it: every other character, each line break as it was written included, stays as read.

#include <QString>

namespace kestrum::tool {

// The text the editor is given: every line break of Value (CR LF, a lone CR, LF, U+2029 and the
// editor's frame marks U+FDD0, U+FDD1) becomes one LF; every other character stays.
QString EditorText(const QString& Value);

// Original as it stands once the editor's text EditorText(Original) has become Edited: the part that
// differs replaces the matching part of Original, and the rest of Original stays character for
// character. Breaks the user typed are written as the value's first line break (LF when it has none).
QString MergeEditedText(const QString& Original, const QString& Edited);

}  // namespace kestrum::tool
