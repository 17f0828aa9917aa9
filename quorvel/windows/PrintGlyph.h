#pragma once

#include <QIcon>

namespace quorvel {

// The picture of the preview's print button: a printer with a sheet, in normal, disabled and
// pressed states.
QIcon PrintGlyph();

}  // namespace quorvel
