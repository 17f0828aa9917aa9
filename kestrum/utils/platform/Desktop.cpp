/*
 * Works out which Qt platform plug-ins a run asks for: the raw choice is split into plain names,
 * which are then looked up among those that need no display.
 */
#include "utils/platform/Desktop.h"

namespace kestrum::platform {

QString ChosenWindowPlatform(const QStringList& Arguments)
{
    // Qt takes its own options anywhere after the program's name, with one dash or two.
    for (qsizetype i = 1; i + 1 < Arguments.size(); ++i) {
        // The first match wins; an option that comes last has no value and is passed over.
        if (Arguments[i] == QLatin1String("-platform") || Arguments[i] == QLatin1String("--platform"))
            return Arguments[i + 1];
    }
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

QStringList WindowPlatformNames(const QString& Chosen)
{
    QStringList names;
    for (const QString& entry : Chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // "XCB:a=1; offscreen" gives "xcb" and "offscreen"; an entry with no name before its colon
        // is dropped.
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

bool DrawsWithoutDisplay(const QString& Name)
{
    static const QStringList displayless{QStringLiteral("offscreen"), QStringLiteral("minimal"),
                                         QStringLiteral("minimalegl"), QStringLiteral("eglfs"),
                                         QStringLiteral("linuxfb"), QStringLiteral("vnc"),
                                         QStringLiteral("vkkhrdisplay")};
    // The match is exact, so Name must already be lower-cased and without options.
    return displayless.contains(Name);
}

}  // namespace kestrum::platform
