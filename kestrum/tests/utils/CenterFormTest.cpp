/*
 * Checks where CenterForm puts a window: over a given owner, over the registered main window when
 * no owner is given, and on the screen's work area for the main window itself.
 */
#include "utils/gui/CenterForm.h"

#include <QtTest>

#include <QWidget>

class CenterFormTest : public QObject {
    Q_OBJECT

private slots:
    void CentresOnTheOwner()
    {
        QWidget owner;
        owner.setGeometry(100, 100, 400, 300);
        QWidget form;
        form.resize(200, 100);
        kestrum::CenterForm(&owner, &form);
        // Half the spare space goes on each side: 100 + (400 - 200) / 2 = 200 across and 100 +
        // (300 - 100) / 2 = 200 down.
        QCOMPARE(form.pos(), QPoint(200, 200));
    }

    void WithoutOwnerTheMainWindowIsTheOwner()
    {
        QWidget main;
        main.setGeometry(300, 200, 600, 400);
        kestrum::SetMainForm(&main);
        QWidget form;
        form.resize(200, 100);
        kestrum::CenterForm(nullptr, &form);
        QCOMPARE(form.pos(), QPoint(300 + 200, 200 + 150));

        // The main window itself is centred on the work area.
        kestrum::CenterForm(nullptr, &main);
        const QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
        QCOMPARE(main.pos(), QPoint((area.width() - 600) / 2, (area.height() - 400) / 2));
        // The registration outlasts this test but main does not, so it is withdrawn while main
        // still exists.
        kestrum::SetMainForm(nullptr);
    }

    void NoFormDoesNothing() { kestrum::CenterForm(nullptr, nullptr); }
};

QTEST_MAIN(CenterFormTest)
#include "CenterFormTest.moc"
