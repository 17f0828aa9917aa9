#pragma once

// Whether this process can put a window in front of someone, asked before the toolkit starts: Qt
// aborts the process when its platform plug-in finds no display. One implementation per platform
// (DesktopLinux.cpp, DesktopWindows.cpp); the plug-in names are read by Desktop.cpp for both.

#include <QString>
#include <QStringList>

namespace kestrum::platform {

// The toolkit's platform plug-ins chosen for this run: the value after "-platform" (or
// "--platform") among the arguments, otherwise QT_QPA_PLATFORM; empty when neither names one.
// Qt reads a ";"-separated list and tries its entries in turn, each a name with ":options".
QString ChosenWindowPlatform(const QStringList& Arguments);

// The names of a chosen list (lower-cased, options dropped), in their order.
QStringList WindowPlatformNames(const QString& Chosen);

// Whether the plug-in draws without any display of the system (offscreen, minimal, a frame
// buffer, VNC): it starts wherever the program runs.
bool DrawsWithoutDisplay(const QString& Name);

// Whether the windows of a run with these arguments (the program's name first) can be shown: on
// Linux a display named by the environment (DISPLAY for X11, WAYLAND_DISPLAY for Wayland) or a
// chosen plug-in that needs none; on Windows an interactive window station, which a service or a
// task run "whether the user is logged on or not" lacks.
bool CanShowWindows(const QStringList& Arguments);

}  // namespace kestrum::platform
