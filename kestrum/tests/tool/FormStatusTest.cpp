// The progress window and the translations, headless.
#include "tool/gui/TFormStatus.h"
#include "tool/gui/Translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using kestrum::tool::TFormStatus;

class FormStatusTest : public QObject {
    Q_OBJECT

private slots:
    void shortTitleGivesTheNarrowWindow()
    {
        // The parent has to be shown and enabled first, otherwise the check that StartOperation
        // disables it would prove nothing.
        QWidget main;
        main.resize(643, 508);
        main.show();
        TFormStatus status;
        status.StartOperation(QStringLiteral("Создание резервной копии"), &main);
        QVERIFY(status.isVisible());
        QVERIFY(!main.isEnabled());
        QCOMPARE(status.width(), 420);
        QCOMPARE(status.LTitle()->width(), 400);
        QCOMPARE(status.ProgressBar()->width(), 400);
        // QRect::bottom() is the last row inside the rectangle, y + height - 1. An offset of 21
        // therefore means a gap of 20 pixels, and the 9 used below means 8.
        QCOMPARE(status.ProgressBar()->y(), status.LTitle()->geometry().bottom() + 21);
        // "Отменить" under the bar, in the middle.
        QCOMPARE(status.BCancel()->text(), QStringLiteral("Отменить"));
        QCOMPARE(status.BCancel()->y(), status.ProgressBar()->geometry().bottom() + 9);
        QCOMPARE(status.BCancel()->geometry().center().x(), status.ProgressBar()->geometry().center().x());
        QCOMPARE(status.height(), status.BCancel()->geometry().bottom() + 9);
        QCOMPARE(status.windowTitle(), QStringLiteral("Идет выполнение..."));
        // A maximum of 0, equal to the minimum, makes QProgressBar show a running bar without a
        // percentage.
        QCOMPARE(status.ProgressBar()->maximum(), 0);
        status.FinishOperation();
    }

    void longTitleWrapsAndTheWindowGrows()
    {
        QWidget main;
        main.show();
        TFormStatus status;
        status.StartOperation(QStringLiteral("Короткий"), &main);
        // Taken from the same window with a one-line title, so the comparison does not depend on
        // the font of the machine.
        const int shortHeight = status.height();
        status.FinishOperation();
        status.StartOperation(QStringLiteral("Восстановление базы данных из файла резервной копии ").repeated(4), &main);
        QCOMPARE(status.width(), 420);
        QCOMPARE(status.LTitle()->width(), 400);
        // Fonts differ, so the test asks for at least three lines at the fixed width of 400
        // instead of an exact height.
        QVERIFY(status.LTitle()->height() >= 3 * status.LTitle()->fontMetrics().height());
        QVERIFY(status.height() > shortHeight);
        status.FinishOperation();
    }

    void cancelAsksOnceUntilTheNextOperation()
    {
        QWidget main;
        main.show();
        TFormStatus status;
        int cancels = 0;
        status.SetCancel([&cancels] { ++cancels; });
        status.StartOperation(QStringLiteral("Идет работа"), &main);
        QVERIFY(status.BCancel()->isEnabled());
        QTest::mouseClick(status.BCancel(), Qt::LeftButton);
        QCOMPARE(cancels, 1);
        // The button is disabled by the first click, so another click cannot run the callback a
        // second time for this operation.
        QVERIFY(!status.BCancel()->isEnabled());
        // The operation goes on until its own end; the next one may be cancelled again.
        QVERIFY(status.isVisible());
        // Started without FinishOperation in between: StartOperation alone has to enable the
        // button again.
        status.StartOperation(QStringLiteral("Проверяется"), &main);
        QVERIFY(status.BCancel()->isEnabled());
        status.FinishOperation();
    }

    void closingIsRefusedWhileRunningAndFinishingTwiceDoesNoHarm()
    {
        QWidget main;
        main.show();
        TFormStatus status;
        status.StartOperation(QStringLiteral("Идет работа"), &main);
        // Alt+F4 asks the window to close.
        QVERIFY(!status.close());
        // A refused close event makes close() return false. The window must then stay, and the
        // main window must stay disabled, until FinishOperation.
        QVERIFY(status.isVisible());
        QVERIFY(!main.isEnabled());
        status.FinishOperation();
        QVERIFY(!status.isVisible());
        QVERIFY(main.isEnabled());
        // The second call has no operation to end and must leave both windows as they are.
        status.FinishOperation();
        QVERIFY(!status.isVisible());
        QVERIFY(main.isEnabled());
    }

    void serversPercentFillsTheBarUntilTheNextOperation()
    {
        QWidget main;
        main.show();
        TFormStatus status;
        // The adapter carries the status window and its parent, so the code that reports progress
        // passes neither.
        kestrum::tool::FormStatusProgress progress(status, &main);
        progress.StartOperation(QStringLiteral("Создается резервная копия базы данных."));
        // The second argument is the time left in milliseconds: 65000 is 65 seconds, shown as
        // 1:05. In the next call 0 means that no time is known, and the brackets disappear.
        progress.ShowPercent(37, 65000);
        QCOMPARE(status.ProgressBar()->maximum(), 100);
        QCOMPARE(status.ProgressBar()->value(), 37);
        QVERIFY(status.ProgressBar()->isTextVisible());
        QCOMPARE(status.ProgressBar()->text(), QStringLiteral("37% (осталось 1:05)"));
        progress.ShowPercent(80, 0);
        QCOMPARE(status.ProgressBar()->text(), QStringLiteral("80%"));
        progress.FinishOperation();
        // The next operation starts with the running bar again.
        progress.StartOperation(QStringLiteral("Восстанавливается резервная копия базы данных."));
        // The 100 and the visible text set by ShowPercent must not survive into an operation that
        // has not reported a percentage yet.
        QCOMPARE(status.ProgressBar()->maximum(), 0);
        QVERIFY(!status.ProgressBar()->isTextVisible());
        progress.FinishOperation();
    }

    void withoutMainWindowNothingHappens()
    {
        TFormStatus status;
        // Without a parent the operation does not start at all, so there is nothing to finish.
        status.StartOperation(QStringLiteral("x"), nullptr);
        QVERIFY(!status.isVisible());
        QVERIFY(!status.IsRunning());
    }

    void standardButtonsSpeakRussian()
    {
        // Loaded before the message box is built, because its standard buttons take their texts
        // when they are created.
        QVERIFY(kestrum::tool::LoadQtTranslations(*QCoreApplication::instance()));
        QMessageBox box(QMessageBox::Question, QStringLiteral("Внимание"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No);
        // The ampersand marks the shortcut letter and may or may not be in the text, so it is
        // removed before comparing.
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Да"));
        QCOMPARE(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Нет"));
    }
};

QTEST_MAIN(FormStatusTest)
#include "FormStatusTest.moc"
