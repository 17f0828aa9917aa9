// The Qt message box with what servers, proxies and documents send: never markup, cut to a readable size with
// the whole text kept for saving, and quick however long the text is.
#include "app/QtDialogs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace quorvel;

namespace {

// Runs step with the first message box (or other modal window) once it is shown; polls, so a busy machine only
// makes it later.
void WhenModalShown(std::function<void(QWidget*)> step)
{
    // The box blocks its caller until it is answered, so this timer has to be started before the
    // call that shows it. It then ticks in the event loop that serves the box.
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, step] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        // Stopped before step runs: step may click a button or open a further modal window, and a
        // timer still ticking in that nested loop would run step again. Deletion is deferred
        // because this lambda belongs to a connection of the timer itself.
        timer->stop();
        timer->deleteLater();
        step(modal);
    });
    timer->start();
}

// Reads the label inside the box, found by the object name Qt gives it, so a test sees what is
// drawn and not only what the box was told. Without the label the result is empty and a comparison
// with real text fails.
QString BoxLabelText(QMessageBox* box)
{
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    return label != nullptr ? label->text() : QString();
}

}  // namespace

// QtTest runs each private slot as a separate test. The tests that open windows queue their steps
// with WhenModalShown and then make the blocking QtDialogs call; the last test calls TextForBox
// directly and needs no window.
class QtDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void markupIsShownAsItCame()
    {
        // A 70-byte reply that once made the box load an image from the path it names.
        const QString reply = QStringLiteral("<img src=\"/dev/zero\"><b>Зарегистрировано</b> <font color=red>123</font>");
        QtDialogs dialogs;
        bool inspected = false;
        WhenModalShown([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->text(), reply);
            QCOMPARE(BoxLabelText(box), reply);
            QVERIFY(box->findChild<QPushButton*>(QStringLiteral("SaveTextButton")) == nullptr);
            // Set only after the checks above have passed, because a failed QVERIFY or QCOMPARE
            // returns from the lambda at once. The test reads it at the end to know that the box
            // was really examined.
            inspected = true;
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(dialogs.ShowMessage({nullptr, reply, QStringLiteral("Результат запроса"), MessageIcon::Information,
                                      MessageButtons::Ok}),
                 MessageResult::Ok);
        QVERIFY(inspected);
    }

    void aLongTextIsCutAndSavedWhole()
    {
        // 10 MB of one line and of many lines.
        QString oneLine(10 * 1024 * 1024, QLatin1Char('x'));
        QString manyLines = QStringLiteral("строка\n").repeated(1024 * 1024);
        for (const QString& text : {oneLine, manyLines}) {
            // A new folder for each text, so reply.txt does not exist yet and no question about
            // replacing it comes between the file dialog and the box.
            QTemporaryDir folder;
            QVERIFY(folder.isValid());
            const QString savedPath = folder.filePath(QStringLiteral("reply.txt"));
            QtDialogs dialogs;
            int shown = 0;
            // Declared before it is assigned because the lambda queues itself again by name. Its
            // captures are references to locals of this loop pass, which stay alive until
            // ShowMessage returns.
            std::function<void(QWidget*)> onBox;
            onBox = [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box != nullptr);
                ++shown;
                QCOMPARE(box->textFormat(), Qt::PlainText);
                // The extra 200 characters and two lines leave room for what is added to the cut
                // text. That addition must give the full length in plain digits, for example
                // 10485760 for the single line.
                QVERIFY(box->text().size() < kBoxTextLimit + 200);
                QVERIFY(box->text().count(QLatin1Char('\n')) <= kBoxLineLimit + 2);
                QVERIFY(box->text().contains(QString::number(text.size())));
                auto* save = box->findChild<QPushButton*>(QStringLiteral("SaveTextButton"));
                QVERIFY(save != nullptr);
                if (shown == 1) {
                    // Save the whole text; the box comes back to be answered.
                    WhenModalShown([&](QWidget* dialogWidget) {
                        auto* dialog = qobject_cast<QFileDialog*>(dialogWidget);
                        QVERIFY(dialog != nullptr);
                        dialog->selectFile(savedPath);
                        // accept() is protected in QFileDialog but public in QDialog, so the cast
                        // makes it callable; being virtual, it still runs the file dialog's own
                        // version.
                        static_cast<QDialog*>(dialog)->accept();  // as the Save button does
                        // Queued once accept() has closed the file dialog, so the next modal
                        // window found is the box again, and onBox then takes its second branch.
                        WhenModalShown(onBox);
                    });
                    // This click opens the file dialog, whose step must already be queued.
                    save->click();
                } else {
                    box->button(QMessageBox::Ok)->click();
                }
            };
            WhenModalShown(onBox);
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(dialogs.ShowMessage({nullptr, text, QStringLiteral("Ответ сервера"), MessageIcon::Error,
                                          MessageButtons::Ok}),
                     MessageResult::Ok);
            qInfo("a text of %lld characters took %lld ms in two showings and a saving", static_cast<long long>(text.size()),
                  static_cast<long long>(clock.elapsed()));
            QCOMPARE(shown, 2);
            QFile saved(savedPath);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            // The file is opened without text mode, so line ends are compared exactly as written,
            // and the comparison is with the whole text, not the cut one.
            QCOMPARE(QString::fromUtf8(saved.readAll()), text);
        }
    }

    void aNameTypedWithoutExtensionGetsTheFiltersAndItsReplacementIsAsked()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QtDialogs dialogs;
        const OpenFileRequest request{nullptr, QStringLiteral("Файлы CSV|*.csv"), {}};
        // Runs one save dialog with the typed name and returns the chosen path, empty if there is
        // none, and whether a question naming report.csv appeared.
        const auto typeAndSave = [&](const QString& typed, bool expectQuestion) {
            bool asked = false;
            WhenModalShown([&, typed, expectQuestion](QWidget* dialogWidget) {
                auto* dialog = qobject_cast<QFileDialog*>(dialogWidget);
                QVERIFY(dialog != nullptr);
                dialog->selectFile(dir.filePath(typed));
                if (expectQuestion) {
                    // Queued before accept(), so that it is already waiting whenever the question
                    // appears.
                    WhenModalShown([&](QWidget* questionWidget) {
                        auto* question = qobject_cast<QMessageBox*>(questionWidget);
                        QVERIFY(question != nullptr);
                        asked = question->text().contains(QStringLiteral("report.csv"));
                        question->button(QMessageBox::Yes)->click();
                    });
                }
                static_cast<QDialog*>(dialog)->accept();
            });
            const std::optional<QString> path = dialogs.SaveFile(request, QStringLiteral("journal.csv"));
            return std::pair{path.value_or(QString()), asked};
        };

        // "report" takes .csv from the filter, while "report.txt" keeps its own extension although
        // the filter is *.csv. Neither file exists yet, so no question is expected.
        QCOMPARE(typeAndSave(QStringLiteral("report"), false).first, dir.filePath(QStringLiteral("report.csv")));
        QCOMPARE(typeAndSave(QStringLiteral("report.txt"), false).first, dir.filePath(QStringLiteral("report.txt")));
        // Opening for writing creates an empty report.csv. No file called "report" exists, so the
        // question can only come from checking the completed name.
        QFile existing(dir.filePath(QStringLiteral("report.csv")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        const auto [path, asked] = typeAndSave(QStringLiteral("report"), true);
        QCOMPARE(path, dir.filePath(QStringLiteral("report.csv")));
        QVERIFY2(asked, "replacing report.csv was not asked about");
    }

    void cutTextKeepsCharactersWhole()
    {
        // The emoji is two UTF-16 units that straddle the limit: a cut at exactly kBoxTextLimit
        // would keep the first half alone. The expected text therefore stops one unit earlier,
        // followed by a line break.
        const QString text = QString(kBoxTextLimit - 1, QLatin1Char('a')) + QStringLiteral("😀") + QStringLiteral("tail");
        const BoxText box = TextForBox(text);
        QVERIFY(box.Cut);
        QVERIFY(box.Shown.startsWith(QString(kBoxTextLimit - 1, QLatin1Char('a')) + QLatin1Char('\n')));
        QCOMPARE(TextForBox(QStringLiteral("short")).Shown, QStringLiteral("short"));
        // A text of exactly kBoxTextLimit characters still fits; cutting starts above it.
        QVERIFY(!TextForBox(QString(kBoxTextLimit, QLatin1Char('a'))).Cut);
    }
};

QTEST_MAIN(QtDialogsTest)
#include "QtDialogsTest.moc"
