// The main window wires the auxiliary windows: "Печать" in the status window opens the preview,
// and a print failure in the preview reaches the program's message boxes.
#include "app/MainForm.h"
#include "windows/PreviewFrm.h"
#include "tests/app/RecordingDialogs.h"
#include "windows/Unit4.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace quorvel;

// The single slot drives both windows through real events: each step is queued on a timer and runs
// once an event loop is turning.
class WindowsWiringTest : public QObject {
    Q_OBJECT

private slots:
    void printFailureInThePreviewOpenedFromTheStatusWindowReachesTheErrorBox();
};

void WindowsWiringTest::printFailureInThePreviewOpenedFromTheStatusWindowReachesTheErrorBox()
{
    RecordingDialogs dialogs;
    TForm1 form(dialogs, {});
    TForm4 form4;
    TPreviewForm preview;
    form.SetAuxiliaryWindows(&form4, &preview);
    preview.PageRegNumber = QStringLiteral("10216100/150324/0012345");

    bool previewOpened = false;
    // Queued before exec(), which does not return until the status window closes. The inner timer
    // is likewise set before the click on BitBtn2, so it can fire while that click is still being
    // handled with the preview open. Escape then ends the preview, and the last timer closes form4
    // so that exec() returns.
    QTimer::singleShot(0, &form4, [&] {
        QTimer::singleShot(0, &preview, [&] {
            previewOpened = preview.isVisible();
            QTest::mouseClick(preview.PrintButton, Qt::LeftButton);
            QTest::keyClick(preview.Panel1, Qt::Key_Escape);
            QTimer::singleShot(0, &form4, [&] { form4.BitBtn3Click(); });
        });
        QTest::mouseClick(form4.BitBtn2, Qt::LeftButton);
    });
    form4.exec();

    QVERIFY(previewOpened);
    // QCOMPARE leaves the function on a mismatch, so front() below is not reached with an empty
    // list.
    QCOMPARE(dialogs.Messages.size(), 1u);
    const MessageRequest& box = dialogs.Messages.front();
    QCOMPARE(box.Owner, static_cast<QWidget*>(&preview));
    QCOMPARE(box.Caption, QStringLiteral("Печать"));
    // This is the text for a missing default printer, so the test expects to run where none is
    // found.
    QCOMPARE(box.Text, QStringLiteral("Принтер по умолчанию не назначен. Назначьте принтер по умолчанию "
                                      "и повторите печать."));
    QCOMPARE(box.Icon, MessageIcon::Error);
    QCOMPARE(box.Buttons, MessageButtons::Ok);
}

QTEST_MAIN(WindowsWiringTest)
#include "WindowsWiringTest.moc"
