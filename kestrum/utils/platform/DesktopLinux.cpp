#include "utils/platform/Desktop.h"

namespace kestrum::platform {

bool CanShowWindows(const QStringList& Arguments)
{
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QStringList chosen = WindowPlatformNames(ChosenWindowPlatform(Arguments));
    if (chosen.isEmpty())
        return x11 || wayland;
    // Qt takes the first entry of the list that starts.
    for (const QString& name : chosen) {
        if (DrawsWithoutDisplay(name))
            return true;
        if (name == QLatin1String("xcb")) {
            if (x11)
                return true;
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (wayland)
                return true;
        } else if (x11 || wayland) {
            // A plug-in of its own: it gets the display there is.
            return true;
        }
    }
    return false;
}

}  // namespace kestrum::platform
