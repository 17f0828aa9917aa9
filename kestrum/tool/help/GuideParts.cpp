/*
 * Maps a widget to the anchor of the guide section that describes it. GuidePartFor first asks
 * ControlPart about single buttons and boxes, then climbs the parents and asks PartOf about each,
 * ending with the main window's part. GuideAnchor builds anchors from headings in the same form as
 * the constants here.
 */
#include "tool/help/GuideParts.h"

#include "tool/gui/AttachTab.h"
#include "tool/gui/RestoreTab.h"
#include "tool/gui/SqlTab.h"
#include "tool/gui/TFormBackupHistory.h"
#include "tool/gui/TFormDB.h"
#include "tool/gui/TFormStatus.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

namespace kestrum::tool {

namespace {

// Each value must equal what GuideAnchor makes of its heading: lower case, with hyphens for
// blanks. Renaming a heading means changing its constant too.
constexpr auto MainPart = "главное-окно";
constexpr auto AttachPart = "подключить-и-отключить-базу";
constexpr auto BackupPart = "резервная-копия";
constexpr auto RestorePart = "восстановить-базу";
constexpr auto TestRestorePart = "проверить-восстановление";
constexpr auto HistoryPart = "история-резервных-копий";
constexpr auto ConsolePart = "sql-запрос";
constexpr auto ProgressPart = "окно-выполнения";
constexpr auto SchedulePart = "плановое-резервное-копирование";
constexpr auto MessagesPart = "сообщения-программы";
// The schedule's dialog is known by its caption.
constexpr auto ScheduleCaption = "Расписание резервного копирования";

// The part of one widget; null when the table does not name it.
const char* PartOf(const QWidget* Widget)
{
    if (qobject_cast<const QMessageBox*>(Widget) != nullptr)
        return MessagesPart;
    // Only a top-level window is compared, so the caption has to match the dialog's title exactly;
    // a change in one needs the same change in the other.
    if (Widget->isWindow() && Widget->windowTitle() == QString::fromUtf8(ScheduleCaption))
        return SchedulePart;
    if (dynamic_cast<const TFormStatus*>(Widget) != nullptr)
        return ProgressPart;
    if (dynamic_cast<const TFormBackupHistory*>(Widget) != nullptr)
        return HistoryPart;
    if (dynamic_cast<const AttachTab*>(Widget) != nullptr)
        return AttachPart;
    if (dynamic_cast<const RestoreTab*>(Widget) != nullptr)
        return RestorePart;
    if (dynamic_cast<const SqlTab*>(Widget) != nullptr)
        return ConsolePart;
    if (dynamic_cast<const TFormDB*>(Widget) != nullptr)
        return MainPart;
    return nullptr;
}

// The buttons and boxes of a tab with a part of their own.
const char* ControlPart(const QWidget* Widget)
{
    // Climbs to the nearest attach or restore tab. Without one, parent ends as null, both casts
    // below give null and the result is null.
    const QWidget* parent = Widget->parentWidget();
    while (parent != nullptr && dynamic_cast<const AttachTab*>(parent) == nullptr && dynamic_cast<const RestoreTab*>(parent) == nullptr)
        parent = parent->parentWidget();
    if (const auto* attach = dynamic_cast<const AttachTab*>(parent)) {
        if (Widget == attach->BBackupDB || Widget == attach->isFileInDB || Widget == attach->isVerifyBackup)
            return BackupPart;
        if (Widget == attach->BSchedule)
            return SchedulePart;
    } else if (const auto* restore = dynamic_cast<const RestoreTab*>(parent)) {
        if (Widget == restore->BTestRestoreDB)
            return TestRestorePart;
        if (Widget == restore->BBackupHistory)
            return HistoryPart;
    }
    return nullptr;
}

}  // namespace

QString GuideAnchor(const QString& Heading)
{
    QString anchor;
    // "SQL запрос" becomes "sql-запрос". Blanks at the ends are trimmed, but two inside give two
    // hyphens.
    for (const QChar c : Heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_')
            anchor += c;
        else if (c == u' ')
            anchor += u'-';
    }
    return anchor;
}

QString GuidePartFor(const QWidget* Widget)
{
    // Asked before the climb, because the tab around the control would otherwise answer with its
    // own, more general part.
    if (Widget != nullptr)
        if (const char* part = ControlPart(Widget))
            return QString::fromUtf8(part);
    // The nearest match wins, so a tab is found before the main window that contains it.
    for (const QWidget* w = Widget; w != nullptr; w = w->parentWidget()) {
        // The tab bar has the focus after a click on a tab: the page shown answers.
        if (const auto* tabs = qobject_cast<const QTabWidget*>(w); tabs != nullptr && tabs->currentWidget() != nullptr)
            if (const char* part = PartOf(tabs->currentWidget()))
                return QString::fromUtf8(part);
        if (const char* part = PartOf(w))
            return QString::fromUtf8(part);
    }
    return QString::fromUtf8(MainPart);
}

QStringList GuideParts()
{
    QStringList parts;
    // The list is kept by hand: a new part constant has to be added here to be reported.
    for (const char* part : {MainPart, AttachPart, BackupPart, RestorePart, TestRestorePart, HistoryPart, ConsolePart,
                             ProgressPart, SchedulePart, MessagesPart})
        parts << QString::fromUtf8(part);
    return parts;
}

}  // namespace kestrum::tool
