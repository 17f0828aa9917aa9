// The main window against the customs-data test server, through the real transport: TLS with a certificate
// authority made here, the server on port 443 of a loopback address of the test's own.
#include "CustomsServer.h"
#include "Loopback.h"
#include "ScriptedProxy.h"
#include "TestPki.h"

#include "Config.h"
#include "HttpsRequest.h"
#include "MainForm.h"
#include "PreviewFrm.h"
#include "QtTranslations.h"
#include "RecordingDialogs.h"
#include "TApplication.h"
#include "Unit4.h"
#include "WindowRequestHooks.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <memory>

using namespace quorvel;
using customs_test::Answer;
using customs_test::CustomsServer;
using customs_test::Fault;
using customs_test::Operation;

namespace {

QString Sample(const char* name)
{
    return QStringLiteral(QUORVEL_SAMPLES_DIR "/") + QString::fromUtf8(name);
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read a sample");
    return file.readAll();
}

// What the status window held each time it was shown; it is closed right after.
struct StatusWindowShown {
    QString number;
    bool numberEnabled = false;
    bool requestButtonVisible = false;
    QString text;
    QString printedNumber;
};

const QRegularExpression kRegistrationNumber(QStringLiteral("^10005000/\\d{6}/\\d{7}$"));

}  // namespace

class ServerOperationsTest : public QObject {
    Q_OBJECT

public:
    explicit ServerOperationsTest(RecordingDialogs& dialogs) : dialogs_(dialogs) {}

private:
    RecordingDialogs& dialogs_;
    QTemporaryDir dir_;
    testing::TestPki pki_;
    std::unique_ptr<CustomsServer> server_;
    std::string address_;
    std::size_t requestsBefore_ = 0;
    int lastListenError_ = 0;

    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm4> form4;
    std::unique_ptr<TPreviewForm> preview;
    std::vector<StatusWindowShown> shown;
    QTimer* watcher = nullptr;

    std::string TempFile(const char* name) const { return dir_.filePath(QString::fromUtf8(name)).toStdString(); }

    // A server on its own loopback address with a certificate made for that address (or signed by nobody).
    std::unique_ptr<CustomsServer> StartServer(const char* seed, bool trusted, std::string& address)
    {
        auto server = std::make_unique<CustomsServer>();
        const int error = testing::OnOwn443(seed, [&](const std::string& a) {
            address = a;
            return server->Listen(a, 443);
        });
        lastListenError_ = error;
        if (error != 0)
            return nullptr;
        const testing::CertRequest request{{address}, {}};
        const testing::Identity identity = trusted ? pki_.Issue(request) : testing::TestPki::SelfSigned(request);
        const std::string cert = TempFile(seed) + ".pem", key = TempFile(seed) + ".key";
        testing::TestPki::WriteIdentityFiles(identity, cert, key);
        server->UseCertificate(cert, key);
        server->Start();
        return server;
    }

    std::vector<customs_test::ReceivedRequest> NewRequests() const
    {
        auto all = server_->Requests();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(requestsBefore_));
        return all;
    }

    void Open(const QString& path) { form->OpenDialog1SelectionChange(path); }

    const MessageRequest& OnlyMessage() const
    {
        if (dialogs_.Messages.size() != 1)
            qFatal("expected exactly one message box, got %d", static_cast<int>(dialogs_.Messages.size()));
        return dialogs_.Messages.front();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const std::string caFile = TempFile("ca.pem");
        pki_.WriteCaFile(caFile);
        QDir(dir_.path()).mkdir(QStringLiteral("empty"));
        ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
        ::setenv("SSL_CERT_DIR", TempFile("empty").c_str(), 1);
        server_ = StartServer("ServerOperationsTest", true, address_);
        if (!server_ && (lastListenError_ == EACCES || lastListenError_ == EPERM))
            QSKIP("binding port 443 needs root (or CAP_NET_BIND_SERVICE); the server's port is fixed");
        QVERIFY2(server_ != nullptr, "the test server cannot listen on a loopback address");
    }

    void init()
    {
        dialogs_.Messages.clear();
        server_->ClearFaults();
        server_->SetSlowDelay(std::chrono::milliseconds(3000));
        requestsBefore_ = server_->Requests().size();
        PRG_Config = TPrgConfig{};
        PRG_Config.Server = QString::fromStdString(address_);

        form = std::make_unique<TForm1>(dialogs_, QStringList{});
        form4 = std::make_unique<TForm4>();
        preview = std::make_unique<TPreviewForm>();
        form->SetAuxiliaryWindows(form4.get(), preview.get());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        shown.clear();
        // Every time the modal status window appears, note what it shows and close it.
        watcher = new QTimer(form4.get());
        watcher->setInterval(5);
        connect(watcher, &QTimer::timeout, this, [this] {
            if (!form4->isVisible())
                return;
            shown.push_back({form4->Edit1->text(), form4->Edit1->isEnabled(), !form4->BitBtn1->isHidden(),
                             form4->RichEdit1->toPlainText(), preview->PageRegNumber});
            form4->done(QDialog::Rejected);
        });
        watcher->start();
    }

    void cleanup()
    {
        form.reset();
        form4.reset();
        preview.reset();
        PRG_Config = TPrgConfig{};
    }

    void theApplicationInstallsItsRequestHooks()
    {
        QVERIFY(dynamic_cast<WindowRequestHooks*>(&CurrentRequestHooks()) != nullptr);
    }

    void qtsOwnTextsSpeakRussian()
    {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel
                               | QMessageBox::Open);
        const auto text = [&box](QMessageBox::StandardButton b) { return box.button(b)->text().remove(QLatin1Char('&')); };
        QCOMPARE(text(QMessageBox::Yes), QStringLiteral("Да"));
        QCOMPARE(text(QMessageBox::No), QStringLiteral("Нет"));
        QCOMPARE(text(QMessageBox::Cancel), QStringLiteral("Отмена"));
        QCOMPARE(text(QMessageBox::Open), QStringLiteral("Открыть"));

        // Without the translation files the program goes on in Qt's English, saying nothing.
        QTemporaryDir empty;
        QVERIFY(LoadQtTranslations(*qApp, {empty.path()}) == nullptr);
        QVERIFY(dialogs_.Messages.empty());
    }

    void sendingADeclarationShowsItsNumberAndStatus()
    {
        const QString path = Sample("declaration_im40.xml");
        Open(path);
        QCOMPARE(QString::fromStdString(form->DocKind), QStringLiteral("ДТ"));
        QTest::mouseClick(form->SendButton, Qt::LeftButton);

        QVERIFY(dialogs_.Messages.empty());
        const QString number = form->RegNumber;
        QVERIFY2(kRegistrationNumber.match(number).hasMatch(), qPrintable(number));
        QCOMPARE(form->StatusBar1->currentMessage(), QStringLiteral("Получен номер ") + number);
        QVERIFY(form->Info->toPlainText().contains(number));

        const auto requests = NewRequests();
        QCOMPARE(requests.size(), std::size_t{2});
        QCOMPARE(requests[0].path, std::string("/quorvel/"));
        QCOMPARE(requests[0].contentType, std::string("application/x-www-form-urlencoded"));
        QCOMPARE(QByteArray::fromStdString(requests[0].body), FileBytes(path));
        QCOMPARE(requests[1].path, std::string("/quorvel/status.php"));
        QCOMPARE(QString::fromStdString(requests[1].body), number);
        QCOMPARE(QByteArray::fromStdString(*server_->Document(number.toStdString())), FileBytes(path));

        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].number, number);
        QVERIFY(shown[0].numberEnabled);
        QVERIFY(shown[0].requestButtonVisible);
        QCOMPARE(shown[0].printedNumber, number);
        const QStringList lines = shown[0].text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Зарегистрирован"));
        QVERIFY(lines[1].startsWith(QDate::currentDate().toString(Qt::ISODate)));
        QCOMPARE(lines[2], QStringLiteral("Документ зарегистрирован под номером ") + number);
    }

    void everyKindIsSentOrStored_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("numberFixed");
        QTest::newRow("ДТ") << QStringLiteral("declaration_im40.xml") << false << false;
        QTest::newRow("ТД") << QStringLiteral("transit_declaration_tt.xml") << true << true;
        QTest::newRow("ДТС") << QStringLiteral("customs_value_declaration.xml") << false << false;
        QTest::newRow("КДТ") << QStringLiteral("declaration_correction.xml") << false << false;
        QTest::newRow("КТС") << QStringLiteral("customs_value_correction.xml") << false << false;
        QTest::newRow("МДП") << QStringLiteral("tir_carnet.xml") << true << true;
        QTest::newRow("PIAVTO") << QStringLiteral("preliminary_arrival_road.xml") << true << false;
    }

    void everyKindIsSentOrStored()
    {
        QFETCH(QString, sample);
        QFETCH(bool, stored);
        QFETCH(bool, numberFixed);
        const QString path = Sample(sample.toUtf8().constData());
        Open(path);
        QTest::mouseClick(form->SendButton, Qt::LeftButton);

        QVERIFY(dialogs_.Messages.empty());
        const QString number = form->RegNumber;
        const auto requests = NewRequests();
        QVERIFY(!requests.empty());
        QCOMPARE(QByteArray::fromStdString(requests[0].body), FileBytes(path));
        QCOMPARE(QByteArray::fromStdString(*server_->Document(number.toStdString())), FileBytes(path));
        if (stored) {
            QCOMPARE(requests.size(), std::size_t{1});
            QCOMPARE(requests[0].path, std::string("/quorvel/storetocou.php"));
            QVERIFY(QRegularExpression(QStringLiteral("^\\d+$")).match(number).hasMatch());
            QCOMPARE(form->StatusBar1->currentMessage(), QStringLiteral("Получен номер: ") + number);
        } else {
            QCOMPARE(requests.size(), std::size_t{2});
            QCOMPARE(requests[0].path, std::string("/quorvel/"));
            QVERIFY(kRegistrationNumber.match(number).hasMatch());
            QCOMPARE(form->StatusBar1->currentMessage(), QStringLiteral("Получен номер ") + number);
        }
        QVERIFY(form->Info->toPlainText().contains(number));
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].number, number);
        QCOMPARE(shown[0].numberEnabled, !numberFixed);
        QCOMPARE(shown[0].requestButtonVisible, !numberFixed);
        QCOMPARE(shown[0].printedNumber, number);
    }

    void theBodyEndsAtTheFirstZeroByte()
    {
        QByteArray bytes = FileBytes(Sample("declaration_im40.xml"));
        const QString path = dir_.filePath(QStringLiteral("with_zero.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes + QByteArray("\0<!-- after the zero -->", 24));
        file.close();
        Open(path);
        QTest::mouseClick(form->SendButton, Qt::LeftButton);
        QCOMPARE(QByteArray::fromStdString(NewRequests().at(0).body), bytes);
    }

    void checkReportsTheServersFindings_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no errors") << int(Fault::None) << QStringLiteral("Ошибок не обнаружено.");
        QTest::newRow("GeneralError with errors")
            << int(Fault::GeneralError)
            << QStringLiteral("Ошибка обработки документа.[Ошибка] Не заполнен код таможенного органа\n"
                              "[Предупреждение] Вес нетто товара 2 больше веса брутто\n");
        QTest::newRow("HTTP 500 with a SOAP fault") << int(Fault::SoapFault500) << QStringLiteral("Ошибок не обнаружено.");
    }

    void checkReportsTheServersFindings()
    {
        QFETCH(int, fault);
        QFETCH(QString, expected);
        server_->SetFault(Operation::Check, static_cast<Fault>(fault));
        Open(Sample("transit_declaration_tt.xml"));
        QVERIFY(form->BitBtn4->isEnabled());
        form4->Edit1->setText(QStringLiteral("typed before"));
        QTest::mouseClick(form->BitBtn4, Qt::LeftButton);

        QVERIFY(dialogs_.Messages.empty());
        QCOMPARE(NewRequests().size(), std::size_t{1});
        QCOMPARE(NewRequests()[0].path, std::string("/quorvel/FlcCheck.php"));
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].text, expected);
        QCOMPARE(shown[0].number, QString());
        QVERIFY(form->StatusBar1->currentMessage().isEmpty());
    }

    void checkOfAnUnreadableDocumentIsAServerError()
    {
        const QString path = dir_.filePath(QStringLiteral("broken.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<ESADout_CU><unclosed></ESADout_CU>");
        file.close();
        form->DocumentFile = path;
        form->BitBtn4Click();
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY(shown[0].text.startsWith(QStringLiteral("Ошибка обработки документа.[Критическая] Документ не является")));
    }

    void statusFromTheMainWindowAndFromTheStatusWindow()
    {
        Open(Sample("customs_value_declaration.xml"));
        QTest::mouseClick(form->SendButton, Qt::LeftButton);
        const QString number = form->RegNumber;
        QCOMPARE(shown.size(), std::size_t{1});

        // The status button shows the last answer again, with the number the main window knows.
        QTest::mouseClick(form->StatusButton, Qt::LeftButton);
        QCOMPARE(shown.size(), std::size_t{2});
        QCOMPARE(shown[1].number, number);
        QCOMPARE(shown[1].text, shown[0].text);
        QCOMPARE(NewRequests().size(), std::size_t{2});

        // "Запрос" in the status window asks about the number typed there; RegNumber stays.
        form4->RichEdit1->clear();
        form4->OnRequestStatus(QStringLiteral("№ 77/неизвестный"));
        QCOMPARE(NewRequests().size(), std::size_t{3});
        QCOMPARE(QByteArray::fromStdString(NewRequests()[2].body), QStringLiteral("№ 77/неизвестный").toUtf8());
        QCOMPARE(form4->RichEdit1->toPlainText(),
                 QStringLiteral("Документ не найден\nДокумент с номером \"№ 77/неизвестный\" на сервере не "
                                "зарегистрирован\n"));
        QCOMPARE(form->RegNumber, number);

        form4->OnRequestStatus(number);
        QVERIFY(form4->RichEdit1->toPlainText().startsWith(QStringLiteral("Зарегистрирован\n")));
        QVERIFY(dialogs_.Messages.empty());
    }

    void statusWindowWithoutADocument()
    {
        QTest::mouseClick(form->StatusButton, Qt::LeftButton);
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].number, QString());
        QVERIFY(shown[0].numberEnabled);
        QVERIFY(shown[0].requestButtonVisible);
        QVERIFY(NewRequests().empty());
    }

    void responsesOfUnusualShape_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("regNumber");
        QTest::addColumn<int>("windowsShown");
        QTest::addColumn<QString>("statusText");
        const QString envelope = QStringLiteral(
            "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">%1"
            "</soap:Envelope>");
        QTest::newRow("two Body elements, two numbers")
            << int(Operation::Send)
            << envelope.arg(QStringLiteral("<soap:Body><saveDeclarationResponse><rid>A-1</rid></saveDeclarationResponse>"
                                           "</soap:Body><soap:Body><saveDeclarationResponse><rid>B-2</rid>"
                                           "</saveDeclarationResponse></soap:Body>"))
            << QStringLiteral("B-2") << 2 << QStringLiteral("Документ не найден\n");
        QTest::newRow("empty rid")
            << int(Operation::Send)
            << envelope.arg(QStringLiteral("<soap:Body><saveDeclarationResponse><rid/></saveDeclarationResponse>"
                                           "</soap:Body>"))
            << QString() << 0 << QString();
        QTest::newRow("store answer without RecID")
            << int(Operation::Store) << QStringLiteral("<StoreResult><Other>5</Other></StoreResult>") << QString() << 0
            << QString();
    }

    void responsesOfUnusualShape()
    {
        QFETCH(int, operation);
        QFETCH(QString, answer);
        QFETCH(QString, regNumber);
        QFETCH(int, windowsShown);
        QFETCH(QString, statusText);
        server_->SetAnswer(static_cast<Operation>(operation), {200, "text/xml", answer.toStdString()});
        Open(Sample(operation == int(Operation::Store) ? "tir_carnet.xml" : "declaration_im40.xml"));
        QTest::mouseClick(form->SendButton, Qt::LeftButton);
        QVERIFY(dialogs_.Messages.empty());
        QCOMPARE(form->RegNumber, regNumber);
        QCOMPARE(shown.size(), std::size_t(windowsShown));
        if (windowsShown > 0) {
            QCOMPARE(shown.back().number, regNumber);
            QVERIFY(shown.back().text.startsWith(statusText));
            QCOMPARE(shown.front().number, QStringLiteral("A-1"));
        } else {
            QVERIFY(form->StatusBar1->currentMessage().isEmpty());
        }
    }

    void statusAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no statusDate")
            << QStringLiteral("<e:Envelope xmlns:e=\"urn:e\"><e:Body><getStatusResponse><status>Выпуск разрешен</status>"
                              "<statusMessage>Товары выпущены</statusMessage></getStatusResponse></e:Body></e:Envelope>")
            << QStringLiteral("Выпуск разрешен\nТовары выпущены\n");
        QTest::newRow("SOAP fault")
            << QStringLiteral("<e:Envelope xmlns:e=\"urn:e\"><e:Body><e:Fault><faultstring>нет</faultstring></e:Fault>"
                              "</e:Body></e:Envelope>")
            << QString();
    }

    void statusAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        server_->SetAnswer(Operation::Status, {500, "text/xml", answer.toStdString()});
        form4->RichEdit1->setPlainText(QStringLiteral("old text"));
        form4->OnRequestStatus(QStringLiteral("10005000/010126/0000001"));
        QCOMPARE(form4->RichEdit1->toPlainText(), expected);
        QVERIFY(dialogs_.Messages.empty());
    }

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
        const MessageRequest& box = OnlyMessage();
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
        QTest::mouseClick(form->SendButton, Qt::LeftButton);

        // A proxy's refusal is shown first, by the transport through the application's hooks.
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
        // The click goes through the application object, which shows what left the handler.
        QTest::mouseClick(form->SendButton, Qt::LeftButton);
        const MessageRequest& box = OnlyMessage();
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
        QTest::mouseClick(form->SendButton, Qt::LeftButton);
        QVERIFY(clock.elapsed() < 2400);
        QVERIFY(firedDuringWait);
        const MessageRequest& box = OnlyMessage();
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
        QTest::mouseClick(form->SendButton, Qt::LeftButton);
        QVERIFY(servedDuringRequest);
        QVERIFY(!form->RegNumber.isEmpty());
    }
};

int main(int argc, char* argv[])
{
    RecordingDialogs dialogs;
    // The real application object: its hooks, its translations and its handling of exceptions.
    TApplication application(argc, argv, dialogs);
    ServerOperationsTest test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "ServerOperationsTest.moc"
