// The main window while its connection attempts wait, through the real FreeTDS ODBC driver against
// the scripted TDS server: one that answers late (or not at all), one that refuses at once.
#include "tool/core/AttachOperations.h"
#include "tool/gui/AttachTab.h"
#include "tool/core/ConnectionAttempt.h"
#include "tool/gui/FileEdit.h"
#include "tests/sqlserver/support/OdbcDrivers.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tool/core/RestoreOperations.h"
#include "tool/gui/RestoreTab.h"
#include "tool/gui/TFormDB.h"
#include "tests/sqlserver/support/TdsTestServer.h"
#include "tool/core/ToolCore.h"
#include "tests/tool/support/ToolWindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kestrum::tool;
using kestrum::OdbcConnection;
using kestrum::testing::TdsColumn;
using kestrum::testing::TdsReply;
using kestrum::testing::TdsTestServer;
using kestrum::testing::TdsType;
using kestrum::tool::testing::ToolWindowFixture;

namespace {

// Generous: the machine may be busy.
constexpr int DeadlineMs = 60000;

const QString Connecting = QStringLiteral("Подключение к серверу…");
const QString Connected = QStringLiteral("Соединение установлено");
const QString NotConnected = QStringLiteral("Соединение не было установлено");

}  // namespace

class FormDBConnectTest : public QObject, public ToolWindowFixture<OdbcConnection> {
    Q_OBJECT

    std::unique_ptr<TdsTestServer> _Server;
    std::unique_ptr<TdsTestServer> _Other;
    std::unique_ptr<TFormDB> _Form;

    // settings.ini for the first server; the login waits at most LoginTimeout seconds.
    void WriteSettings(int LoginTimeout = 60)
    {
        Write(QStringLiteral("settings.ini"), "[db]\r\nserver=" + _Server->DataSource().toUtf8()
                                                  + "\r\nuser_name=sa\r\npassword=S3cret\r\nlogin_timeout="
                                                  + QByteArray::number(LoginTimeout) + "\r\n");
    }
    void Start() { _Form = MakeMainWindow(); }
    void ShowActive()
    {
        _Form->show();
        QApplication::setActiveWindow(_Form.get());
        QVERIFY(QTest::qWaitForWindowActive(_Form.get()));
    }
    QString Status() const { return _Form->LDBConnect->text(); }
    QColor StatusColour() const { return _Form->LDBConnect->palette().color(QPalette::WindowText); }
    bool ConnectionControlsEnabled() const
    {
        for (QWidget* control : _Form->ConnectionControls()) {
            if (!control->isEnabled())
                return false;
        }
        return true;
    }

private slots:
    void initTestCase() { QVERIFY2(!kestrum::testing::FreeTdsDriverPath().isEmpty(), "tdsodbc is not installed"); }

    void init()
    {
        InitFixture();
        _Server = std::make_unique<TdsTestServer>();
        _Other = std::make_unique<TdsTestServer>();
        _Connection->SetDriverName(kestrum::testing::FreeTdsDriverPath());
    }
    void cleanup()
    {
        _Form.reset();
        CleanupFixture();
        _Server->ReleaseLogins();
        _Other->ReleaseLogins();
        // Attempts let go end on their own once their server answers.
        QVERIFY(ConnectionAttempt::WaitForAll(DeadlineMs));
        _Server.reset();
        _Other.reset();
    }

    void theWindowRespondsWhileTheServerIsSilentAndStartsUpWhenItAnswers()
    {
        WriteSettings();
        Write(QStringLiteral("dbs.xml"), "<dbs><db name='tamsel_ts'/><db name='archive'/></dbs>");
        _Server->Answer(QStringLiteral("physical_device_name"),
                        TdsReply().Rows({{QStringLiteral("physical_device_name"), TdsType::NVarChar, 260}},
                                        {{QStringLiteral("/backups/tamsel_ts.bak")}}));
        _Server->Answer(QStringLiteral("sysdatabases"),
                        TdsReply().Rows({{QStringLiteral("name"), TdsType::NVarChar, 128},
                                         {QStringLiteral("filename"), TdsType::NVarChar, 260}},
                                        {{QStringLiteral("tamsel_ts"), QStringLiteral("/data/tamsel_ts.mdf")}}));
        _Server->HoldLogins();
        Start();
        QVERIFY(_Server->WaitForHeldLogins(1));

        // The window is built and shown while the login waits.
        QCOMPARE(Status(), Connecting);
        QVERIFY(!_Form->TabAttachDB->bAttachDB->isEnabled());
        QVERIFY(!_Form->TabRestoreDB->BRestoreDB->isEnabled());
        QVERIFY(_Form->BRefreshConnect->isEnabled());
        QCOMPARE(_Form->TabAttachDB->DBName->currentText(), QStringLiteral("tamsel_ts"));
        ShowActive();
        bool fired = false;
        QTimer::singleShot(0, this, [&fired] { fired = true; });
        QTRY_VERIFY(fired);
        QTest::keyClicks(_Form->TabAttachDB->DBFileName->Edit(), QStringLiteral("/data/new.mdf"));
        QCOMPARE(_Form->TabAttachDB->DBFileName->FileName(), QStringLiteral("/data/new.mdf"));
        QCOMPARE(_Server->HeldLogins(), 1);
        QCOMPARE(Status(), Connecting);
        QCOMPARE(_Form->TabAttachDB->DBName->count(), 0);

        _Server->ReleaseLogins();
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        QCOMPARE(StatusColour(), QColor(Qt::blue));
        QVERIFY(ConnectionControlsEnabled());
        // Then the start-up's steps in their order: the last backup, the known databases, and the
        // list of attached databases of the tab on show.
        QCOMPARE(_Form->TabRestoreDB->BackupFileName->FileName(), QStringLiteral("/backups/tamsel_ts.bak"));
        QCOMPARE(_Form->TabAttachDB->DBName->count(), 2);
        QCOMPARE(_Form->TabAttachDB->DBName->currentText(), QStringLiteral("tamsel_ts"));
        QCOMPARE(_Form->TabAttachDB->ListDB->item(0, 0)->text(), QStringLiteral("tamsel_ts"));
        const QStringList statements = _Server->Statements();
        const auto position = [&statements](const QString& Text) {
            for (qsizetype i = 0; i < statements.size(); ++i) {
                if (statements[i].contains(Text))
                    return i;
            }
            return qsizetype(-1);
        };
        QVERIFY(position(QStringLiteral("physical_device_name")) >= 0);
        QVERIFY(position(QStringLiteral("physical_device_name")) < position(QStringLiteral("sysdatabases")));
        QCOMPARE(_Form->TabAttachDB->DBFileName->FileName(), QStringLiteral("/data/new.mdf"));
        QVERIFY(_Dialogs->Messages.empty());
    }

    void aRefusedLoginShowsRedWithoutABox()
    {
        WriteSettings();
        _Server->RefuseLogins(QStringLiteral("Login failed for user 'sa'."));
        Start();
        ShowActive();
        QTRY_COMPARE_WITH_TIMEOUT(Status(), NotConnected, DeadlineMs);
        QCOMPARE(StatusColour(), QColor(Qt::red));
        QVERIFY(ConnectionControlsEnabled());
        QCOMPARE(_Form->TabAttachDB->ListDB->rowCount(), 1);
        QVERIFY(_Dialogs->Messages.empty());
    }

    void aSupersededAttemptIsNeverApplied()
    {
        WriteSettings();
        _Server->HoldLogins();
        Start();
        ShowActive();
        QVERIFY(_Server->WaitForHeldLogins(1));

        // The user names another server and leaves the field with Tab.
        _Form->Server->setFocus();
        _Form->Server->setText(_Other->DataSource());
        QTest::keyClick(_Form->Server, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), _Form->UserName);
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        QCOMPARE(_Other->Logins().size(), std::size_t(1));

        // The first server answers late; what that attempt opened is closed, not applied.
        _Server->ReleaseLogins();
        QVERIFY(ConnectionAttempt::WaitForAll(DeadlineMs));
        QCOMPARE(_Server->Logins().size(), std::size_t(1));
        QVERIFY(_Server->WaitForDisconnect());
        QTest::qWait(100);
        QCOMPARE(Status(), Connected);
        QVERIFY(_Connection->ConnectionString().contains(_Other->DataSource()));
        QVERIFY(_Connection->Connected());
        QVERIFY(_Server->Statements().filter(QStringLiteral("sysdatabases")).isEmpty());
        QVERIFY(!_Other->Statements().filter(QStringLiteral("sysdatabases")).isEmpty());
    }

    void closingDuringAnAttemptDoesNotWaitForIt()
    {
        WriteSettings(60);
        _Server->HoldLogins();
        Start();
        ShowActive();
        QVERIFY(_Server->WaitForHeldLogins(1));
        QVERIFY(_Form->close());
        // Closed while the login still waits: the window let it go instead of waiting it out.
        QCOMPARE(_Server->HeldLogins(), 1);
        QCOMPARE(ConnectionAttempt::Running(), 1);
        QVERIFY(!_Core->ConnectPending());
        QVERIFY(!_Connection->Connected());
    }

    void tabMakesOneAttemptAndAContextMenuNone()
    {
        WriteSettings();
        Start();
        ShowActive();
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        QCOMPARE(_Server->Logins().size(), std::size_t(1));

        // A changed password left with Tab: one attempt.
        _Form->Password->setFocus();
        _Form->Password->setText(QStringLiteral("second"));
        QTest::keyClick(_Form->Password, Qt::Key_Tab);
        // The window takes the attempt's end itself; the status line shows it.
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        QCOMPARE(_Server->Logins().size(), std::size_t(2));

        // "Обновить подключение" clicked from the changed password field: leaving the field and the
        // click are one attempt.
        _Form->Password->setFocus();
        _Form->Password->setText(QStringLiteral("third"));
        QTest::mouseClick(_Form->BRefreshConnect, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), _Form->BRefreshConnect);
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        QVERIFY(ConnectionAttempt::WaitForAll(DeadlineMs));
        QCOMPARE(_Server->Logins().size(), std::size_t(3));
        QCOMPARE(_Server->Logins().back().Password, QStringLiteral("third"));

        // A context menu over the changed server field, or another window taking the focus: none
        // (an attempt would wait at the other server, which holds its logins).
        _Other->HoldLogins();
        _Form->Server->setFocus();
        _Form->Server->setText(_Other->DataSource());
        const QPoint centre = _Form->Server->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, centre, _Form->Server->mapToGlobal(centre));
        QApplication::sendEvent(_Form->Server, &menu);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QVERIFY(!_Core->ConnectPending());
        QApplication::activePopupWidget()->close();
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(_Form->Server, &away);
        QVERIFY(!_Core->ConnectPending());
        QCOMPARE(Status(), Connected);
        QCOMPARE(_Other->HeldLogins(), 0);
        QVERIFY(_Other->Logins().empty());
        QVERIFY(_Connection->ConnectionString().contains(_Server->DataSource()));
    }
};

QTEST_MAIN(FormDBConnectTest)
#include "FormDBConnectTest.moc"
