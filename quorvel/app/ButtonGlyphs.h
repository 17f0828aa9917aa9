#pragma once

#include <QIcon>

namespace quorvel {

// The pictures of the main window's buttons, drawn here. Every icon has a normal and a disabled
// picture; the check picture also has a third one for the pressed button.
QIcon OpenGlyph();
QIcon StatusGlyph();
QIcon SendGlyph();
QIcon CheckGlyph();
QIcon ExitGlyph();

}  // namespace quorvel
