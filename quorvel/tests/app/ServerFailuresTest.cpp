// What the user sees when a server operation fails: answers that are not XML, every transport failure the tests
// can cause, a document that cannot be read, a silent server; and the window served meanwhile.
#include "tests/app/ServerTestFixture.h"

using namespace servertest;

class ServerFailuresTest : public ServerTestFixture {
    Q_OBJECT

public:
    using ServerTestFixture::ServerTestFixture;

private slots:
    void answersThatAreNotXmlAreShownAsTheyCame_data()
    {
        QTest::addColumn<int>("operation");
        QTest::newRow("send") << int(Operation::Send);
        QTest::newRow("check") << int(Operation::Check);
        QTest::newRow("store") << int(Operation::Store);
        QTest::newRow("status") << int(Operation::Status);
    }

    void answersThatAreNotXmlAreShownAsTheyCame()
    {
        QFETCH(int, operation);
        const auto op = static_cast<Operation>(operation);
        server_->SetFault(op, Fault::NotXml);
        Open(Sample(op == Operation::Store ? "tir_carnet.xml" : "transit_declaration_tt.xml"));
        if (op == Operation::Send)
            form->SendDocument();
        else if (op == Operation::Check)
            form->BitBtn4Click();
        else if (op == Operation::Store)
            form->SendButtonClick();
        else
            form->RequestStatus(QStringLiteral("1"));
        Settle();
        QCOMPARE(dialogs_.Messages.size(), std::size_t(1));
        const MessageRequest& box = dialogs_.Messages.front();
        QVERIFY(box.Text.startsWith(QStringLiteral("<html><head><title>500 Internal Server Error</title>")));
        QCOMPARE(box.Buttons, MessageButtons::Ok);
        if (op == Operation::Send) {
            QCOMPARE(box.Owner, nullptr);
            QCOMPARE(box.Caption, QStringLiteral("Результат запроса"));
            QCOMPARE(box.Icon, MessageIcon::Information);
        } else {
            QCOMPARE(box.Owner, form.get());
            QCOMPARE(box.Caption, QStringLiteral("Ответ сервера"));
            QCOMPARE(box.Icon, MessageIcon::Error);
        }
        QVERIFY(shown.empty());
        QVERIFY(form->RegNumber.isEmpty());
    }

    void transportFailuresShowTheMessageOfTheirCode_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("code");
        QTest::newRow("name that cannot be resolved") << QStringLiteral("long name") << -1;
        QTest::newRow("nobody listening") << QStringLiteral("closed") << -3;
        QTest::newRow("proxy resets") << QStringLiteral("proxy reset") << -4;
        QTest::newRow("proxy refuses") << QStringLiteral("proxy 407") << -5;
        QTest::newRow("proxy says nothing") << QStringLiteral("proxy silent") << -6;
        QTest::newRow("untrusted certificate") << QStringLiteral("self-signed") << -9;
        QTest::newRow("answer cut off") << QStringLiteral("cut") << -11;
    }

    void transportFailuresShowTheMessageOfTheirCode()
    {
        QFETCH(QString, route);
        QFETCH(int, code);
        std::unique_ptr<testing::ScriptedProxy> proxy;
        std::unique_ptr<CustomsServer> untrusted;
        if (route == QStringLiteral("long name")) {
            PRG_Config.Server = QString(256, QLatin1Char('a'));
        } else if (route == QStringLiteral("closed")) {
            std::string free;
            testing::OnOwn443("closed", [&](const std::string& a) {
                testing::Listener probe;
                free = a;
                return probe.Listen(a, 443);
            });
            PRG_Config.Server = QString::fromStdString(free);
        } else if (route.startsWith(QStringLiteral("proxy"))) {
            using Ending = testing::ScriptedProxy::Ending;
            if (route == QStringLiteral("proxy reset"))
                proxy = std::make_unique<testing::ScriptedProxy>(Ending::Reset);
            else if (route == QStringLiteral("proxy 407"))
                proxy = std::make_unique<testing::ScriptedProxy>(
                    Ending::ReplyAndClose, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
            else
                proxy = std::make_unique<testing::ScriptedProxy>(Ending::CloseSilently);
            PRG_Config.UseProxy = true;
            PRG_Config.ProxyServer = "127.0.0.1";
            PRG_Config.ProxyPort = proxy->Port();
        } else if (route == QStringLiteral("self-signed")) {
            std::string address;
            untrusted = StartServer("self-signed", false, address);
            QVERIFY(untrusted);
            PRG_Config.Server = QString::fromStdString(address);
        } else {
            server_->SetFault(Operation::Send, Fault::CutMidResponse);
        }

        Open(Sample("declaration_im40.xml"));
        Click(form->SendButton);

        // A proxy's refusal is shown first, as the session reports it with the request's outcome.
        QVERIFY(!dialogs_.Messages.empty());
        if (code == -5 || code == -6) {
            QCOMPARE(dialogs_.Messages.size(), std::size_t{2});
            const MessageRequest& reply = dialogs_.Messages.front();
            QCOMPARE(reply.Caption, QStringLiteral("Ошибка прокси сервера"));
            QCOMPARE(reply.Icon, MessageIcon::None);
            QCOMPARE(reply.Owner, nullptr);
            QCOMPARE(reply.Text, code == -5 ? QStringLiteral("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                                             "Content-Length: 0\r\n\r\n")
                                            : QString());
        } else {
            QCOMPARE(dialogs_.Messages.size(), std::size_t{1});
        }
        const MessageRequest& box = dialogs_.Messages.back();
        QCOMPARE(box.Text, RequestErrorText(code));
        QVERIFY(!box.Text.isEmpty());
        QCOMPARE(box.Caption, QStringLiteral("Ошибка"));
        QCOMPARE(box.Icon, MessageIcon::Warning);
        QCOMPARE(box.Buttons, MessageButtons::Ok);
        QCOMPARE(box.Owner, nullptr);
        QVERIFY(form->RegNumber.isEmpty());
        QVERIFY(form->StatusBar1->currentMessage().isEmpty());
        QVERIFY(shown.empty());
    }

    void aDocumentThatCannotBeReadSendsNothing()
    {
        const QString path = dir_.filePath(QStringLiteral("gone.xml"));
        QVERIFY(QFile::copy(Sample("declaration_im40.xml"), path));
        Open(path);
        QVERIFY(QFile::remove(path));
        // Shown as the standard error box, captioned with the application's title.
        Click(form->SendButton);
        QCOMPARE(dialogs_.Messages.size(), std::size_t(1));
        const MessageRequest& box = dialogs_.Messages.front();
        QCOMPARE(box.Text, QStringLiteral("Не удалось прочитать файл документа \"%1\".").arg(path));
        QCOMPARE(box.Icon, MessageIcon::Error);
        QCOMPARE(box.Caption, QCoreApplication::applicationName());
        QVERIFY(NewRequests().empty());
        QVERIFY(shown.empty());
    }

    void aSilentServerEndsTheRequestAfterTheIdleLimit()
    {
        PRG_Config.IdleLimitSeconds = 1;
        server_->SetFault(Operation::Send, Fault::Slow);
        server_->SetSlowDelay(std::chrono::milliseconds(2500));
        Open(Sample("declaration_im40.xml"));
        // The window is served while the request waits: a timer due in the middle of the wait fires in time.
        bool firedDuringWait = false;
        QTimer::singleShot(400, this, [&] { firedDuringWait = dialogs_.Messages.empty(); });
        QElapsedTimer clock;
        clock.start();
        Click(form->SendButton);
        QVERIFY(clock.elapsed() < 2400);
        QVERIFY(firedDuringWait);
        QCOMPARE(dialogs_.Messages.size(), std::size_t(1));
        const MessageRequest& box = dialogs_.Messages.front();
        QCOMPARE(box.Text, QStringLiteral("Ошибка получения данных с сервера"));
        QCOMPARE(box.Caption, QStringLiteral("Ошибка"));
        QVERIFY(form->RegNumber.isEmpty());
    }

    void theWindowIsServedWhileARequestRuns()
    {
        server_->SetFault(Operation::Send, Fault::Slow);
        server_->SetSlowDelay(std::chrono::milliseconds(300));
        Open(Sample("declaration_im40.xml"));
        bool servedDuringRequest = false;
        QTimer::singleShot(0, this, [&] { servedDuringRequest = form->RegNumber.isEmpty() && shown.empty(); });
        Click(form->SendButton);
        QVERIFY(servedDuringRequest);
        QVERIFY(!form->RegNumber.isEmpty());
    }
};

int RunServerFailuresTest(RecordingDialogs& dialogs, int argc, char* argv[])
{
    ServerFailuresTest test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "ServerFailuresTest.moc"
