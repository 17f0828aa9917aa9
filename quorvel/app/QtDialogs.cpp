#include "app/QtDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>

namespace quorvel {

namespace {

QMessageBox::Icon ToQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQt(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok: return QMessageBox::Ok;
    case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

MessageResult FromQt(int button)
{
    switch (button) {
    case QMessageBox::Yes: return MessageResult::Yes;
    case QMessageBox::No: return MessageResult::No;
    case QMessageBox::Cancel: return MessageResult::Cancel;
    default: return MessageResult::Ok;
    }
}

}  // namespace

QString QtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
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

QString FirstPatternSuffix(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (parts.size() < 2)
        return {};
    const QString pattern = parts[1].section(QLatin1Char(';'), 0, 0).trimmed();
    if (!pattern.startsWith(QStringLiteral("*.")))
        return {};
    const QString suffix = pattern.mid(2);
    return suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?')) ? QString() : suffix;
}

namespace {

// The button that Enter presses: the first of the box's own.
QMessageBox::StandardButton FirstButton(MessageButtons buttons)
{
    return buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel ? QMessageBox::Yes
                                                                                      : QMessageBox::Ok;
}

// Writes the whole of a cut text to a file the user chooses, in UTF-8.
void SaveWholeText(QWidget* owner, const QString& text)
{
    QFileDialog dialog(owner, QStringLiteral("Сохранить текст"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QtNameFilters(QStringLiteral("Текстовые файлы|*.txt")));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        QMessageBox failed(QMessageBox::Warning, QStringLiteral("Ошибка"),
                           QStringLiteral("Не удалось сохранить файл \"%1\".").arg(path), QMessageBox::Ok, owner);
        failed.setTextFormat(Qt::PlainText);
        failed.exec();
    }
}

}  // namespace

MessageResult QtDialogs::ShowMessage(const MessageRequest& request)
{
    // Texts come from servers, proxies and documents: never read as markup (an <img> would be loaded).
    const BoxText shown = TextForBox(request.Text);
    QMessageBox box(ToQt(request.Icon), request.Caption, shown.Shown, ToQt(request.Buttons), request.Owner);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* save = nullptr;
    if (shown.Cut) {
        save = box.addButton(QStringLiteral("Сохранить…"), QMessageBox::ActionRole);
        save->setObjectName(QStringLiteral("SaveTextButton"));
        // Enter and Escape keep their meaning: the box's own first button.
        box.setDefaultButton(FirstButton(request.Buttons));
        if (request.Buttons == MessageButtons::Ok)
            box.setEscapeButton(QMessageBox::Ok);
    }
    for (;;) {
        const int result = box.exec();
        if (save == nullptr || box.clickedButton() != save)
            return FromQt(result);
        // The box comes back after the saving: the user still answers it.
        SaveWholeText(&box, request.Text);
    }
}

std::optional<QString> QtDialogs::OpenFile(const OpenFileRequest& request,
                                           const std::function<void(const QString&)>& selectionChanged)
{
    QFileDialog dialog(request.Owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QtNameFilters(request.Filter));
    if (!request.Directory.isEmpty())
        dialog.setDirectory(request.Directory);
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [&selectionChanged](const QString& path) {
        if (selectionChanged)
            selectionChanged(path);
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtDialogs::SaveFile(const OpenFileRequest& request, const QString& suggested)
{
    QFileDialog dialog(request.Owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QtNameFilters(request.Filter));
    // A name typed without an extension gets the filter's: the dialog adds it before it asks whether to
    // replace an existing file, so the question is about the file that will be written.
    if (const QString suffix = FirstPatternSuffix(request.Filter); !suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace quorvel
