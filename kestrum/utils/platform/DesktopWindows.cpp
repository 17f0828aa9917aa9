#include "utils/platform/Desktop.h"

#include "utils/platform/WinApi.h"

namespace kestrum::platform {

bool CanShowWindows(const QStringList& Arguments)
{
    // A plug-in chosen to draw without the desktop (a test's offscreen) starts anywhere.
    for (const QString& name : WindowPlatformNames(ChosenWindowPlatform(Arguments))) {
        if (DrawsWithoutDisplay(name))
            return true;
    }
    return winapi::InteractiveWindowStation();
}

}  // namespace kestrum::platform
