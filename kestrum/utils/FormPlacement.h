#pragma once

// Where CenterForm puts a window, worked out without any window so that it can be checked anywhere.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace kestrum {

// Top-left corner for a window of FormSize: centred on Owner's frame and kept on the screen, or,
// without an owner, centred on the work area's size.
QPoint CenterFormPosition(const std::optional<QRect>& Owner, QSize FormSize, QSize ScreenSize, QSize WorkAreaSize);

}  // namespace kestrum
