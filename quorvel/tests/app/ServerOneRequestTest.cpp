// One request at a time, whichever window asks: while a send runs, neither the journal window (opened before it
// or during it) nor the status window nor the main window starts another; closing the main window leaves no
// window behind to start one; Escape in the proxy's box closes the box only. A send that ends after the server
// had the whole document is journaled as of unknown outcome, and the same bytes are sent again only when the
// user says so.
#include "tests/app/ServerTestFixture.h"

#include "journal/OperationJournal.h"
#include "journal/Sha256.h"
#include "transport/RequestErrors.h"
#include "transport/RequestHooks.h"
#include "windows/JournalForm.h"

#include <QLabel>
#include <QTableView>

using namespace servertest;

class ServerOneRequestTest : public ServerTestFixture {
    Q_OBJECT

public:
    using ServerTestFixture::ServerTestFixture;

private:
    std::unique_ptr<OperationJournal> journal_;

    void UseJournal(const char* name)
    {
        journal_ = std::make_unique<OperationJournal>(dir_.filePath(QString::fromUtf8(name)));
        form->SetJournal(journal_.get());
    }

    std::vector<MessageRequest> MessagesCaptioned(const QString& caption) const
    {
        std::vector<MessageRequest> found;
        for (const MessageRequest& m : dialogs_.Messages) {
            if (m.Caption == caption)
                found.push_back(m);
        }
        return found;
    }

    std::size_t RequestsOf(Operation operation) const
    {
        const auto requests = NewRequests();
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [operation](const auto& r) {
            return r.operation == operation;
        }));
    }

private slots:
    void noWindowStartsASecondRequestWhileASendRuns_data()
    {
        QTest::addColumn<bool>("openedDuring");
        QTest::newRow("journal window opened before the send") << false;
        QTest::newRow("journal window opened with F3 during the send") << true;
    }

    void noWindowStartsASecondRequestWhileASendRuns()
    {
        QFETCH(bool, openedDuring);
        UseJournal(openedDuring ? "during.sqlite" : "before.sqlite");
        // Two documents with numbers, for the journal window to ask about, one row after the other.
        OpenCopy("customs_value_correction.xml", "earlier.xml");
        Click(form->SendButton);
        OpenCopy("declaration_im40.xml", "first.xml");
        Click(form->SendButton);
        const QString first = form->RegNumber;
        QVERIFY(!first.isEmpty());
        if (!openedDuring)
            form->JournalButtonClick();
        // F3 belongs to the main window: it works while that window is the active one.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));

        PRG_Config.IdleLimitSeconds = 60;
        server_->SetFault(Operation::Send, Fault::Slow);
        server_->SetSlowDelay(std::chrono::milliseconds(1500));
        OpenCopy("customs_value_declaration.xml", "second.xml");
        requestsBefore_ = server_->Requests().size();

        bool journalOpened = false, buttonsLocked = true, stillRunning = false, sendLocked = false;
        DuringRequest([&] {
            if (openedDuring)
                QTest::keyClick(form.get(), Qt::Key_F3);
            TJournalForm* window = form->JournalWindow();
            journalOpened = window != nullptr && window->isVisible();
            if (!journalOpened)
                return;
            // Every change of the selection asks again whether a request runs; another row enables nothing either.
            for (const int row : {0, 1, 0}) {
                window->Grid->clearSelection();
                window->Grid->selectRow(row);
                QVERIFY(!window->SelectedDocument()->Number.isEmpty());
                buttonsLocked = buttonsLocked && !window->StatusButton->isEnabled() && !window->PrintButton->isEnabled();
                // Clicked, or asked directly, every window's action is refused all the same.
                QTest::mouseClick(window->StatusButton, Qt::LeftButton);
                window->StatusButtonClick();
                window->PrintButtonClick();
            }
            QCOMPARE(window->SelectedDocument()->Number, first);
            form4->Edit1->setText(first);
            form4->BitBtn1Click();
            form->SendButtonClick();
            form->BitBtn4Click();
            form->RequestStatus(first);
            stillRunning = form->RequestRunning();
            sendLocked = !form->SendButton->isEnabled();
        });
        Click(form->SendButton);

        QVERIFY(journalOpened);
        QVERIFY(buttonsLocked);
        QVERIFY(stillRunning);
        QVERIFY(sendLocked);
        QVERIFY(dialogs_.Messages.empty());
        // The one send, and the status request that followed its answer.
        const auto requests = NewRequests();
        QCOMPARE(requests.size(), std::size_t{2});
        QCOMPARE(requests[0].operation, std::optional<Operation>(Operation::Send));
        QCOMPARE(requests[1].operation, std::optional<Operation>(Operation::Status));
        QCOMPARE(QString::fromStdString(requests[1].body), form->RegNumber);
        QCOMPARE(shown.size(), std::size_t{3});
        // One row for every request: a send (or store) and a status for each document.
        const auto documents = journal_->Store().Documents({});
        QCOMPARE(documents.size(), std::size_t{3});
        for (const JournalDocument& document : documents)
            QCOMPARE(journal_->Store().History(document.Key).size(), std::size_t{2});

        // After it, the session is idle and the journal window's buttons and the main window's come back.
        QVERIFY(!form->RequestRunning());
        QVERIFY(!form->Session().Busy());
        QVERIFY(form->SendButton->isEnabled());
        TJournalForm* window = form->JournalWindow();
        window->Grid->selectRow(0);
        QVERIFY(window->StatusButton->isEnabled());
        QVERIFY(window->PrintButton->isEnabled());
        requestsBefore_ = server_->Requests().size();
        Click(window->StatusButton);
        QCOMPARE(RequestsOf(Operation::Status), std::size_t{1});
        window->close();
    }

    void closingTheMainWindowLeavesNoWindowBehind()
    {
        UseJournal("closing.sqlite");
        OpenCopy("declaration_im40.xml", "closing.xml");
        Click(form->SendButton);
        QVERIFY(!form->RegNumber.isEmpty());
        form->JournalButtonClick();
        TJournalForm* window = form->JournalWindow();
        QVERIFY(window != nullptr && window->isVisible());

        form->close();
        QVERIFY(!form->isVisible());
        QVERIFY(!window->isVisible());
        for (const QWidget* top : QApplication::topLevelWidgets())
            QVERIFY2(!top->isVisible(), qPrintable(top->objectName()));

        // Nothing the journal window still holds starts a request, nor is written down as one.
        requestsBefore_ = server_->Requests().size();
        const std::size_t rowsBefore = journal_->Store().History(journal_->Store().Documents({}).at(0).Key).size();
        window->Grid->selectRow(0);
        window->StatusButtonClick();
        QVERIFY(NewRequests().empty());
        QCOMPARE(journal_->Store().History(journal_->Store().Documents({}).at(0).Key).size(), rowsBefore);
    }

    void escapeOnTheProxysBoxClosesOnlyTheBox()
    {
        UseJournal("proxy.sqlite");
        testing::ScriptedProxy proxy(testing::ScriptedProxy::Ending::ReplyAndClose,
                                     "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        PRG_Config.UseProxy = true;
        PRG_Config.ProxyServer = "127.0.0.1";
        PRG_Config.ProxyPort = proxy.Port();
        // The proxy's box is a real one, answered with Escape as a user would.
        bool closedByEscape = false;
        dialogs_.WhileShown = [&](const MessageRequest& request) {
            if (request.Caption != ProxyErrorCaption())
                return;
            QMessageBox box(QMessageBox::NoIcon, request.Caption, request.Text, QMessageBox::Ok);
            QTimer::singleShot(50, &box, [&box] { QTest::keyClick(&box, Qt::Key_Escape); });
            QTimer::singleShot(5000, &box, [&box] { box.done(-1); });
            closedByEscape = box.exec() != -1;
        };
        OpenCopy("declaration_im40.xml", "proxy.xml");
        Click(form->SendButton);

        QVERIFY(closedByEscape);
        QCOMPARE(dialogs_.Messages.size(), std::size_t{2});
        QCOMPARE(dialogs_.Messages.back().Text, RequestErrorText(-5));
        QCOMPARE(dialogs_.Messages.back().Caption, QStringLiteral("Ошибка"));
        QVERIFY(form->StatusBar1->currentMessage() != RequestErrorText(kRequestCancelled));
        const auto documents = journal_->Store().Documents({});
        QCOMPARE(documents.size(), std::size_t{1});
        const auto history = journal_->Store().History(documents[0].Key);
        QCOMPARE(history.size(), std::size_t{1});
        QCOMPARE(history[0].ErrorCode, -5);
        QCOMPARE(history[0].ErrorMessage, RequestErrorText(-5));
    }

    // What the send button sends is the document whose summary the window shows: after a file that cannot be
    // sent nothing goes, and after a cancelled dialog the document from before it goes.
    void theDocumentInHandIsTheOneSent_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("a file that is not XML") << QStringLiteral("not-xml");
        QTest::newRow("an XML of no known kind") << QStringLiteral("unknown-kind");
        QTest::newRow("the open dialog cancelled") << QStringLiteral("cancel");
    }

    void theDocumentInHandIsTheOneSent()
    {
        QFETCH(QString, after);
        UseJournal(qPrintable(QStringLiteral("in-hand-") + after + QStringLiteral(".sqlite")));
        const QString valid = OpenCopy("customs_value_declaration.xml", "valid.xml");
        const QString other = dir_.filePath(QStringLiteral("other.bin"));
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (after == QStringLiteral("unknown-kind"))
            file.write("<?xml version='1.0'?><Invoice><Number>1</Number></Invoice>");
        else
            file.write("\x89PNG\r\n not a customs document");
        file.close();
        if (after == QStringLiteral("cancel")) {
            dialogs_.SetNextOpen({Sample("declaration_im40.xml"), other}, false);
            QTest::mouseClick(form->OpenButton, Qt::LeftButton);
        } else {
            QTest::mouseClick(form->OpenButton, Qt::LeftButton);  // the dialog, cancelled untouched, changes nothing
            dialogs_.SetNextOpen({other}, true);
            QTest::mouseClick(form->OpenButton, Qt::LeftButton);
        }
        dialogs_.Messages.clear();
        Click(form->SendButton);
        const auto requests = NewRequests();
        const auto documents = journal_->Store().Documents({});
        if (after == QStringLiteral("cancel")) {
            QVERIFY(!requests.empty());
            QCOMPARE(requests[0].body, FileBytes(valid).toStdString());
            QCOMPARE(documents.size(), std::size_t{1});
            QCOMPARE(documents[0].Path, valid);
            QCOMPARE(documents[0].Kind, QStringLiteral("ДТС"));
            QCOMPARE(form->DocumentName->text(), QStringLiteral("Файл: valid.xml"));
        } else {
            QVERIFY(!form->SendButton->isEnabled());
            QVERIFY(!form->BitBtn4->isEnabled());
            QVERIFY(form->Info->toPlainText().isEmpty());
            QVERIFY(requests.empty());
            QVERIFY(documents.empty());
            QVERIFY(dialogs_.Messages.empty());
            QCOMPARE(form->DocumentName->text(), QStringLiteral("Файл: other.bin"));
        }
    }

    void aSendThatMayBeRegisteredIsAskedAboutBeforeItGoesAgain_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("unknown");
        QTest::newRow("cancelled after the body") << QStringLiteral("cancel") << true;
        QTest::newRow("overall limit after the body") << QStringLiteral("limit") << true;
        QTest::newRow("store cancelled after the body") << QStringLiteral("store") << true;
        QTest::newRow("cancelled before the body") << QStringLiteral("handshake") << false;
    }

    void aSendThatMayBeRegisteredIsAskedAboutBeforeItGoesAgain()
    {
        QFETCH(QString, ending);
        QFETCH(bool, unknown);
        UseJournal(qPrintable(ending + QStringLiteral(".sqlite")));
        const bool store = ending == QStringLiteral("store");
        const Operation operation = store ? Operation::Store : Operation::Send;
        const QString path = OpenCopy(store ? "tir_carnet.xml" : "declaration_im40.xml", "again.xml");
        PRG_Config.IdleLimitSeconds = 60;
        server_->SetFault(operation, Fault::Slow);
        server_->SetSlowDelay(std::chrono::milliseconds(3000));
        testing::Listener silent;  // takes the connection and never says a word: the handshake waits
        if (ending == QStringLiteral("handshake")) {
            QCOMPARE(testing::ListenOnOwn443(silent, "silent"), 0);
            PRG_Config.Server = QString::fromStdString(silent.Address());
            DuringRequest([this] { QTest::keyClick(form->Info, Qt::Key_Escape); });
        } else if (ending == QStringLiteral("limit")) {
            PRG_Config.RequestLimitSeconds = 1;
        } else {
            // Escape once the server holds the whole document (it has registered it and delays the answer).
            DuringRequest([this] { QTest::keyClick(form->Info, Qt::Key_Escape); },
                          [this] { return server_->Requests().size() > requestsBefore_; });
        }
        Click(form->SendButton);
        QVERIFY(form->RegNumber.isEmpty());
        QVERIFY(shown.empty());

        const auto documents = journal_->Store().Documents({});
        QCOMPARE(documents.size(), std::size_t{1});
        const auto history = journal_->Store().History(documents[0].Key);
        QCOMPARE(history.size(), std::size_t{1});
        const JournalRecord& row = history[0];
        QCOMPARE(row.ErrorCode, ending == QStringLiteral("limit") ? kRequestTooLong : kRequestCancelled);
        QCOMPARE(row.OutcomeUnknown(), unknown);
        if (unknown) {
            QCOMPARE(row.ErrorMessage, OutcomeUnknownMessage(RequestErrorText(row.ErrorCode)));
            QVERIFY(row.ErrorMessage.startsWith(QStringLiteral("Исход неизвестен: ")));
        } else {
            QCOMPARE(row.ErrorMessage, RequestErrorText(kRequestCancelled));
        }

        // The same bytes again, from the server that now answers at once.
        server_->ClearFaults();
        PRG_Config.Server = QString::fromStdString(address_);
        PRG_Config.RequestLimitSeconds = 0;
        dialogs_.Messages.clear();
        requestsBefore_ = server_->Requests().size();
        const QString question = QStringLiteral("Повторная отправка");
        if (unknown) {
            // "No": nothing goes.
            dialogs_.SetNextAnswer(MessageResult::No);
            Click(form->SendButton);
            const auto asked = MessagesCaptioned(question);
            QCOMPARE(asked.size(), std::size_t{1});
            QCOMPARE(asked[0].Buttons, MessageButtons::YesNo);
            QCOMPARE(asked[0].Owner, static_cast<QWidget*>(form.get()));
            const QString when = row.When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy в HH:mm:ss"));
            QVERIFY2(asked[0].Text.contains(when), qPrintable(asked[0].Text));
            QVERIFY(asked[0].Text.contains(QStringLiteral("Сервер мог уже зарегистрировать документ")));
            QVERIFY(asked[0].Text.contains(RequestErrorText(row.ErrorCode)));
            QVERIFY(NewRequests().empty());
            QCOMPARE(journal_->Store().History(documents[0].Key).size(), std::size_t{1});
            // The same bytes in another file are the same document.
            const QString copy = dir_.filePath(QStringLiteral("again-copy.xml"));
            QFile::remove(copy);
            QVERIFY(QFile::copy(path, copy));
            Open(copy);
            dialogs_.SetNextAnswer(MessageResult::No);
            Click(form->SendButton);
            QCOMPARE(MessagesCaptioned(question).size(), std::size_t{2});
            QVERIFY(NewRequests().empty());
            Open(path);
            dialogs_.SetNextAnswer(MessageResult::Yes);
        }
        Click(form->SendButton);
        QCOMPARE(MessagesCaptioned(question).size(), unknown ? std::size_t{3} : std::size_t{0});
        QVERIFY(!form->RegNumber.isEmpty());
        QCOMPARE(RequestsOf(operation), std::size_t{1});
        // Settled by a number: the next send asks nothing.
        Click(form->SendButton);
        QCOMPARE(MessagesCaptioned(question).size(), unknown ? std::size_t{3} : std::size_t{0});
        QCOMPARE(RequestsOf(operation), std::size_t{2});
        QVERIFY(journal_->UnsettledDelivery(path, Sha256Hex(FileBytes(path))) == std::nullopt);
    }
};

int RunServerOneRequestTest(RecordingDialogs& dialogs, int argc, char* argv[])
{
    ServerOneRequestTest test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "ServerOneRequestTest.moc"
