// Every number the server gives is kept, and only a clean one: seen from the main window against the customs-data
// test server's hostile modes (chunked and kept-open answers, gzip, tag characters, homoglyphs) and fixed answers.
#include "tests/app/ServerTestFixture.h"

#include "transport/RequestErrors.h"
#include "page/PagePrinter.h"

#include <chrono>

using namespace servertest;

namespace {

std::string SendAnswerWith(const std::string& ridContent)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><saveDeclarationResponse><rid>"
           + ridContent + "</rid></saveDeclarationResponse></soap:Body></soap:Envelope>";
}

}  // namespace

class ServerNumbersTest : public ServerTestFixture {
    Q_OBJECT

public:
    using ServerTestFixture::ServerTestFixture;

private slots:
    void framedAnswersKeepTheNumberWhileTheServerKeepsTheConnection_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("store");
        for (const bool store : {false, true}) {
            const char* operation = store ? ", store" : ", send";
            QTest::newRow((std::string("chunked") + operation).c_str()) << static_cast<int>(Fault::Chunked) << store;
            QTest::newRow((std::string("keep-alive") + operation).c_str()) << static_cast<int>(Fault::KeepAlive) << store;
        }
    }

    void framedAnswersKeepTheNumberWhileTheServerKeepsTheConnection()
    {
        QFETCH(int, fault);
        QFETCH(bool, store);
        // Were the end of an answer not seen, each request would wait for this limit and lose the number.
        PRG_Config.IdleLimitSeconds = 60;
        for (const Operation operation : {Operation::Send, Operation::Store, Operation::Status})
            server_->SetFault(operation, static_cast<Fault>(fault));
        Open(Sample(store ? "tir_carnet.xml" : "declaration_im40.xml"));
        const auto start = std::chrono::steady_clock::now();

        Click(form->SendButton);

        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(20));
        QVERIFY2(dialogs_.Messages.empty(), dialogs_.Messages.empty() ? "" : qPrintable(dialogs_.Messages[0].Text));
        QCOMPARE(shown.size(), std::size_t(1));
        QVERIFY(!form->RegNumber.isEmpty());
        QCOMPARE(shown[0].number, form->RegNumber);
        QVERIFY(server_->Document(form->RegNumber.toStdString()).has_value());
        if (!store) {
            QCOMPARE(shown[0].text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Зарегистрирован"));
            QCOMPARE(form->StatusBar1->currentMessage(), QStringLiteral("Получен номер ") + form->RegNumber);
        }
    }

    void aCompressedAnswerIsRefusedWithItsOwnMessage()
    {
        server_->SetFault(Operation::Send, Fault::Gzip);
        Open(Sample("declaration_im40.xml"));
        Click(form->SendButton);
        QCOMPARE(dialogs_.Messages.size(), std::size_t(1));
        QCOMPARE(dialogs_.Messages[0].Text, RequestErrorText(kReplyCompressed));
        QCOMPARE(dialogs_.Messages[0].Caption, QStringLiteral("Ошибка"));
        QVERIFY(shown.empty());
        QVERIFY(form->RegNumber.isEmpty());
    }

    void tagCharactersInANumberRefuseTheAnswer_data()
    {
        QTest::addColumn<bool>("store");
        QTest::newRow("send") << false;
        QTest::newRow("store") << true;
    }

    void tagCharactersInANumberRefuseTheAnswer()
    {
        QFETCH(bool, store);
        server_->SetFault(store ? Operation::Store : Operation::Send, Fault::TagNumber);
        Open(Sample(store ? "tir_carnet.xml" : "declaration_im40.xml"));
        Click(form->SendButton);
        QCOMPARE(dialogs_.Messages.size(), std::size_t(1));
        QCOMPARE(dialogs_.Messages[0].Text, UnacceptableNumberText());
        QVERIFY(shown.empty());
        QVERIFY(form->RegNumber.isEmpty());
        QCOMPARE(NewRequests().size(), std::size_t(1));  // never sent back in a status request
    }

    void aNumberWithHomoglyphsIsKeptButNotPrintedAsAConfirmation()
    {
        server_->SetFault(Operation::Send, Fault::HomoglyphNumber);
        Open(Sample("declaration_im40.xml"));
        Click(form->SendButton);
        QVERIFY(dialogs_.Messages.empty());
        QCOMPARE(shown.size(), std::size_t(1));
        // The number as the server registered it: its status is known under it.
        const QString number = form->RegNumber;
        const QString serial = number.section(QLatin1Char('/'), -1);
        QVERIFY2(serial.contains(QChar(0x041E)) && !serial.contains(QLatin1Char('0')), qPrintable(number));
        QCOMPARE(shown[0].printedNumber, number);
        QCOMPARE(shown[0].text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Зарегистрирован"));
        // The bar code cannot carry it: the page is no confirmation and no job starts.
        const PrintResult printed = PrintPage({preview->PageText, preview->PageRegNumber});
        QCOMPARE(printed.Outcome, PrintOutcome::NotAConfirmation);
        QVERIFY(printed.Reason.contains(QStringLiteral("«О» (U+041E)")));
    }

    void aBlankNumberIsNoNumberAndSpaceAroundOneIsNotPartOfIt()
    {
        // A comment in an otherwise blank element: the answer has no number.
        server_->SetAnswer(Operation::Send,
                           {200, "text/xml", SendAnswerWith(" <!--10005000/151226/0000009--> \xC2\xA0")});
        Open(Sample("declaration_im40.xml"));
        Click(form->SendButton);
        QVERIFY(dialogs_.Messages.empty());
        QVERIFY(shown.empty());
        QVERIFY(form->RegNumber.isEmpty());
        QCOMPARE(NewRequests().size(), std::size_t(1));

        // No-break spaces and line ends around a number are the answer's layout: the number goes back without them.
        requestsBefore_ = server_->Requests().size();
        server_->SetAnswer(Operation::Send,
                           {200, "text/xml", SendAnswerWith("\n\xC2\xA0 10005000/151226/0000009<!--x-->\xC2\xA0\n")});
        Click(form->SendButton);
        QCOMPARE(form->RegNumber, QStringLiteral("10005000/151226/0000009"));
        const auto requests = NewRequests();
        QCOMPARE(requests.size(), std::size_t(2));
        QCOMPARE(requests[1].body, std::string("10005000/151226/0000009"));
    }
};

int RunServerNumbersTest(RecordingDialogs& dialogs, int argc, char* argv[])
{
    ServerNumbersTest test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "ServerNumbersTest.moc"
