// F1 and the "?" button open the administrator's guide at the part of the window, tab or button in
// use, headless, over a recording connection.
#include "tests/sqlserver/RecordingConnection.h"
#include "tests/tool/support/ToolWindowFixture.h"
#include "tool/core/AttachOperations.h"
#include "tool/gui/AttachTab.h"
#include "tool/gui/RestoreTab.h"
#include "tool/gui/SqlTab.h"
#include "tool/gui/TFormDB.h"
#include "tool/gui/TFormStatus.h"
#include "tool/help/GuideParts.h"
#include "tool/help/HelpKey.h"
#include "tool/help/HelpViewer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace kestrum::tool;
using kestrum::testing::RecordingConnection;
using kestrum::tool::testing::ToolWindowFixture;

// QTest keeps the values of a data row as QVariants, so a function type used as a column has to be
// known to Qt's meta-type system.
Q_DECLARE_METATYPE(std::function<QWidget*(TFormDB&)>)

class HelpKeyTest : public QObject, public ToolWindowFixture<RecordingConnection> {
    Q_OBJECT

    std::unique_ptr<HelpKey> Help_;
    // Made anew for every test and every data row by init, so a guide opened by one row cannot
    // satisfy the next.
    std::unique_ptr<TFormDB> Form_;

    // Gives a marker text instead of failing when no guide is visible, so that QTRY_COMPARE can go
    // on polling until the viewer appears, and a timeout reports something readable.
    QString PartShown() const
    {
        HelpViewer* viewer = Help_->Viewer();
        if (viewer == nullptr || !viewer->isVisible())
            return QStringLiteral("(no guide shown)");
        return viewer->PartShown();
    }

private slots:
    // QTest runs this before each test function and before each row of a data-driven one. The
    // window has to be exposed before a test sends it keys or adds a button to it.
    void init()
    {
        InitFixture();
        Help_ = std::make_unique<HelpKey>();
        Form_ = MakeMainWindow();
        Form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form_.get()));
    }

    // The help object goes while the window it served still exists, and the window goes before the
    // fixture is cleaned up.
    void cleanup()
    {
        Help_.reset();
        Form_.reset();
        CleanupFixture();
    }

    // The viewer is fetched only after F1 has been pressed, since Viewer() may be null until then.
    // Every name the table can return is then looked up in the guide, so renaming a heading in one
    // place alone fails here with the name of the missing part.
    void theGuideHasEveryPartTheTableNames()
    {
        QTest::keyClick(Form_.get(), Qt::Key_F1);
        QVERIFY(Help_->Viewer() != nullptr);
        for (const QString& part : GuideParts())
            QVERIFY2(Help_->Viewer()->HasPart(part), qPrintable(part));
    }

    // QTest calls this before init, when no window exists yet. Each row therefore holds a function
    // that picks the widget from the window built later, not a pointer to the widget.
    void f1OpensThePartOfTheControlInUse_data()
    {
        using Pick = std::function<QWidget*(TFormDB&)>;
        QTest::addColumn<int>("tab");
        QTest::addColumn<Pick>("widget");
        QTest::addColumn<QString>("part");
        QTest::newRow("main window") << 0 << Pick([](TFormDB& f) -> QWidget* { return &f; }) << QStringLiteral("главное-окно");
        QTest::newRow("server field") << 0 << Pick([](TFormDB& f) -> QWidget* { return f.Server; }) << QStringLiteral("главное-окно");
        QTest::newRow("attach tab") << 0 << Pick([](TFormDB& f) -> QWidget* { return f.TabAttachDB->ListDB; })
                                    << QStringLiteral("подключить-и-отключить-базу");
        QTest::newRow("backup button") << 0 << Pick([](TFormDB& f) -> QWidget* { return f.TabAttachDB->BBackupDB; })
                                       << QStringLiteral("резервная-копия");
        // The tab bar lies outside the pages, so its part has to follow the current tab: with tab
        // 1 selected, the restore part is expected.
        QTest::newRow("restore tab's bar") << 1 << Pick([](TFormDB& f) -> QWidget* { return f.PageControl->tabBar(); })
                                           << QStringLiteral("восстановить-базу");
        QTest::newRow("test restore") << 1 << Pick([](TFormDB& f) -> QWidget* { return f.TabRestoreDB->BTestRestoreDB; })
                                      << QStringLiteral("проверить-восстановление");
        QTest::newRow("history") << 1 << Pick([](TFormDB& f) -> QWidget* { return f.TabRestoreDB->BBackupHistory; })
                                 << QStringLiteral("история-резервных-копий");
        QTest::newRow("console") << 2 << Pick([](TFormDB& f) -> QWidget* { return f.TabSQLQuery->BOpenSQL; })
                                 << QStringLiteral("sql-запрос");
    }

    void f1OpensThePartOfTheControlInUse()
    {
        QFETCH(int, tab);
        QFETCH(std::function<QWidget*(TFormDB&)>, widget);
        QFETCH(QString, part);
        // The tab is switched first, so that the picked control is on the visible page, as it
        // would be for a user pressing the key.
        Form_->PageControl->setCurrentIndex(tab);
        QTest::keyClick(widget(*Form_), Qt::Key_F1);
        QTRY_COMPARE(PartShown(), part);
        // Help has to open without a message box getting in the way.
        QVERIFY(Dialogs_->Messages.empty());
    }

    // The progress window is created after the help object and is never handed to it, so F1 has to
    // be recognised in windows that appear later too.
    void f1InTheProgressWindowOpensItsPart()
    {
        TFormStatus status;
        status.StartOperation(QStringLiteral("Создается резервная копия базы данных."), Form_.get());
        QVERIFY(QTest::qWaitForWindowExposed(&status));
        QTest::keyClick(&status, Qt::Key_F1);
        QTRY_COMPARE(PartShown(), QStringLiteral("окно-выполнения"));
        status.FinishOperation();
    }

    void f1InTheScheduleDialogOpensTheSchedulePart()
    {
        // Known by its caption alone.
        QWidget dialog(nullptr, Qt::Window);
        dialog.setWindowTitle(QStringLiteral("Расписание резервного копирования"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_F1);
        QTRY_COMPARE(PartShown(), QStringLiteral("плановое-резервное-копирование"));
    }

    void theQuestionMarkOpensTheMainWindowsPart()
    {
        // The button goes on the panel that holds LDBConnect. That panel is already on screen, and
        // Qt leaves a child added to a visible parent hidden until it is shown, so the visibility
        // check proves that AddHelpButton shows it.
        QToolButton* button = AddHelpButton(*Help_, Form_->LDBConnect->parentWidget(), QRect(611, 78, 24, 22));
        QVERIFY(button->isVisible());
        // It stands clear of the panel's controls.
        for (const QWidget* other : {static_cast<QWidget*>(Form_->BRefreshConnect), static_cast<QWidget*>(Form_->isAuthorization)})
            QVERIFY(!button->geometry().intersects(other->geometry()));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(PartShown(), QStringLiteral("главное-окно"));
    }
};

// Supplies main with a QApplication and runs the private slots. The moc output is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(HelpKeyTest)
#include "HelpKeyTest.moc"
