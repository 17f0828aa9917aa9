// Every server operation of the main window is written to the journal, through the real window and
// transport against the customs-data test server; a journal that cannot be written never stops sending.
#include "tests/app/ServerTestFixture.h"

#include "journal/OperationJournal.h"
#include "journal/Sha256.h"

#include <QCompleter>

using namespace servertest;

// Each test gives its journal a file name of its own, so rows written by one cannot count in
// another, and reads the rows back through the store while the window still holds the journal.
class ServerJournalTest : public ServerTestFixture {
    Q_OBJECT

public:
    using ServerTestFixture::ServerTestFixture;

private:
    // The window is given a bare pointer to this, so it must stay alive as long as the window can
    // write to it.
    std::unique_ptr<OperationJournal> journal_;

    // The store returned belongs to the new journal, so the reference is good only until the next
    // call replaces that journal.
    JournalStore& UseJournal(const QString& path)
    {
        // The window of the previous test is gone; its journal goes now.
        journal_ = std::make_unique<OperationJournal>(path);
        form->SetJournal(journal_.get());
        return journal_->Store();
    }

    // Picks the messages by their caption, so other dialogs of the window are not taken for
    // journal warnings.
    std::size_t JournalMessages() const
    {
        return static_cast<std::size_t>(std::count_if(dialogs_.Messages.begin(), dialogs_.Messages.end(),
                                                      [](const MessageRequest& m) { return m.Caption == JournalCaption(); }));
    }

private slots:
    void sendingADeclarationAddsItsRows()
    {
        JournalStore& store = UseJournal(dir_.filePath(QStringLiteral("send.sqlite")));
        const QString path = Sample("declaration_im40.xml");
        Open(path);
        Click(form->SendButton);
        QVERIFY(dialogs_.Messages.empty());
        const QString number = form->RegNumber;
        QVERIFY(!number.isEmpty());

        const auto documents = store.Documents({});
        QCOMPARE(documents.size(), std::size_t{1});
        QCOMPARE(documents[0].Path, QFileInfo(path).absoluteFilePath());
        QCOMPARE(documents[0].Sha256, Sha256Hex(FileBytes(path)));
        QCOMPARE(documents[0].Number, number);
        QCOMPARE(documents[0].Status, QStringLiteral("Зарегистрирован"));
        QCOMPARE(documents[0].Kind, QStringLiteral("ДТ"));
        QCOMPARE(documents[0].Server, QString::fromStdString(address_));

        const auto history = store.History(documents[0].Key);
        // One click leaves two rows: the send, then the status request that follows for the number
        // it got.
        QCOMPARE(history.size(), std::size_t{2});
        QCOMPARE(history[0].Operation, JournalOperation::Send);
        QCOMPARE(history[0].Number, number);
        QVERIFY(history[0].Succeeded());
        QCOMPARE(history[1].Operation, JournalOperation::Status);
        QCOMPARE(history[1].Result, shown.at(0).text);

        // The status window offers the number while the user types any part of it.
        QCompleter* completer = form4->Edit1->completer();
        QVERIFY(completer != nullptr);
        // For a number like 10000000/011226/0000001 this is 011226, from the middle, so a
        // completer that matched only the start would find nothing.
        completer->setCompletionPrefix(number.mid(9, 6));
        QCOMPARE(completer->completionCount(), 1);
        QCOMPARE(completer->currentCompletion(), number);
    }

    void storeCheckAndFailuresAreWrittenToo()
    {
        JournalStore& store = UseJournal(dir_.filePath(QStringLiteral("other.sqlite")));
        const QString path = Sample("transit_declaration_tt.xml");
        Open(path);
        // The fault is set for Check alone, so the store after it still succeeds and gets a
        // number.
        server_->SetFault(Operation::Check, Fault::GeneralError);
        Click(form->BitBtn4);
        Click(form->SendButton);
        const QString number = form->RegNumber;
        QVERIFY(!number.isEmpty());
        // Nothing listens on this loopback address: a transport failure.
        PRG_Config.Server = QStringLiteral("127.0.44.254");
        Click(form->SendButton);

        const auto documents = store.Documents({});
        QCOMPARE(documents.size(), std::size_t{1});
        // The store that failed last leaves the document with the number it got from the one
        // before.
        QCOMPARE(documents[0].Number, number);
        const auto history = store.History(documents[0].Key);
        // Three clicks give three rows: unlike a send, a store adds no status row here. All belong
        // to one document, although the last was meant for another address.
        QCOMPARE(history.size(), std::size_t{3});
        QCOMPARE(history[0].Operation, JournalOperation::Check);
        QCOMPARE(history[0].CheckErrors, 2);
        QVERIFY(history[0].Result.startsWith(QStringLiteral("Ошибка обработки документа.")));
        QCOMPARE(history[1].Operation, JournalOperation::Store);
        QCOMPARE(history[1].Number, number);
        QCOMPARE(history[2].Operation, JournalOperation::Store);
        QVERIFY(history[2].ErrorCode < 0);
        QVERIFY(!history[2].ErrorMessage.isEmpty());
        QCOMPARE(history[2].Server, QStringLiteral("127.0.44.254"));
    }

    void aJournalThatCannotBeWrittenIsToldOnceAndSendingGoesOn()
    {
        // A plain file stands where the journal's path needs a folder, so the database cannot be
        // created there.
        QFile blocker(dir_.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        JournalStore& store = UseJournal(blocker.fileName() + QStringLiteral("/journal.sqlite"));
        QVERIFY(!store.IsOpen());
        Open(Sample("declaration_im40.xml"));
        Click(form->SendButton);
        const QString first = form->RegNumber;
        Click(form->SendButton);
        QVERIFY(!first.isEmpty());
        // A number other than the first shows that the second click was a full exchange with the
        // server too, not a leftover of the first.
        QVERIFY(form->RegNumber != first);
        QCOMPARE(shown.size(), std::size_t{2});
        // Two sends, each with a status request after it, still give one warning between them; the
        // total below shows that no other message was opened either.
        QCOMPARE(JournalMessages(), std::size_t{1});
        QCOMPARE(dialogs_.Messages.size(), std::size_t{1});
        QCOMPARE(dialogs_.Messages[0].Icon, MessageIcon::Warning);
    }
};

int RunServerJournalTest(RecordingDialogs& dialogs, int argc, char* argv[])
{
    ServerJournalTest test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "ServerJournalTest.moc"
