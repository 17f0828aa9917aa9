// Where the request gate, the reading of answers and the journal under load meet: an answer refused after the
// server had the whole document is of unknown outcome and asked about before the same bytes go again; a send
// of unknown outcome waiting in memory for another program's lock is asked about all the same and written
// once the lock is gone; the journal window refreshed by the main window's operations still follows the gate.
#include "tests/app/ServerTestFixture.h"

#include "journal/OperationJournal.h"
#include "journal/Sha256.h"
#include "journal/SqlConnection.h"
#include "transport/RequestErrors.h"
#include "windows/JournalForm.h"
#include "windows/JournalModel.h"

#include <QSqlQuery>
#include <algorithm>
#include <QTableView>

using namespace servertest;

class ServerMeetingTest : public ServerTestFixture {
    Q_OBJECT

public:
    using ServerTestFixture::ServerTestFixture;

private:
    std::unique_ptr<OperationJournal> journal_;

    // Another program's connection holding the journal's write lock while it lives.
    class OtherProgramsLock {
    public:
        explicit OtherProgramsLock(const QString& path)
            : connection_(path, QString())
        {
            QSqlDatabase db = connection_.Database();
            if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")))
                qFatal("cannot hold the journal's lock");
        }
        ~OtherProgramsLock() { QSqlQuery(connection_.Database()).exec(QStringLiteral("ROLLBACK")); }
        OtherProgramsLock(const OtherProgramsLock&) = delete;
        OtherProgramsLock& operator=(const OtherProgramsLock&) = delete;

    private:
        SqlConnection connection_;
    };

    QString UseJournal(const QString& name)
    {
        const QString path = dir_.filePath(name);
        journal_ = std::make_unique<OperationJournal>(path);
        form->SetJournal(journal_.get());
        return path;
    }

    std::size_t Asked() const
    {
        return static_cast<std::size_t>(std::count_if(dialogs_.Messages.begin(), dialogs_.Messages.end(), [](const auto& m) {
            return m.Caption == QStringLiteral("Повторная отправка");
        }));
    }

    std::size_t SendsSince(std::size_t before) const
    {
        const auto all = server_->Requests();
        return static_cast<std::size_t>(std::count_if(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                                                      [](const auto& r) { return r.operation == Operation::Send; }));
    }

    // The journal's rows of the one document sent, oldest first.
    std::vector<JournalRecord> OnlyDocumentsHistory()
    {
        const auto documents = journal_->Store().Documents({});
        if (documents.size() != 1)
            return {};
        return journal_->Store().History(documents[0].Key);
    }

private slots:
    void anAnswerRefusedAfterTheWholeBodyIsAskedAboutBeforeItGoesAgain_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("code");
        QTest::newRow("compressed answer") << static_cast<int>(Fault::Gzip) << static_cast<int>(kReplyCompressed);
        QTest::newRow("chunked answer closed before its last chunk")
            << static_cast<int>(Fault::CutChunked) << static_cast<int>(kReplyIncomplete);
        QTest::newRow("answer cut off by a reset") << static_cast<int>(Fault::CutMidResponse) << -11;
    }

    void anAnswerRefusedAfterTheWholeBodyIsAskedAboutBeforeItGoesAgain()
    {
        QFETCH(int, fault);
        QFETCH(int, code);
        UseJournal(QStringLiteral("refused-%1.sqlite").arg(fault));
        const QString path = OpenCopy("declaration_im40.xml", QStringLiteral("refused.xml"));
        server_->SetFault(Operation::Send, static_cast<Fault>(fault));
        Click(form->SendButton);
        QVERIFY(form->RegNumber.isEmpty());
        QVERIFY(shown.empty());
        QCOMPARE(dialogs_.Messages.size(), std::size_t{1});
        QCOMPARE(dialogs_.Messages[0].Text, RequestErrorText(code));
        QCOMPARE(SendsSince(requestsBefore_), std::size_t{1});

        auto history = OnlyDocumentsHistory();
        QCOMPARE(history.size(), std::size_t{1});
        QCOMPARE(history[0].ErrorCode, code);
        QVERIFY(history[0].OutcomeUnknown());
        QCOMPARE(history[0].ErrorMessage, OutcomeUnknownMessage(RequestErrorText(code)));

        // "No": nothing goes to the server, nothing is written.
        server_->ClearFaults();
        dialogs_.Messages.clear();
        const std::size_t before = server_->Requests().size();
        dialogs_.SetNextAnswer(MessageResult::No);
        Click(form->SendButton);
        QCOMPARE(Asked(), std::size_t{1});
        QVERIFY(dialogs_.Messages.back().Text.contains(RequestErrorText(code)));
        QCOMPARE(server_->Requests().size(), before);
        QCOMPARE(OnlyDocumentsHistory().size(), std::size_t{1});
        // The next run knows of it from the journal alone.
        form->SetJournal(nullptr);
        UseJournal(QStringLiteral("refused-%1.sqlite").arg(fault));
        dialogs_.SetNextAnswer(MessageResult::No);
        Click(form->SendButton);
        QCOMPARE(Asked(), std::size_t{2});
        QCOMPARE(server_->Requests().size(), before);
        // "Yes": it goes once and is settled by its number.
        dialogs_.SetNextAnswer(MessageResult::Yes);
        Click(form->SendButton);
        QCOMPARE(Asked(), std::size_t{3});
        QVERIFY(!form->RegNumber.isEmpty());
        QCOMPARE(SendsSince(before), std::size_t{1});
        QVERIFY(journal_->UnsettledDelivery(path, Sha256Hex(FileBytes(path))) == std::nullopt);
    }

    void aSendOfUnknownOutcomeWaitingForALockIsAskedAboutAndWrittenLater_data()
    {
        QTest::addColumn<bool>("heldAtOpening");
        QTest::newRow("lock taken after the journal was opened") << false;
        QTest::newRow("lock held when the journal is opened") << true;
    }

    void aSendOfUnknownOutcomeWaitingForALockIsAskedAboutAndWrittenLater()
    {
        QFETCH(bool, heldAtOpening);
        const QString journalPath = UseJournal(heldAtOpening ? QStringLiteral("held-open.sqlite") : QStringLiteral("held.sqlite"));
        const QString path = OpenCopy("declaration_im40.xml", QStringLiteral("held.xml"));
        std::unique_ptr<OtherProgramsLock> other;
        if (heldAtOpening) {
            // The file exists (made by this run's first opening); the next run meets another program's lock.
            form->SetJournal(nullptr);
            journal_.reset();
            other = std::make_unique<OtherProgramsLock>(journalPath);
            UseJournal(QStringLiteral("held-open.sqlite"));
        } else {
            other = std::make_unique<OtherProgramsLock>(journalPath);
        }

        // Escape once the server holds the whole document (it has registered it and delays the answer).
        PRG_Config.IdleLimitSeconds = 60;
        server_->SetFault(Operation::Send, Fault::Slow);
        DuringRequest([this] { QTest::keyClick(form->Info, Qt::Key_Escape); },
                      [this] { return server_->Requests().size() > requestsBefore_; });
        Click(form->SendButton);
        QVERIFY(form->RegNumber.isEmpty());
        QVERIFY(dialogs_.Messages.empty());  // a lock is nothing to tell: the row waits
        QCOMPARE(journal_->PendingRows(), 1);
        QVERIFY(journal_->Store().Documents({}).empty());

        // The same bytes again in this run, the row still in memory: asked first, "No" sends nothing.
        server_->ClearFaults();
        QVERIFY(server_->WaitUntilIdle(std::chrono::seconds(30)));
        const std::size_t before = server_->Requests().size();
        dialogs_.SetNextAnswer(MessageResult::No);
        Click(form->SendButton);
        QCOMPARE(Asked(), std::size_t{1});
        QVERIFY(dialogs_.Messages.back().Text.contains(RequestErrorText(kRequestCancelled)));
        QCOMPARE(server_->Requests().size(), before);
        QCOMPARE(journal_->PendingRows(), 1);
        // "Yes": it goes, and its rows wait behind the first.
        dialogs_.SetNextAnswer(MessageResult::Yes);
        Click(form->SendButton);
        QCOMPARE(Asked(), std::size_t{2});
        const QString number = form->RegNumber;
        QVERIFY(!number.isEmpty());
        QCOMPARE(SendsSince(before), std::size_t{1});
        QCOMPARE(journal_->PendingRows(), 3);

        // The lock is gone: both sends (and the status after the second) are in the journal, in order.
        other.reset();
        QTRY_COMPARE_WITH_TIMEOUT(journal_->PendingRows(), 0, 10000);
        const auto history = OnlyDocumentsHistory();
        QCOMPARE(history.size(), std::size_t{3});
        QCOMPARE(history[0].Operation, JournalOperation::Send);
        QVERIFY(history[0].OutcomeUnknown());
        QCOMPARE(history[0].ErrorCode, kRequestCancelled);
        QCOMPARE(history[1].Operation, JournalOperation::Send);
        QCOMPARE(history[1].Number, number);
        QCOMPARE(history[2].Operation, JournalOperation::Status);
        QVERIFY(journal_->UnsettledDelivery(path, Sha256Hex(FileBytes(path))) == std::nullopt);
        QVERIFY(dialogs_.Messages.size() == std::size_t{2});
    }

    // A send of unknown outcome from an earlier run, in a journal this run still brings forward (held back by
    // another program's lock): the same bytes are asked about all the same.
    void aSendOfUnknownOutcomeIsAskedAboutWhileTheJournalIsBroughtForward()
    {
        const QString journalPath = UseJournal(QStringLiteral("older.sqlite"));
        const QString path = OpenCopy("declaration_im40.xml", QStringLiteral("older.xml"));
        server_->SetFault(Operation::Send, Fault::Gzip);
        Click(form->SendButton);
        QCOMPARE(OnlyDocumentsHistory().size(), std::size_t{1});
        QVERIFY(OnlyDocumentsHistory()[0].OutcomeUnknown());
        form->SetJournal(nullptr);
        journal_.reset();
        {
            // As the previous version of the program left it (its tables are this version's).
            SqlConnection older(journalPath, QString());
            QSqlDatabase db = older.Database();
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 2")));
        }
        auto other = std::make_unique<OtherProgramsLock>(journalPath);
        UseJournal(QStringLiteral("older.sqlite"));
        QVERIFY(journal_->BringingForward());

        server_->ClearFaults();
        dialogs_.Messages.clear();
        const std::size_t before = server_->Requests().size();
        dialogs_.SetNextAnswer(MessageResult::No);
        Click(form->SendButton);
        QCOMPARE(Asked(), std::size_t{1});
        QVERIFY(dialogs_.Messages.back().Text.contains(RequestErrorText(kReplyCompressed)));
        QCOMPARE(server_->Requests().size(), before);

        other.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!journal_->BringingForward(), 30000);
        QCOMPARE(OnlyDocumentsHistory().size(), std::size_t{1});
        dialogs_.SetNextAnswer(MessageResult::No);
        Click(form->SendButton);
        QCOMPARE(Asked(), std::size_t{2});
        QCOMPARE(server_->Requests().size(), before);
    }

    void theJournalWindowRefreshedByTheMainWindowStillFollowsTheGate()
    {
        UseJournal(QStringLiteral("refresh.sqlite"));
        OpenCopy("declaration_im40.xml", QStringLiteral("first.xml"));
        Click(form->SendButton);
        const QString first = form->RegNumber;
        QVERIFY(!first.isEmpty());
        form->JournalButtonClick();
        TJournalForm* window = form->JournalWindow();
        QVERIFY(window != nullptr && window->isVisible());
        window->Grid->selectRow(0);
        QVERIFY(window->StatusButton->isEnabled());

        PRG_Config.IdleLimitSeconds = 60;
        // Every operation held (the transit declaration is stored, not sent): the request runs on the session's
        // thread, and a quick one could pass whole between two looks of the test's timer.
        for (const Operation op : {Operation::Send, Operation::Check, Operation::Store, Operation::Status})
            server_->SetFault(op, Fault::Slow);
        server_->SetSlowDelay(std::chrono::milliseconds(700));
        // The send runs on the session's thread meanwhile, so only a status of the first number tells of a
        // request the journal window started.
        const auto statusesOfFirst = [&] {
            const auto all = server_->Requests();
            return std::count_if(all.begin(), all.end(), [&](const auto& r) {
                return r.operation == Operation::Status && QString::fromStdString(r.body) == first;
            });
        };
        const char* samples[] = {"customs_value_declaration.xml", "transit_declaration_tt.xml"};
        for (int pass = 0; pass < 2; ++pass) {
            OpenCopy(samples[pass], QStringLiteral("next-%1.xml").arg(pass));
            bool lockedDuring = false;
            const auto statusesBefore = statusesOfFirst();
            DuringRequest([&] {
                lockedDuring = !window->StatusButton->isEnabled() && !window->PrintButton->isEnabled();
                // Asked directly while the send runs, the journal window starts nothing.
                window->StatusButtonClick();
            });
            Click(form->SendButton);
            QVERIFY2(lockedDuring, qPrintable(QStringLiteral("pass %1").arg(pass)));
            QCOMPARE(statusesOfFirst(), statusesBefore);
            QVERIFY(!form->RequestRunning());
            // Refreshed: the new document is listed, the one selected stays selected, its buttons are back.
            QCOMPARE(window->Model().rowCount(), pass + 2);
            QVERIFY(window->SelectedDocument().has_value());
            QCOMPARE(window->SelectedDocument()->Number, first);
            QVERIFY(window->StatusButton->isEnabled());
            QVERIFY(window->PrintButton->isEnabled());
        }
        // And they work.
        server_->ClearFaults();
        const std::size_t before = server_->Requests().size();
        Click(window->StatusButton);
        const auto all = server_->Requests();
        QCOMPARE(all.size(), before + 1);
        QCOMPARE(all.back().operation, std::optional<Operation>(Operation::Status));
        QCOMPARE(QString::fromStdString(all.back().body), first);
        QVERIFY(window->StatusButton->isEnabled());
        window->close();
    }
};

int RunServerMeetingTest(RecordingDialogs& dialogs, int argc, char* argv[])
{
    ServerMeetingTest test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "ServerMeetingTest.moc"
