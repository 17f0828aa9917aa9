/*
 * Builds the controls of the restore page at fixed positions inside one group box and puts the
 * focus in the backup file field when the page appears. The widgets are children of the box, so Qt
 * deletes them with the page, and they stay reachable through public pointers. The push buttons
 * get no handlers here; the two path fields connect their own browse buttons.
 */
#include "tool/gui/RestoreTab.h"

#include "tool/gui/Bold.h"
#include "tool/gui/FileEdit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardPaths>

namespace kestrum::tool {

RestoreTab::RestoreTab(IDialogs& Dialogs, QWidget* Parent)
    : QWidget(Parent)
{
    auto* box = new QGroupBox(this);
    box->setGeometry(4, 2, 623, 220);
    (new QLabel(QStringLiteral("Файл резервной копии"), box))->move(10, 10);
    BackupFileName = new TFileEdit(TFileEdit::Kind::File, Dialogs, box);
    BackupFileName->SetFilter(QStringLiteral("Резервная копия базы|*.BAK|Все файлы (*.*)|*.*"), QStringLiteral("bak"));
    // The rows share the right edge x = 613: this field ends at 10 + 483 = 493 and the history
    // button at 498 + 115 = 613, like the folder field (10 + 603) and the test button (350 + 263).
    BackupFileName->setGeometry(10, 26, 483, 22);
    BBackupHistory = new QPushButton(QStringLiteral("История копий…"), box);
    BBackupHistory->setToolTip(QStringLiteral("Резервные копии базы по истории сервера"));
    BBackupHistory->setGeometry(498, 25, 115, 24);
    (new QLabel(QStringLiteral("Восстановить базу под именем"), box))->move(10, 54);
    RestoreDBName = new QLineEdit(box);
    RestoreDBName->setGeometry(10, 70, 260, 22);
    isReplaceDB = new QCheckBox(QStringLiteral("Заменить"), box);
    isReplaceDB->setGeometry(282, 70, 150, 22);
    (new QLabel(QStringLiteral("Восстановить базу в папку"), box))->move(10, 98);
    RestoreToDirectory = new TFileEdit(TFileEdit::Kind::Folder, Dialogs, box);
    RestoreToDirectory->SetStartFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    RestoreToDirectory->setGeometry(10, 114, 603, 22);
    isRestoreFromDB = new QCheckBox(QStringLiteral("Извлечь файлы из базы"), box);
    MakeBold(isRestoreFromDB);
    isRestoreFromDB->setGeometry(10, 146, 260, 22);
    isRestoreFromDB->setEnabled(false);
    BRestoreDB = new QPushButton(QStringLiteral("&Восстановить базу из резервной копии"), box);
    MakeBold(BRestoreDB);
    BRestoreDB->setGeometry(10, 178, 330, 28);
    BTestRestoreDB = new QPushButton(QStringLiteral("Проверить восстановление"), box);
    BTestRestoreDB->setToolTip(QStringLiteral("Восстановить копию во временную базу, проверить ее DBCC CHECKDB и удалить"));
    BTestRestoreDB->setGeometry(350, 178, 263, 28);
}

void RestoreTab::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // A spontaneous show comes from the window system, as when a minimized window is restored; the
    // focus then stays where the user left it.
    if (!Event->spontaneous())
        BackupFileName->Edit()->setFocus();
}

}  // namespace kestrum::tool
