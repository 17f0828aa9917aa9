/*
 * Finds the guide's part for a widget by walking up its parents until a message box or a name in
 * the table matches. The table's anchors are written out in the form GuideAnchor makes from a
 * heading, so an entry leads somewhere only while the two agree. Nothing here keeps state.
 */
#include "help/GuideParts.h"

#include <QMessageBox>
#include <QWidget>

#include <array>
#include <utility>

namespace quorvel {

namespace {

constexpr auto kMainPart = "главное-окно";

// Object names of the windows and of the main window's buttons, and the guide's part for each.
constexpr std::array<std::pair<const char*, const char*>, 9> kPartsByName{{
    {"Form1", kMainPart},
    {"OpenButton", "открыть-документ"},
    {"BitBtn4", "проверить-документ-на-сервере"},
    {"SendButton", "отправить-или-сохранить-документ"},
    {"StatusButton", "окно-статуса"},
    {"Form4", "окно-статуса"},
    {"PreviewForm", "печать-подтверждения"},
    {"JournalButton", "журнал-отправленных-документов"},
    {"JournalForm", "журнал-отправленных-документов"},
}};

constexpr auto kMessagesPart = "сообщения-программы";

}  // namespace

QString GuideAnchor(const QString& heading)
{
    QString anchor;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_')
            anchor += c;
        else if (c == u' ')
            anchor += u'-';
    }
    return anchor;
}

QString GuidePartFor(const QWidget* widget)
{
    // The nearest match wins: a key pressed in a message box whose parent is Form4 stops at the
    // box. A null widget skips the loop and gets the main part.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (qobject_cast<const QMessageBox*>(w) != nullptr)
            return QString::fromUtf8(kMessagesPart);
        for (const auto& [name, part] : kPartsByName)
            if (w->objectName() == QLatin1String(name))
                return QString::fromUtf8(part);
    }
    return QString::fromUtf8(kMainPart);
}

QStringList GuideParts()
{
    QStringList parts{QString::fromUtf8(kMessagesPart)};
    for (const auto& entry : kPartsByName)
        parts << QString::fromUtf8(entry.second);
    // StatusButton shares its part with Form4, and JournalButton with JournalForm.
    parts.removeDuplicates();
    return parts;
}

}  // namespace quorvel
