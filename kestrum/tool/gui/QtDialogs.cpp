#include "tool/gui/QtDialogs.h"

#include "tool/gui/TFormBackupHistory.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace kestrum::tool {

namespace {

QMessageBox::Icon ToQt(MessageIcon Icon)
{
    switch (Icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Runs a file dialog set up for opening or saving with the request's filter, extension and file.
// Qt names the file with "/"; the user sees it and the server gets it in the system's own form.
std::optional<QString> ChosenFile(QFileDialog& Dialog, const FileRequest& Request)
{
    Dialog.setNameFilter(QtNameFilters(Request.Filter));
    Dialog.setDefaultSuffix(Request.DefaultExt);
    if (!Request.InitialFile.isEmpty())
        Dialog.selectFile(Request.InitialFile);
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(Dialog.selectedFiles().constFirst());
}

}  // namespace

QString QtNameFilters(const QString& Filter)
{
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Windows compares patterns without regard to case; the names on Linux keep theirs.
        const QString lower = patterns.toLower();
        if (lower != patterns)
            patterns += QLatin1Char(' ') + lower;
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

MessageResult QtDialogs::ShowMessage(const MessageRequest& Request)
{
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (Request.Buttons == MessageButtons::YesNo)
        buttons = QMessageBox::Yes | QMessageBox::No;
    else if (Request.Buttons == MessageButtons::YesNoCancel)
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    QMessageBox box(ToQt(Request.Icon), Request.Caption, Request.Text, buttons, Request.Owner);
    // Messages carry names and texts from files and from the server: never read as markup.
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Yes: return MessageResult::Yes;
    case QMessageBox::No: return MessageResult::No;
    case QMessageBox::Ok: return MessageResult::Ok;
    default: return MessageResult::Cancel;
    }
}

std::optional<QString> QtDialogs::OpenFile(const FileRequest& Request)
{
    QFileDialog dialog(Request.Owner, Request.Title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return ChosenFile(dialog, Request);
}

std::optional<QString> QtDialogs::SaveFile(const FileRequest& Request)
{
    QFileDialog dialog(Request.Owner, Request.Title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The caller replaces the file as the user asked; no question here.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    return ChosenFile(dialog, Request);
}

std::optional<QString> QtDialogs::ChooseFolder(QWidget* Owner, const QString& Start)
{
    const QString folder = QFileDialog::getExistingDirectory(Owner, QString(), Start);
    if (folder.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(folder);
}

void QtDialogs::OpenFolder(const QString& Folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(Folder));
}

std::optional<BackupHistoryRow> QtDialogs::ChooseBackup(QWidget* Owner, const QString& DBName,
                                                        const std::vector<BackupHistoryRow>& Rows)
{
    TFormBackupHistory window(DBName, Rows, Owner);
    if (window.exec() != QDialog::Accepted)
        return std::nullopt;
    return window.ChosenRow();
}

std::optional<int> QtDialogs::ChooseBackupSet(QWidget* Owner, const QString& File, const std::vector<BackupSetInfo>& Sets)
{
    if (Sets.empty())
        return std::nullopt;
    // The items of the box are plain text; the file's name stays out of the label.
    QStringList items;
    for (const BackupSetInfo& set : Sets)
        items << BackupSetText({set, static_cast<int>(Sets.size())});
    Q_UNUSED(File);
    bool chosen = false;
    const QString item = QInputDialog::getItem(Owner, QStringLiteral("Внимание"),
                                               QStringLiteral("В файле несколько резервных копий. Какую восстановить?"),
                                               items, static_cast<int>(items.size()) - 1, false, &chosen);
    if (!chosen)
        return std::nullopt;
    const qsizetype index = items.indexOf(item);
    if (index < 0)
        return std::nullopt;
    return Sets[static_cast<std::size_t>(index)].Position;
}

}  // namespace kestrum::tool
