// The main window while its connection attempts wait, through the real FreeTDS ODBC driver against
// the scripted TDS server: one that answers late (or not at all), one that refuses at once.
#include "tool/core/AttachOperations.h"
#include "tool/gui/AttachTab.h"
#include "tool/gui/FileEdit.h"
#include "tool/gui/QtDialogs.h"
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
#include <QMessageBox>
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

    std::unique_ptr<TdsTestServer> Server_;
    std::unique_ptr<TdsTestServer> Other_;
    std::unique_ptr<TFormDB> Form_;

    // settings.ini for the first server; the login waits at most LoginTimeout seconds.
    void WriteSettings(int LoginTimeout = 60)
    {
        Write(QStringLiteral("settings.ini"), "[db]\r\nserver=" + Server_->DataSource().toUtf8()
                                                  + "\r\nuser_name=sa\r\npassword=S3cret\r\nlogin_timeout="
                                                  + QByteArray::number(LoginTimeout) + "\r\n");
    }
    void Start() { Form_ = MakeMainWindow(); }
    void ShowActive()
    {
        Form_->show();
        QApplication::setActiveWindow(Form_.get());
        QVERIFY(QTest::qWaitForWindowActive(Form_.get()));
    }
    QString Status() const { return Form_->LDBConnect->text(); }
    QColor StatusColour() const { return Form_->LDBConnect->palette().color(QPalette::WindowText); }
    bool ConnectionControlsEnabled() const
    {
        for (QWidget* control : Form_->ConnectionControls()) {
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
        Server_ = std::make_unique<TdsTestServer>();
        Other_ = std::make_unique<TdsTestServer>();
        Connection_->SetDriverName(kestrum::testing::FreeTdsDriverPath());
    }
    void cleanup()
    {
        Form_.reset();
        // Attempts let go end on the session's thread once their server answers; the core's end
        // joins that thread.
        Server_->ReleaseLogins();
        Other_->ReleaseLogins();
        QVERIFY(Core_->Session().WaitUntilIdle(DeadlineMs));
        CleanupFixture();
        Server_.reset();
        Other_.reset();
    }

    void theWindowRespondsWhileTheServerIsSilentAndStartsUpWhenItAnswers()
    {
        WriteSettings();
        Write(QStringLiteral("dbs.xml"), "<dbs><db name='tamsel_ts'/><db name='archive'/></dbs>");
        Server_->Answer(QStringLiteral("physical_device_name"),
                        TdsReply().Rows({{QStringLiteral("physical_device_name"), TdsType::NVarChar, 260}},
                                        {{QStringLiteral("/backups/tamsel_ts.bak")}}));
        Server_->Answer(QStringLiteral("sysdatabases"),
                        TdsReply().Rows({{QStringLiteral("name"), TdsType::NVarChar, 128},
                                         {QStringLiteral("filename"), TdsType::NVarChar, 260}},
                                        {{QStringLiteral("tamsel_ts"), QStringLiteral("/data/tamsel_ts.mdf")}}));
        Server_->HoldLogins();
        Start();
        QVERIFY(Server_->WaitForHeldLogins(1));

        // The window is built and shown while the login waits.
        QCOMPARE(Status(), Connecting);
        QVERIFY(!Form_->TabAttachDB->bAttachDB->isEnabled());
        QVERIFY(!Form_->TabRestoreDB->BRestoreDB->isEnabled());
        QVERIFY(Form_->BRefreshConnect->isEnabled());
        QCOMPARE(Form_->TabAttachDB->DBName->currentText(), QStringLiteral("tamsel_ts"));
        ShowActive();
        bool fired = false;
        QTimer::singleShot(0, this, [&fired] { fired = true; });
        QTRY_VERIFY(fired);
        QTest::keyClicks(Form_->TabAttachDB->DBFileName->Edit(), QStringLiteral("/data/new.mdf"));
        QCOMPARE(Form_->TabAttachDB->DBFileName->FileName(), QStringLiteral("/data/new.mdf"));
        QCOMPARE(Server_->HeldLogins(), 1);
        QCOMPARE(Status(), Connecting);
        QCOMPARE(Form_->TabAttachDB->DBName->count(), 0);

        Server_->ReleaseLogins();
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        WaitForSession();
        QCOMPARE(StatusColour(), QColor(Qt::blue));
        QVERIFY(ConnectionControlsEnabled());
        // Then the start-up's steps in their order: the last backup, the known databases, and the
        // list of attached databases of the tab on show.
        QCOMPARE(Form_->TabRestoreDB->BackupFileName->FileName(), QStringLiteral("/backups/tamsel_ts.bak"));
        QCOMPARE(Form_->TabAttachDB->DBName->count(), 2);
        QCOMPARE(Form_->TabAttachDB->DBName->currentText(), QStringLiteral("tamsel_ts"));
        QCOMPARE(Form_->TabAttachDB->ListDB->item(0, 0)->text(), QStringLiteral("tamsel_ts"));
        const QStringList statements = Server_->Statements();
        const auto position = [&statements](const QString& Text) {
            for (qsizetype i = 0; i < statements.size(); ++i) {
                if (statements[i].contains(Text))
                    return i;
            }
            return qsizetype(-1);
        };
        QVERIFY(position(QStringLiteral("physical_device_name")) >= 0);
        QVERIFY(position(QStringLiteral("physical_device_name")) < position(QStringLiteral("sysdatabases")));
        QCOMPARE(Form_->TabAttachDB->DBFileName->FileName(), QStringLiteral("/data/new.mdf"));
        QVERIFY(Dialogs_->Messages.empty());
    }

    void aRefusedLoginShowsRedWithoutABoxAndItsReasonOneClickAway()
    {
        WriteSettings();
        // The server's words carry markup: they are shown as they stand.
        const QString refusal = QStringLiteral("Login failed for user '<b>sa</b>'.");
        Server_->RefuseLogins(refusal);
        Start();
        ShowActive();
        const QString failed = NotConnected + QStringLiteral(" с сервером «") + Server_->DataSource() + QStringLiteral("»");
        QTRY_COMPARE_WITH_TIMEOUT(Status(), failed, DeadlineMs);
        WaitForSession();
        QCOMPARE(StatusColour(), QColor(Qt::red));
        QCOMPARE(Form_->LDBConnect->textFormat(), Qt::PlainText);
        QVERIFY(ConnectionControlsEnabled());
        QCOMPARE(Form_->TabAttachDB->ListDB->rowCount(), 1);
        QVERIFY(Dialogs_->Messages.empty());

        // One click on "Подробнее…" beside the line, and the focus stays where it was.
        QLabel* details = Form_->LConnectDetails;
        QVERIFY(details->isVisible());
        QVERIFY(details->geometry().left() >= Form_->LDBConnect->geometry().right());
        Form_->UserName->setFocus();
        QTest::mouseClick(details, Qt::LeftButton, {}, details->rect().center());
        QTRY_COMPARE(Dialogs_->Messages.size(), std::size_t(1));
        QCOMPARE(QApplication::focusWidget(), Form_->UserName);
        const MessageRequest box = Dialogs_->Messages.front();
        QCOMPARE(box.Icon, MessageIcon::Error);
        const QStringList lines = box.Text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.front(), QStringLiteral("Не удалось подключиться к серверу «") + Server_->DataSource() + QStringLiteral("»."));
        QCOMPARE(box.Text.count(refusal), 1);
        QVERIFY2(lines.back().startsWith(QStringLiteral("Проверьте имя пользователя и пароль")), qPrintable(box.Text));
        QCOMPARE(Core_->State(), ConnectionState::Failed);

        // The program's box shows that text as plain text, markup and all.
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                answer.stop();
                shown = message->text();
                format = message->textFormat();
                message->accept();
            }
        });
        answer.start(10);
        QtDialogs().ShowMessage(box);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, box.Text);
    }

    void aSupersededAttemptIsNeverApplied()
    {
        WriteSettings();
        Server_->HoldLogins();
        Start();
        ShowActive();
        QVERIFY(Server_->WaitForHeldLogins(1));

        // The user names another server and leaves the field with Tab.
        Form_->Server->setFocus();
        Form_->Server->setText(Other_->DataSource());
        QTest::keyClick(Form_->Server, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Form_->UserName);
        // The newer attempt waits on the session's thread behind the older one's login.
        QCOMPARE(Status(), Connecting);

        // The first server answers late; what that attempt opened is closed, not applied.
        Server_->ReleaseLogins();
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        WaitForSession();
        QCOMPARE(Other_->Logins().size(), std::size_t(1));
        QVERIFY(Core_->Session().WaitUntilIdle(DeadlineMs));
        QCOMPARE(Server_->Logins().size(), std::size_t(1));
        QVERIFY(Server_->WaitForDisconnect());
        QTest::qWait(100);
        QCOMPARE(Status(), Connected);
        QVERIFY(Connection_->ConnectionString().contains(Other_->DataSource()));
        QVERIFY(Connection_->Connected());
        QVERIFY(Server_->Statements().filter(QStringLiteral("sysdatabases")).isEmpty());
        QVERIFY(!Other_->Statements().filter(QStringLiteral("sysdatabases")).isEmpty());
    }

    void closingDuringAnAttemptDoesNotWaitForIt()
    {
        WriteSettings(60);
        Server_->HoldLogins();
        Start();
        ShowActive();
        QVERIFY(Server_->WaitForHeldLogins(1));
        QVERIFY(Form_->close());
        // Closed while the login still waits: the window let it go instead of waiting it out, and so
        // does the session: its attempt ends while the server still holds the login.
        QVERIFY(!Core_->ConnectPending());
        QTRY_VERIFY_WITH_TIMEOUT(!Core_->Session().AttemptPending(), DeadlineMs);
        QCOMPARE(Server_->HeldLogins(), 1);
        QVERIFY(!Connection_->Connected());
    }

    void tabMakesOneAttemptAndAContextMenuNone()
    {
        WriteSettings();
        Start();
        ShowActive();
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        WaitForSession();
        QCOMPARE(Server_->Logins().size(), std::size_t(1));

        // A changed password left with Tab: one attempt.
        Form_->Password->setFocus();
        Form_->Password->setText(QStringLiteral("second"));
        QTest::keyClick(Form_->Password, Qt::Key_Tab);
        // The window takes the attempt's end itself; the status line shows it.
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        WaitForSession();
        QCOMPARE(Server_->Logins().size(), std::size_t(2));

        // "Обновить подключение" clicked from the changed password field: leaving the field and the
        // click are one attempt.
        Form_->Password->setFocus();
        Form_->Password->setText(QStringLiteral("third"));
        QTest::mouseClick(Form_->BRefreshConnect, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), Form_->BRefreshConnect);
        QTRY_COMPARE_WITH_TIMEOUT(Status(), Connected, DeadlineMs);
        WaitForSession();
        QVERIFY(Core_->Session().WaitUntilIdle(DeadlineMs));
        QCOMPARE(Server_->Logins().size(), std::size_t(3));
        QCOMPARE(Server_->Logins().back().Password, QStringLiteral("third"));

        // A context menu over the changed server field, or another window taking the focus: none
        // (an attempt would wait at the other server, which holds its logins).
        Other_->HoldLogins();
        Form_->Server->setFocus();
        Form_->Server->setText(Other_->DataSource());
        const QPoint centre = Form_->Server->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, centre, Form_->Server->mapToGlobal(centre));
        QApplication::sendEvent(Form_->Server, &menu);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QVERIFY(!Core_->ConnectPending());
        QApplication::activePopupWidget()->close();
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(Form_->Server, &away);
        QVERIFY(!Core_->ConnectPending());
        QCOMPARE(Status(), Connected);
        QCOMPARE(Other_->HeldLogins(), 0);
        QVERIFY(Other_->Logins().empty());
        QVERIFY(Connection_->ConnectionString().contains(Server_->DataSource()));
    }
};

QTEST_MAIN(FormDBConnectTest)
#include "FormDBConnectTest.moc"
