// Pictures of the real windows for the user guide (docs/images), drawn off screen; run by
// scripts/screenshots.sh. Usage: quorvel_guide_shots OUTPUT_FOLDER
#include "app/MainForm.h"
#include "app/QtDialogs.h"
#include "journal/JournalRecord.h"
#include "journal/OperationJournal.h"
#include "windows/JournalForm.h"
#include "windows/PreviewFrm.h"
#include "windows/Unit4.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace quorvel;

namespace {

QString Sample(const char* name)
{
    return QStringLiteral(QUORVEL_SAMPLES_DIR "/") + QString::fromUtf8(name);
}

// Saves the window's picture, no wider than the guide's page.
bool Save(QWidget& window, const QDir& folder, const char* name)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    // Exposed doesn't yet mean fully painted; the extra 200 ms let pending layout and paint events
    // run before the grab.
    QTest::qWait(200);
    QImage image = window.grab().toImage();
    // Only wider pictures are scaled, so smaller windows keep their sharp pixels. The journal
    // window, set to 900 wide below, is one that shrinks.
    if (image.width() > 800)
        image = image.scaledToWidth(800, Qt::SmoothTransformation);
    // A palette of 256 colours keeps the pictures small; the windows use few colours.
    const bool saved = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither).save(folder.filePath(QString::fromUtf8(name)));
    window.hide();
    return saved;
}

JournalRecord Operation(JournalOperation operation, const QString& path, const QString& number, const QString& result, int minutesAgo)
{
    JournalRecord record;
    // Times count back from now, so 90 minutes ago is 5400 seconds before the run, and the dates
    // in the picture change with each run.
    record.When = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    record.Operation = operation;
    record.DocumentPath = path;
    // The letter depends on whether the path's length is odd or even. Records of one path
    // therefore share a hash, while the two samples used here, with names of 20 and 29 characters
    // in the same folder, get different ones.
    record.Sha256 = QString(64, QLatin1Char(path.size() % 2 != 0 ? 'a' : 'b'));
    record.Kind = QStringLiteral("ДТ");
    record.Server = QStringLiteral("customs.example.local");
    record.Number = number;
    record.Result = result;
    return record;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Checked after the application is built, because QApplication removes the options it knows,
    // such as -platform, from argc.
    if (argc != 2) {
        std::fputs("usage: quorvel_guide_shots OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir data;
    const QString number = QStringLiteral("10005000/010124/0000123");
    const QString registered = QStringLiteral("Зарегистрирован\n2024-01-01T10:15:00\nДокумент зарегистрирован");

    QtDialogs dialogs;
    TForm1 main(dialogs, {Sample("declaration_im40.xml")});
    TForm4 status;
    TPreviewForm preview;
    main.SetAuxiliaryWindows(&status, &preview);
    bool saved = Save(main, folder, "quorvel-main.png");

    status.Edit1->setText(number);
    status.SetAnswerText(registered);
    status.resize(520, 320);
    // Save stands before the &&, so a picture is still made after an earlier one has failed, and
    // the failure is kept for the exit code.
    saved = Save(status, folder, "quorvel-status.png") && saved;

    preview.PageRegNumber = number;
    saved = Save(preview, folder, "quorvel-preview.png") && saved;

    {
        const QString journalPath = data.filePath(QStringLiteral("journal.sqlite"));
        // Shares its file with the window below, and is filled before that window opens it.
        OperationJournal journal(journalPath);
        // Recorded from oldest to newest: 90, 80 and 20 minutes ago.
        journal.Record(Operation(JournalOperation::Send, Sample("declaration_im40.xml"), number, QString(), 90));
        journal.Record(Operation(JournalOperation::Status, Sample("declaration_im40.xml"), number, registered, 80));
        journal.Record(Operation(JournalOperation::Send, Sample("customs_value_declaration.xml"), QStringLiteral("10005000/010124/0000124"),
                                 QString(), 20));
        TJournalForm window(journalPath);
        window.resize(900, 520);
        window.Grid->selectRow(1);
        saved = Save(window, folder, "quorvel-journal.png") && saved;
    }
    // 1 means that at least one picture could not be made; 2 is kept for wrong usage.
    return saved ? 0 : 1;
}
