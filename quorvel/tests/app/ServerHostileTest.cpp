// A server that lies or stalls, seen from the main window: the window is locked to the one running operation,
// Escape or closing the window ends it, an answer cannot open the status window without end, and a number that
// could fake or hide text is refused before it is shown, printed or sent back.
#include "tests/app/ServerTestFixture.h"

#include "journal/OperationJournal.h"
#include "transport/RequestErrors.h"

using namespace servertest;

namespace {

// Makes an envelope with one Body element for each number, so several numbers come in one answer;
// an empty list gives an envelope with no Body.
std::string SendAnswer(const QStringList& numbers)
{
    QString bodies;
    for (const QString& number : numbers) {
        // Escaping covers markup characters such as the ampersand and the angle brackets, so a
        // number cannot end its rid element early. Control and direction characters are not
        // touched and go out in the answer as they are.
        bodies += QStringLiteral("<soap:Body><saveDeclarationResponse><rid>%1</rid></saveDeclarationResponse></soap:Body>")
                      .arg(number.toHtmlEscaped());
    }
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">%1</soap:Envelope>")
        .arg(bodies)
        .toStdString();
}

}  // namespace

// The tests prepare the test server with a fault or a fixed answer, open a sample, click Send and
// then look at what the window did. The checks stand straight after Click, so they count on it
// returning only when the request has ended; DuringRequest is the way to act before that.
class ServerHostileTest : public ServerTestFixture {
    Q_OBJECT

public:
    using ServerTestFixture::ServerTestFixture;

private:
    // Runs step once while the request is running (polled, so a slow machine only makes it later).
    void DuringRequest(std::function<void()> step)
    {
        // The timer belongs to the window, so it goes with it even when no request ever starts and
        // the poll is never stopped.
        auto* poll = new QTimer(form.get());
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [this, poll, step] {
            if (!form->RequestRunning())
                return;
            // Stopped before the step, because a step that closes the window or sends a key can
            // process events, and a further tick would run it a second time.
            poll->stop();
            step();
        });
        poll->start();
    }

private slots:
    void theWindowIsLockedWhileARequestRunsAndEscapeCancelsIt()
    {
        // Far longer than the 5 second delay set below, so the idle limit cannot end the request
        // before Escape does.
        PRG_Config.IdleLimitSeconds = 60;
        server_->SetFault(Operation::Send, Fault::Slow);
        server_->SetSlowDelay(std::chrono::milliseconds(5000));
        Open(Sample("declaration_im40.xml"));
        // The state after the request is compared with this one and not with true, so unlocking
        // must give back what was there before and not simply enable the button.
        const bool checkEnabled = form->BitBtn4->isEnabled();
        bool locked = false;
        QString statusDuring;
        DuringRequest([&] {
            // Gathered into one flag and checked after the click, since a QVERIFY here would leave
            // only the lambda and not the test. Of the buttons looked at, BitBtn2 alone must stay
            // enabled.
            locked = form->isVisible() && !form->OpenButton->isEnabled() && !form->SendButton->isEnabled()
                     && !form->BitBtn4->isEnabled() && !form->StatusButton->isEnabled() && !form4->BitBtn1->isEnabled()
                     && !form4->BitBtn2->isEnabled() && form->BitBtn2->isEnabled();
            statusDuring = form->StatusBar1->currentMessage();
            // Escape typed in the window cancels the request and does not close the window.
            QTest::keyClick(form->Info, Qt::Key_Escape);
        });
        Click(form->SendButton);
        QVERIFY(locked);
        QCOMPARE(statusDuring, QStringLiteral("Обмен с сервером… Esc — прервать запрос"));
        QVERIFY(form->isVisible());
        QVERIFY(dialogs_.Messages.empty());
        QCOMPARE(form->StatusBar1->currentMessage(), RequestErrorText(kRequestCancelled));
        QVERIFY(form->RegNumber.isEmpty());
        QVERIFY(shown.empty());
        QVERIFY(form->OpenButton->isEnabled());
        QVERIFY(form->SendButton->isEnabled());
        QCOMPARE(form->BitBtn4->isEnabled(), checkEnabled);  // as it was
        QVERIFY(form->StatusButton->isEnabled());
        QVERIFY(!form->RequestRunning());
    }

    // At once: the close waits for nothing but the request noticing its cancel, and leaves its row whole.
    void closingTheWindowDuringARequestEndsIt()
    {
        OperationJournal journal(dir_.filePath(QStringLiteral("closing-during.sqlite")));
        form->SetJournal(&journal);
        PRG_Config.IdleLimitSeconds = 60;
        server_->SetFault(Operation::Send, Fault::Slow);
        server_->SetSlowDelay(std::chrono::milliseconds(5000));
        Open(Sample("declaration_im40.xml"));
        const std::size_t before = server_->Requests().size();
        // Stays -1 if the step never runs, so the check for zero or more also shows that the close
        // happened during a request.
        qint64 closeMs = -1;
        std::size_t documentsAtClose = 0;
        DuringRequest([&] {
            QElapsedTimer clock;
            clock.start();
            form->close();
            closeMs = clock.elapsed();
            // Read inside the step, before Click has returned, so a row written only later, while
            // the send unwinds, would leave this at 0.
            documentsAtClose = journal.Store().Documents({}).size();
        });
        Click(form->SendButton);
        QVERIFY(!form->isVisible());
        QVERIFY2(closeMs >= 0 && closeMs < 1000, qPrintable(QString::number(closeMs)));
        QVERIFY(dialogs_.Messages.empty());
        QVERIFY(shown.empty());
        QVERIFY(form->RegNumber.isEmpty());
        QVERIFY(!form->RequestRunning());
        // One row, written whole when the close returned: the send, cancelled. Sent at most once.
        QCOMPARE(documentsAtClose, std::size_t{1});
        const auto documents = journal.Store().Documents({});
        QCOMPARE(documents.size(), std::size_t{1});
        const auto history = journal.Store().History(documents[0].Key);
        QCOMPARE(history.size(), std::size_t{1});
        QCOMPARE(history[0].ErrorCode, kRequestCancelled);
        // The cancel can come before or after the server has noted the request, so no new request
        // and one new request are both right; two would mean that the document was sent again.
        QVERIFY(server_->Requests().size() <= before + 1);
        // The journal is a local of this test and the window is not, so the window must let go of
        // it before it is destroyed.
        form->SetJournal(nullptr);
    }

    void anAnswerOpensTheStatusWindowAtMostThreeTimes()
    {
        QStringList numbers;
        // The numbers all differ, padded to seven digits (7 gives 10000000/011226/0000007), so the
        // loop below can tell that the first ones are shown, in the order of the answer.
        for (int i = 1; i <= 50; ++i)
            numbers << QStringLiteral("10000000/011226/%1").arg(i, 7, 10, QLatin1Char('0'));
        server_->SetAnswer(Operation::Send, {200, "text/xml", SendAnswer(numbers)});
        Open(Sample("declaration_im40.xml"));
        Click(form->SendButton);
        QCOMPARE(shown.size(), kMaxNumbersShown);
        for (std::size_t i = 0; i < shown.size(); ++i)
            QCOMPARE(shown[i].number, numbers[static_cast<qsizetype>(i)]);
        QCOMPARE(dialogs_.Messages.size(), std::size_t(1));
        QCOMPARE(dialogs_.Messages[0].Text, NumbersLeftOutText(50));
        QCOMPARE(dialogs_.Messages[0].Text,
                 QStringLiteral("Ответ сервера содержит номеров: 50. Показаны первые 3, остальные (47) пропущены."));
        // One send and a status request for each number shown.
        QCOMPARE(NewRequests().size(), std::size_t(1 + kMaxNumbersShown));
    }

    void numbersThatCouldFakeTextAreRefused_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("store");
        // Ten numbers, each tried as a send and as a store, make 20 rows. The over-long one is
        // plain digits, so only its length can be the reason to refuse it.
        const std::pair<const char*, QString> numbers[] = {
            {"line feed", QStringLiteral("10000000/011226/0000001\nЗарегистрировано")},
            {"tab", QStringLiteral("10000000\t1")},
            {"next line (C1)", QStringLiteral("10000000") + QChar(0x85) + QStringLiteral("1")},
            {"C1 control", QStringLiteral("1") + QChar(0x9B) + QStringLiteral("2J")},
            {"line separator", QStringLiteral("1") + QChar(0x2028) + QStringLiteral("2")},
            {"paragraph separator", QStringLiteral("1") + QChar(0x2029) + QStringLiteral("2")},
            {"right-to-left override", QStringLiteral("1") + QChar(0x202E) + QStringLiteral("0000000")},
            {"isolate", QChar(0x2067) + QStringLiteral("12")},
            {"zero-width space", QStringLiteral("12") + QChar(0x200B) + QStringLiteral("3")},
            {"over-long", QString(kMaxRegNumberLength + 1, QLatin1Char('7'))},
        };
        for (const auto& [name, number] : numbers) {
            QTest::newRow((std::string(name) + ", send").c_str()) << number << false;
            QTest::newRow((std::string(name) + ", store").c_str()) << number << true;
        }
    }

    void numbersThatCouldFakeTextAreRefused()
    {
        QFETCH(QString, number);
        QFETCH(bool, store);
        // A stored document gets its number in RecID, a sent one in rid. Both must be refused
        // alike, so the checks after this branch are shared.
        if (store) {
            const std::string answer = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Result><RecID>"
                                       + number.toHtmlEscaped().toStdString() + "</RecID></Result>";
            server_->SetAnswer(Operation::Store, {200, "text/xml", answer});
            Open(Sample("tir_carnet.xml"));
        } else {
            server_->SetAnswer(Operation::Send, {200, "text/xml", SendAnswer({number})});
            Open(Sample("declaration_im40.xml"));
        }
        const QString summaryBefore = form->Info->toPlainText();
        Click(form->SendButton);
        QCOMPARE(dialogs_.Messages.size(), std::size_t(1));
        QCOMPARE(dialogs_.Messages[0].Text,
                 QStringLiteral("Сервер вернул недопустимый номер документа. Ответ не принят."));
        QCOMPARE(dialogs_.Messages[0].Caption, QStringLiteral("Ответ сервера"));
        QVERIFY(shown.empty());
        QVERIFY(form->RegNumber.isEmpty());
        QVERIFY(form->StatusBar1->currentMessage().isEmpty());
        QVERIFY(preview->PageRegNumber.isEmpty());
        QCOMPARE(form->Info->toPlainText(), summaryBefore);
        QCOMPARE(NewRequests().size(), std::size_t(1));  // never sent back in a status request
    }

    void aNumberOfTheLongestAllowedLengthIsTakenWhole()
    {
        // The over-long row above has one character more, so the two tests together fix the limit
        // from both sides.
        const QString number = QString(kMaxRegNumberLength, QLatin1Char('7'));
        server_->SetAnswer(Operation::Send, {200, "text/xml", SendAnswer({number})});
        Open(Sample("declaration_im40.xml"));
        Click(form->SendButton);
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].number, number);
        QCOMPARE(shown[0].printedNumber, number);
        QCOMPARE(form->RegNumber, number);
    }

    void markupInAnAnswerIsShownUnchanged()
    {
        const std::string reply = "<img src=\"/dev/zero\"><b>Зарегистрировано: 10000000/011226/0000001</b>";
        // The reply has a number in its readable text but no element that carries one, so none is
        // taken; the whole reply becomes the message, tags included.
        server_->SetAnswer(Operation::Send, {200, "text/html", reply});
        Open(Sample("declaration_im40.xml"));
        Click(form->SendButton);
        QCOMPARE(dialogs_.Messages.size(), std::size_t(1));
        QCOMPARE(dialogs_.Messages[0].Text, QString::fromStdString(reply));
        QVERIFY(shown.empty());
        QVERIFY(form->RegNumber.isEmpty());
    }

    void anAnswerOverTheLimitEndsWithItsOwnError()
    {
        // The answer set below is twice this limit, 200000 bytes against 100000. The message must
        // match word for word, which tells this refusal from the other request errors.
        PRG_Config.MaxReplyBytes = 100000;
        server_->SetAnswer(Operation::Send, {200, "text/xml", std::string(200000, 'x')});
        Open(Sample("declaration_im40.xml"));
        Click(form->SendButton);
        QCOMPARE(dialogs_.Messages.size(), std::size_t(1));
        QCOMPARE(dialogs_.Messages[0].Text, QStringLiteral("Ответ сервера превышает допустимый размер (MaxReply)"));
        QCOMPARE(dialogs_.Messages[0].Caption, QStringLiteral("Ошибка"));
        QVERIFY(shown.empty());
    }
};

int RunServerHostileTest(RecordingDialogs& dialogs, int argc, char* argv[])
{
    ServerHostileTest test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "ServerHostileTest.moc"
