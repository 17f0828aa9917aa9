// F1 and the "?" button open the user guide at the part of the window in use, headless.
#include "app/MainForm.h"
#include "help/GuideParts.h"
#include "help/HelpKey.h"
#include "help/HelpViewer.h"
#include "tests/app/RecordingDialogs.h"
#include "windows/JournalForm.h"
#include "windows/PreviewFrm.h"
#include "windows/Unit4.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QRect>
#include <QTimer>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace quorvel;

// Drives real windows with simulated keys and clicks and reads which part the guide shows. The
// windows and the help object are made anew for each test, while dialogs_ lasts for the whole run
// and keeps what it recorded. Most tests wait for PartShown to reach the expected value.
class HelpKeyTest : public QObject {
    Q_OBJECT

    RecordingDialogs dialogs_;
    std::unique_ptr<HelpKey> help_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<TForm4> status_;
    std::unique_ptr<TPreviewForm> preview_;

    // The part the guide shows once its window is laid out.
    QString PartShown()
    {
        // With no visible guide this returns a text that matches no part, so a QTRY_COMPARE keeps
        // polling until the guide appears, and a failure says what was missing.
        HelpViewer* viewer = help_->Viewer();
        if (viewer == nullptr || !viewer->isVisible())
            return QStringLiteral("(no guide shown)");
        return viewer->PartShown();
    }

private slots:
    void init()
    {
        // The windows are never handed this object; its being alive is enough for F1 to work in
        // them.
        help_ = std::make_unique<HelpKey>();
        form_ = std::make_unique<TForm1>(dialogs_, QStringList{QStringLiteral(QUORVEL_SAMPLES_DIR "/declaration_im40.xml")});
        status_ = std::make_unique<TForm4>();
        preview_ = std::make_unique<TPreviewForm>();
        form_->SetAuxiliaryWindows(status_.get(), preview_.get());
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void cleanup()
    {
        // The main window holds pointers to the status and preview windows, so it is destroyed
        // before them.
        help_.reset();
        form_.reset();
        status_.reset();
        preview_.reset();
    }

    void theGuideHasEveryPartTheTableNames()
    {
        QTest::keyClick(form_.get(), Qt::Key_F1);
        QVERIFY(help_->Viewer() != nullptr);
        // Shows that the guide's text was really loaded; an empty or broken page would also give a
        // viewer, but not 5000 characters.
        QVERIFY(help_->Viewer()->Browser()->document()->characterCount() > 5000);
        for (const QString& part : GuideParts())
            QVERIFY2(help_->Viewer()->HasPart(part), qPrintable(part));
    }

    void f1OnTheMainWindowOpensItsPart_data()
    {
        // An empty widget name stands for the window itself. The summary row expects the same part
        // as the window.
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("part");
        QTest::newRow("the window") << QString() << QStringLiteral("главное-окно");
        QTest::newRow("send button") << QStringLiteral("SendButton") << QStringLiteral("отправить-или-сохранить-документ");
        QTest::newRow("status button") << QStringLiteral("StatusButton") << QStringLiteral("окно-статуса");
        QTest::newRow("summary") << QStringLiteral("Info") << QStringLiteral("главное-окно");
    }

    void f1OnTheMainWindowOpensItsPart()
    {
        QFETCH(QString, widget);
        QFETCH(QString, part);
        QWidget* target = widget.isEmpty() ? form_.get() : form_->findChild<QWidget*>(widget);
        // findChild goes by object name, so a renamed widget fails here instead of passing a null
        // to keyClick.
        QVERIFY(target != nullptr);
        QTest::keyClick(target, Qt::Key_F1);
        QTRY_COMPARE(PartShown(), part);
        // Nothing of the window reacted to the key.
        QVERIFY(dialogs_.Messages.empty());
    }

    void f1InTheJournalWindowOpensTheJournalsPart()
    {
        QTemporaryDir dir;
        TJournalForm journal(dir.filePath(QStringLiteral("journal.sqlite")));
        journal.show();
        QVERIFY(QTest::qWaitForWindowExposed(&journal));
        // The key goes to the grid and not to the window, so a child widget has to lead to its
        // window's part.
        QTest::keyClick(journal.Grid, Qt::Key_F1);
        QTRY_COMPARE(PartShown(), QStringLiteral("журнал-отправленных-документов"));
        // F1 again from the main window moves the same guide back.
        HelpViewer* viewer = help_->Viewer();
        QTest::keyClick(form_.get(), Qt::Key_F1);
        // The same pointer means that the open guide was moved to another part, not replaced by a
        // second one.
        QCOMPARE(help_->Viewer(), viewer);
        QTRY_COMPARE(PartShown(), QStringLiteral("главное-окно"));
    }

    void f1InAModalMessageOpensTheMessagesPartAboveIt()
    {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Ошибка"), QStringLiteral("Ошибка соединения с сервером"), QMessageBox::Ok,
                        form_.get());
        // open() shows the box as modal and returns at once; exec() would block here, and the key
        // could not be sent.
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::keyClick(&box, Qt::Key_F1);
        QTRY_COMPARE(PartShown(), QStringLiteral("сообщения-программы"));
        // A modal window takes all input but its own windows': the guide is one of them, and goes with it.
        QCOMPARE(help_->Viewer()->parentWidget(), &box);
    }

    void closingTheMainWindowEndsTheProgramWhileTheGuideIsOpen()
    {
        QTest::keyClick(form_.get(), Qt::Key_F1);
        QTRY_COMPARE(PartShown(), QStringLiteral("главное-окно"));
        // The application's loop ends on its own, as the program's does, or the guard ends it as failed.
        QTimer guard;
        // If the loop hasn't ended within 5 seconds, the guard ends it with code 1, and the
        // comparison with 0 fails instead of the test hanging.
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        guard.start(5000);
        // The close must happen inside the loop, since a quit requested before exec() starts has
        // no effect; a timer of 0 runs as soon as the loop does.
        QTimer::singleShot(0, form_.get(), [this] { form_->close(); });
        QCOMPARE(QApplication::exec(), 0);
    }

    void theQuestionMarkOpensTheMainWindowsPart()
    {
        QToolButton* button = AddHelpButton(*help_, form_->Panel1, QRect(9, 354, 56, 18));
        // The panel is already on screen, and Qt leaves a child added to a visible parent hidden
        // until it is shown, so this checks that AddHelpButton shows it.
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("?"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(PartShown(), QStringLiteral("главное-окно"));
    }

    void aLinkInTheGuideGoesToItsPart()
    {
        QTest::keyClick(form_.get(), Qt::Key_F1);
        QTextBrowser* browser = help_->Viewer()->Browser();
        // The signal is emitted directly, so the test needn't find where the link is drawn; it
        // covers what follows a click, not the click itself.
        emit browser->anchorClicked(QUrl(QStringLiteral("#доверенные-центры-сертификации")));
        QTRY_COMPARE(PartShown(), QStringLiteral("доверенные-центры-сертификации"));
    }
};

// Makes the application object and runs the slots. The moc file has to be included because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(HelpKeyTest)
#include "HelpKeyTest.moc"
