// What the user sees when a server operation fails: answers that are not XML, every transport failure the tests
// can cause, a document that cannot be read, a silent server; and the window served meanwhile.
#include "tests/app/ServerTestFixture.h"

#include <QScopeGuard>

#include <thread>

#include <unistd.h>

using namespace servertest;

// Each test arranges a failure or a delay, triggers an operation on the form and then checks the
// boxes recorded in dialogs_ and what the form holds. The obstacle must be in place before the
// operation starts, and settings are changed before Open. The failure tests also check that
// RegNumber stays empty or that no request reached the server.
class ServerFailuresTest : public ServerTestFixture {
    Q_OBJECT

public:
    using ServerTestFixture::ServerTestFixture;

private slots:
    void answersThatAreNotXmlAreShownAsTheyCame_data()
    {
        // The operation travels as an int, which QtTest can store without the enum being
        // registered as a metatype; the test casts it back.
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
        // The reply must start with its own tags, so the markup is shown as text and not
        // interpreted or replaced by a general message.
        QVERIFY(box.Text.startsWith(QStringLiteral("<html><head><title>500 Internal Server Error</title>")));
        QCOMPARE(box.Buttons, MessageButtons::Ok);
        // Sending reports a reply that is not XML as a result: no owner window and an information
        // icon. The other three operations report it as an error owned by the form.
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

    // The second line of each message: %1 the server's address as the request named it, %2 the proxy's port,
    // %3 the settings file. Empty: the message stands alone.
    void transportFailuresShowTheMessageOfTheirCode_data()
    {
        // route picks the branch of the test that builds the failure, code selects the first line
        // through RequestErrorText, and advice is the template of the second line. A new route
        // needs its own branch, because an unknown one falls into the last, which cuts the answer
        // short.
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("advice");
        const QString untrusted = QStringLiteral(
            "Сертификат сервера %1 подписан центром сертификации, которому программа не доверяет: добавьте этот центр "
            "в системное хранилище сертификатов или укажите его файл в переменной окружения SSL_CERT_FILE (папку — в "
            "SSL_CERT_DIR).");
        QTest::newRow("long name") << QStringLiteral("long name") << -1
                                   << QStringLiteral("Сервер: %1:443. Проверьте параметр Server в файле %3 и "
                                                     "подключение к сети.");
        QTest::newRow("nobody listening") << QStringLiteral("closed") << -3
                                          << QStringLiteral("Сервер: %1:443. Проверьте параметр Server в файле %3 и "
                                                            "подключение к сети.");
        QTest::newRow("nobody listening at the proxy")
            << QStringLiteral("proxy closed") << -3
            << QStringLiteral("Сервер: %1:443 (через прокси 127.0.0.1:%2). Проверьте параметр Server и раздел Proxy "
                              "в файле %3 и подключение к сети.");
        QTest::newRow("proxy resets") << QStringLiteral("proxy reset") << -4
                                      << QStringLiteral("Сервер: %1:443 (через прокси 127.0.0.1:%2). Проверьте раздел "
                                                        "Proxy в файле %3 и работу прокси-сервера.");
        QTest::newRow("proxy refuses") << QStringLiteral("proxy 407") << -5 << QString();
        QTest::newRow("proxy says nothing") << QStringLiteral("proxy silent") << -6 << QString();
        // The six rows from here to the broken handshake share code -9 and so the same first line;
        // only the advice tells the causes apart. A self-signed certificate and one from another
        // authority get the same advice, since both lack a trusted issuer.
        QTest::newRow("self-signed certificate") << QStringLiteral("self-signed") << -9 << untrusted;
        QTest::newRow("another authority") << QStringLiteral("foreign authority") << -9 << untrusted;
        QTest::newRow("certificate for another address")
            << QStringLiteral("wrong address") << -9
            << QStringLiteral("Сертификат сервера выдан не на «%1»: укажите в параметре Server в файле %3 имя или "
                              "адрес, на который выдан сертификат.");
        QTest::newRow("expired certificate")
            << QStringLiteral("expired") << -9
            << QStringLiteral("Срок действия сертификата сервера %1 истёк: проверьте дату и время на компьютере; если "
                              "они верны, сообщите администратору сервера.");
        QTest::newRow("certificate not yet valid")
            << QStringLiteral("not yet valid") << -9
            << QStringLiteral("Сертификат сервера %1 ещё не действует: проверьте дату и время на компьютере; если "
                              "они верны, сообщите администратору сервера.");
        QTest::newRow("handshake broken off")
            << QStringLiteral("hangs up") << -9
            << QStringLiteral("Сервер: %1:443. Защищённое соединение не установлено: проверьте параметр Server в файле "
                              "%3; если он верен, сообщите администратору сервера.");
        QTest::newRow("answer cut off") << QStringLiteral("cut") << -11 << QString();
    }

    void transportFailuresShowTheMessageOfTheirCode()
    {
        QFETCH(QString, route);
        QFETCH(int, code);
        QFETCH(QString, advice);
        PRG_Config.SourcePath = dir_.filePath(QStringLiteral("quorvel.ini"));
        // host is what the message is expected to name in place of %1. Every branch that changes
        // Server must update it too.
        QString host = PRG_Config.Server;
        std::unique_ptr<testing::ScriptedProxy> proxy;
        std::unique_ptr<CustomsServer> other;
        // The order of these declarations matters. On leaving the test the guard is destroyed
        // first and joins the thread, and only then do the thread object and the listener it uses
        // go away.
        testing::Listener silent;
        std::thread peer;
        // Needed for early exits as well: a failed check returns from the test, and destroying a
        // std::thread that is still joinable ends the whole process.
        const auto joinPeer = qScopeGuard([&peer] {
            if (peer.joinable())
                peer.join();
        });
        // A server of its own, with the certificate the row is about.
        const auto startOther = [&](const char* seed, const std::function<testing::Identity(const std::string&)>& make) {
            // StartServer fills in the address, which then goes both into the settings, so that
            // the request reaches this server, and into host, so that the expected text names it.
            // The result is false if no server started.
            std::string address;
            other = StartServer(seed, address, make);
            PRG_Config.Server = host = QString::fromStdString(address);
            return other != nullptr;
        };
        if (route == QStringLiteral("long name")) {
            // 256 characters are more than a DNS name may have, so the request fails on the name
            // itself. The message shortens it to its first 100 characters and an ellipsis, which
            // is why host differs from Server here.
            PRG_Config.Server = QString(256, QLatin1Char('a'));
            host = QString(100, QLatin1Char('a')) + QStringLiteral("…");
        } else if (route == QStringLiteral("closed")) {
            std::string free;
            // The probe shows that port 443 can be listened on at this address and closes when the
            // callback returns. What remains is an address with nobody listening.
            testing::OnOwn443("closed", [&](const std::string& a) {
                testing::Listener probe;
                free = a;
                return probe.Listen(a, 443);
            });
            PRG_Config.Server = host = QString::fromStdString(free);
        } else if (route == QStringLiteral("proxy closed")) {
            testing::Listener probe;
            // Port 0 lets the system choose a free port, which Port() then reports.
            QCOMPARE(probe.Listen("127.0.0.1", 0), 0);
            PRG_Config.UseProxy = true;
            PRG_Config.ProxyServer = "127.0.0.1";
            PRG_Config.ProxyPort = probe.Port();  // closed when the probe goes, before the request
        } else if (route.startsWith(QStringLiteral("proxy"))) {
            using Ending = testing::ScriptedProxy::Ending;
            // Three routes arrive here, because "proxy closed" was taken by the branch above; that
            // exact comparison must stay ahead of the prefix test. The last case covers the proxy
            // that closes without a reply.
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
            // The certificate is made for the server's own address, so its issuer is the only
            // thing left to object to.
            QVERIFY(startOther("self-signed", [](const std::string& a) { return testing::TestPki::SelfSigned({{a}, {}}); }));
        } else if (route == QStringLiteral("foreign authority")) {
            // Again the address is right, but the signer is an authority created just for this row
            // instead of the fixture's pki_.
            const testing::TestPki foreign("Another office's authority");
            QVERIFY(startOther("foreign", [&foreign](const std::string& a) { return foreign.Issue({{a}, {}}); }));
        } else if (route == QStringLiteral("wrong address")) {
            QVERIFY(startOther("wrong address", [this](const std::string&) {
                return pki_.Issue({{"127.0.43.254"}, {"wrong.invalid"}});
            }));
        } else if (route == QStringLiteral("expired")) {
            // Both validity bounds, -30 and -1, lie in the past, so the period is over. The next
            // row uses 1 and 30, a period that has not begun.
            QVERIFY(startOther("expired", [this](const std::string& a) { return pki_.Issue({{a}, {}, -30, -1}); }));
        } else if (route == QStringLiteral("not yet valid")) {
            QVERIFY(startOther("not yet valid", [this](const std::string& a) { return pki_.Issue({{a}, {}, 1, 30}); }));
        } else if (route == QStringLiteral("hangs up")) {
            // No verdict on a certificate: the peer closes before it shows one.
            QCOMPARE(testing::ListenOnOwn443(silent, "hangs up"), 0);
            PRG_Config.Server = host = QString::fromStdString(silent.Address());
            // Accepting blocks, and the test's own thread is busy with the request, so the peer
            // needs a thread. The limit passed to Accept lets the join finish even if no
            // connection arrives.
            peer = std::thread([&silent] {
                const testing::Socket hangsUp = silent.Accept(10000);  // closed at once
            });
        } else {
            // The remaining route keeps the fixture's server and valid settings; the connection
            // succeeds and the answer breaks off partway.
            server_->SetFault(Operation::Send, Fault::CutMidResponse);
        }

        Open(Sample("declaration_im40.xml"));
        Click(form->SendButton);

        // A proxy's refusal is shown first, as the session reports it with the request's outcome.
        QVERIFY(!dialogs_.Messages.empty());
        // Codes -5 and -6 give two boxes: first the proxy's reply, exactly as received with its
        // header lines, then the message of the code. Other codes give one box, so back() below
        // finds the code's message in both cases.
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
        // The code's message as it always was, then what the user needs to put it right.
        const QString first = RequestErrorText(code);
        QVERIFY(!first.isEmpty());
        // The markers are replaced by name because a template may skip one. With arg(), each value
        // goes to the lowest marker left, so in a text holding only %1 and %3 the proxy's port
        // would land where the settings file belongs.
        if (advice.isEmpty())
            QCOMPARE(box.Text, first);
        else
            QCOMPARE(box.Text, first + QLatin1Char('\n')
                                   + QString(advice)
                                         .replace(QStringLiteral("%1"), host)
                                         .replace(QStringLiteral("%2"), QString::number(PRG_Config.ProxyPort))
                                         .replace(QStringLiteral("%3"), PRG_Config.SourcePath));
        QCOMPARE(box.Caption, QStringLiteral("Ошибка"));
        QCOMPARE(box.Icon, MessageIcon::Warning);
        QCOMPARE(box.Buttons, MessageButtons::Ok);
        QCOMPARE(box.Owner, nullptr);
        // A failed request leaves no trace in the form: no registration number, no status bar
        // message, nothing in shown.
        QVERIFY(form->RegNumber.isEmpty());
        QVERIFY(form->StatusBar1->currentMessage().isEmpty());
        QVERIFY(shown.empty());
    }

    void aDocumentThatCannotBeReadSendsNothing()
    {
        // Works on a copy, because the file is deleted below and the sample is needed by other
        // tests.
        const QString path = dir_.filePath(QStringLiteral("gone.xml"));
        QVERIFY(QFile::copy(Sample("declaration_im40.xml"), path));
        Open(path);
        // Removed after Open succeeded, so the failure arises when sending reads the document
        // again.
        QVERIFY(QFile::remove(path));
        // Shown as the standard error box, captioned with the application's title.
        Click(form->SendButton);
        QCOMPARE(dialogs_.Messages.size(), std::size_t(1));
        const MessageRequest& box = dialogs_.Messages.front();
        QCOMPARE(box.Text, QStringLiteral("Не удалось прочитать файл документа \"%1\".").arg(path));
        QCOMPARE(box.Icon, MessageIcon::Error);
        QCOMPARE(box.Caption, QCoreApplication::applicationName());
        // The read fails before the server is contacted, so no request was recorded there.
        QVERIFY(NewRequests().empty());
        QVERIFY(shown.empty());
    }

    void aSilentServerEndsTheRequestAfterTheIdleLimit()
    {
        // The client gives up after one second of silence, while the server holds its answer for
        // 2.5 seconds, so the limit is reached first.
        PRG_Config.IdleLimitSeconds = 1;
        server_->SetFault(Operation::Send, Fault::Slow);
        server_->SetSlowDelay(std::chrono::milliseconds(2500));
        Open(Sample("declaration_im40.xml"));
        // The window is served while the request waits: a timer due in the middle of the wait fires in time.
        bool firedDuringWait = false;
        // Due at 400 ms, well inside the one-second wait. If the wait blocked the event loop, the
        // timer would fire only after the error box had been recorded, Messages would no longer be
        // empty and the flag would stay false.
        QTimer::singleShot(400, this, [&] { firedDuringWait = dialogs_.Messages.empty(); });
        QElapsedTimer clock;
        clock.start();
        Click(form->SendButton);
        // Less than 2400 ms means the request ended by its own limit, not by the answer due at
        // 2500 ms.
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
        // The delay only keeps the request open long enough to observe; this request is meant to
        // succeed.
        server_->SetFault(Operation::Send, Fault::Slow);
        server_->SetSlowDelay(std::chrono::milliseconds(300));
        Open(Sample("declaration_im40.xml"));
        bool servedDuringRequest = false;
        // A zero timer fires as soon as an event loop runs. The flag becomes true only if that
        // happens inside Click and before the answer has filled RegNumber.
        QTimer::singleShot(0, this, [&] { servedDuringRequest = form->RegNumber.isEmpty() && shown.empty(); });
        Click(form->SendButton);
        QVERIFY(servedDuringRequest);
        // The number has arrived by the time Click returns, so serving the window did not cut the
        // request short.
        QVERIFY(!form->RegNumber.isEmpty());
    }
};

// The recorder belongs to the caller and must outlive the run. The result is that of qExec: zero
// when all tests passed.
int RunServerFailuresTest(RecordingDialogs& dialogs, int argc, char* argv[])
{
    ServerFailuresTest test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "ServerFailuresTest.moc"
