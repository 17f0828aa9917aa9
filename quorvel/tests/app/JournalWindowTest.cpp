// The journal window against the customs-data test server: the documents newest first, the filters and
// sorting, a status asked again and written down, the confirmation printed again (its bar code read back
// with zbarimg), the folder opened and the rows exported to CSV.
#include "tests/app/ServerTestFixture.h"

#include "windows/JournalForm.h"
#include "windows/JournalModel.h"
#include "journal/KeptRowsFiles.h"
#include "journal/OperationJournal.h"
#include "tests/windows/support/PageImages.h"
#include "journal/Sha256.h"
#include "journal/SqlConnection.h"
#include "windows/Unit4.h"
#include "CustomsReplies.h"

#include <QLabel>
#include <QProgressBar>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTextEdit>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>

using namespace servertest;

// Every test here opens a journal in a database file of its own inside dir_ and gives it to the
// main window with SetJournal before anything is sent or asked, so the row counts below start from
// a known state. The main window, the dialogs and the server come from the fixture.
class JournalWindowTest : public ServerTestFixture {
    Q_OBJECT

public:
    using ServerTestFixture::ServerTestFixture;

private:
    // Declared ahead so that held_ can name it. The class is complete by the time the implicit
    // destructor has to delete one.
    class LockHolder;
    // Set by the test of the older journal alone, which has to let go of the lock in the middle of
    // its checks; null in the other tests, which use a local holder where they need one.
    std::unique_ptr<LockHolder> held_;
    // The main window gets a bare pointer to it, so it is owned here and outlives the test
    // function that made it, which a local would not.
    std::unique_ptr<OperationJournal> journal_;

    // Sends a copy of a sample (in the test's folder, so it can be changed later); returns the number.
    QString SendCopy(const char* sample, const QString& name)
    {
        const QString path = dir_.filePath(name);
        // QFile::copy does not overwrite: with a file of that name left in the folder, the old
        // bytes would be sent instead of the sample's.
        QFile::remove(path);
        QFile::copy(Sample(sample), path);
        Open(path);
        Click(form->SendButton);
        return form->RegNumber;
    }

    // Clicks the main window's journal button, as a user would, and returns the window the form
    // then reports. The caller gets a reference to a window it does not own.
    TJournalForm& ShowJournal()
    {
        QTest::mouseClick(form->JournalButton, Qt::LeftButton);
        TJournalForm* window = form->JournalWindow();
        // QVERIFY leaves its function by a plain return, which a function returning a reference
        // cannot have, so a missing window ends the whole program here.
        if (window == nullptr)
            qFatal("no journal window");
        return *window;
    }

    // Reads one column's display text from the model, top row first. It asks the model and not the
    // grid, so a column hidden in the grid can still be read.
    static QStringList Column(TJournalForm& window, DocumentColumn column)
    {
        QStringList values;
        // rowCount() covers the rows the model has fetched so far. That is enough for the one or
        // two documents compared here; a long journal needs fetchMore() first, as the test with
        // 20000 rows does.
        for (int row = 0; row < window.Model().rowCount(); ++row)
            values << window.Model().index(row, static_cast<int>(column)).data().toString();
        return values;
    }

    // Another program's connection holding the journal's write lock while it lives.
    class LockHolder {
    public:
        // Returns with the write lock taken or ends the program: a test going on without the lock
        // would pass or fail for the wrong reason.
        explicit LockHolder(const QString& path)
            : connection_(path, QString())
        {
            // BEGIN IMMEDIATE makes SQLite take the write lock at once. A plain BEGIN would take
            // no lock until a statement needed one, and the journal could still write.
            QSqlDatabase db = connection_.Database();
            if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")))
                qFatal("cannot hold the journal's lock");
        }
        // Nothing was written, so the rollback just ends the transaction and frees the lock. The
        // body of the destructor runs before connection_ is destroyed, so the connection is still
        // there for it.
        ~LockHolder() { QSqlQuery(connection_.Database()).exec(QStringLiteral("ROLLBACK")); }
        LockHolder(const LockHolder&) = delete;
        LockHolder& operator=(const LockHolder&) = delete;

    private:
        SqlConnection connection_;
    };

private slots:
    void theWindowListsDocumentsNewestFirstAndFilters()
    {
        journal_ = std::make_unique<OperationJournal>(dir_.filePath(QStringLiteral("list.sqlite")));
        form->SetJournal(journal_.get());
        const QString first = SendCopy("declaration_im40.xml", QStringLiteral("import_one.xml"));
        // Sent after the import, so it has to come first in the list: newest first puts
        // value_two.xml in row 0 and import_one.xml in row 1.
        const QString second = SendCopy("customs_value_declaration.xml", QStringLiteral("value_two.xml"));
        TJournalForm& window = ShowJournal();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Журнал отправленных документов"));
        QCOMPARE(Column(window, DocumentColumn::Number), (QStringList{second, first}));
        QCOMPARE(Column(window, DocumentColumn::Status), (QStringList{QStringLiteral("Зарегистрирован"), QStringLiteral("Зарегистрирован")}));
        QCOMPARE(Column(window, DocumentColumn::FileName), (QStringList{QStringLiteral("value_two.xml"), QStringLiteral("import_one.xml")}));

        // Typed in capitals while the file is import_one.xml: the filter looks at the file name
        // and ignores case.
        QTest::keyClicks(window.FilterEdit, QStringLiteral("IMPORT"));
        QCOMPARE(Column(window, DocumentColumn::Number), QStringList{first});
        // The end of a number is enough to find its document. The check needs the two numbers to
        // differ within their last seven characters.
        window.FilterEdit->setText(second.right(7));
        QCOMPARE(Column(window, DocumentColumn::Number), QStringList{second});
        window.FilterEdit->clear();
        // The date is set before the box is ticked, so ticking it applies tomorrow as the first
        // day, and both documents, sent today, drop out.
        window.FromDate->setDate(QDate::currentDate().addDays(1));
        window.FromCheck->setChecked(true);
        QCOMPARE(window.Model().rowCount(), 0);
        // From today to today: both ends of the range belong to it, so the two documents are back.
        window.FromDate->setDate(QDate::currentDate());
        window.ToDate->setDate(QDate::currentDate());
        window.ToCheck->setChecked(true);
        QCOMPARE(window.Model().rowCount(), 2);

        // A click on the file name's header sorts by it, the next one the other way.
        window.Grid->horizontalHeader()->setSortIndicator(static_cast<int>(DocumentColumn::FileName), Qt::AscendingOrder);
        // By name import_one.xml comes before value_two.xml, the reverse of newest first, so this
        // order cannot be left over from before the sort.
        QCOMPARE(Column(window, DocumentColumn::Number), (QStringList{first, second}));
        window.Grid->horizontalHeader()->setSortIndicator(static_cast<int>(DocumentColumn::FileName), Qt::DescendingOrder);
        QCOMPARE(Column(window, DocumentColumn::Number), (QStringList{second, first}));

        // The history of the selected document: the send and the status that followed it.
        window.Grid->selectRow(1);
        // After the descending sort row 1 is the import, sent first, hence its number in the
        // outcome below. In the history, column 1 holds the operation and column 3 its outcome,
        // the oldest operation on top.
        QCOMPARE(window.History->rowCount(), 2);
        QCOMPARE(window.History->item(0, 1)->text(), QStringLiteral("Отправка"));
        QCOMPARE(window.History->item(0, 3)->text(), QStringLiteral("Получен номер ") + first);
        QCOMPARE(window.History->item(1, 1)->text(), QStringLiteral("Статус"));
        QVERIFY(window.History->item(1, 3)->text().startsWith(QStringLiteral("Зарегистрирован")));
        // Escape closes the journal window alone; the main window has to stay.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
        QVERIFY(form->isVisible());
    }

    void aStatusAskedAgainIsWrittenDown()
    {
        journal_ = std::make_unique<OperationJournal>(dir_.filePath(QStringLiteral("status.sqlite")));
        form->SetJournal(journal_.get());
        const QString number = SendCopy("declaration_im40.xml", QStringLiteral("again.xml"));
        TJournalForm& window = ShowJournal();
        window.Grid->selectRow(0);
        QVERIFY(window.StatusButton->isEnabled());
        // The send above made requests of its own. The mark is set after them, so that
        // NewRequests() below holds what the status button caused and nothing earlier.
        requestsBefore_ = server_->Requests().size();
        Click(window.StatusButton);
        const auto requests = NewRequests();
        QCOMPARE(requests.size(), std::size_t{1});
        QCOMPARE(requests[0].path, std::string("/quorvel/status.php"));
        QCOMPARE(QString::fromStdString(requests[0].body), number);
        QVERIFY(dialogs_.Messages.empty());
        // The send, the status that followed it, and the one asked now: three rows, the new one
        // last at index 2.
        QCOMPARE(window.History->rowCount(), 3);
        QCOMPARE(window.History->item(2, 1)->text(), QStringLiteral("Статус"));
        // Writing the new row refreshes the window, and the selection has to stay on the same
        // document.
        QCOMPARE(window.SelectedDocument()->Number, number);
    }

    void theConfirmationIsPrintedAgainWithItsBarCode()
    {
        journal_ = std::make_unique<OperationJournal>(dir_.filePath(QStringLiteral("print.sqlite")));
        form->SetJournal(journal_.get());
        const QString number = SendCopy("declaration_im40.xml", QStringLiteral("print.xml"));
        Open(Sample("tir_carnet.xml"));  // another document is open meanwhile
        // The reprint borrows the preview window that also holds the open document's page. This
        // text is kept to see that it is put back afterwards.
        const QString ownText = preview->PageText;
        TJournalForm& window = ShowJournal();
        window.Grid->selectRow(0);

        struct Printed {
            QString barCode;
            QString text;
        };
        // One entry for each time the preview was shown, so its size also tells how often that
        // happened.
        std::vector<Printed> printed;
        // The click on the print button returns only after the preview has been closed, so nothing
        // after the click could read the page. The timer fires while the preview is up, reads it
        // and closes it.
        QTimer previewWatcher;
        previewWatcher.setInterval(5);
        connect(&previewWatcher, &QTimer::timeout, this, [&] {
            if (!preview->isVisible())
                return;
            // At 400 % a module of the bars is wide enough for a scanner (the page is drawn for the screen here).
            preview->ComboBox1->setCurrentText(QStringLiteral("400%"));
            // Both are read before done() hides the window. Later ticks then find it hidden and
            // return, so one showing adds one entry.
            printed.push_back({quorvel::testing::DecodeBarCodes(preview->PageImage()), preview->PageText});
            // Put to 150% again before closing, since the same preview window is used for the next
            // print.
            preview->ComboBox1->setCurrentText(QStringLiteral("150%"));
            preview->done(QDialog::Rejected);
        });
        previewWatcher.start();
        // The size is checked straight after this click with no waiting, which holds because the
        // preview has been shown and closed by then.
        QTest::mouseClick(window.PrintButton, Qt::LeftButton);
        QCOMPARE(printed.size(), std::size_t{1});
        QCOMPARE(printed[0].barCode, number);
        QVERIFY(printed[0].text.contains(number));
        QVERIFY(dialogs_.Messages.empty());
        // The carnet opened in the meantime is the preview's document again, not the reprinted
        // declaration.
        QCOMPARE(preview->PageText, ownText);

        // Changed after sending: the number only, and the user is told why.
        QFile file(dir_.filePath(QStringLiteral("print.xml")));
        // An XML comment after the root element leaves the file well-formed, so what the journal
        // has to notice is the changed bytes and not a broken document.
        QVERIFY(file.open(QIODevice::Append));
        file.write("<!-- changed -->");
        file.close();
        QTest::mouseClick(window.PrintButton, Qt::LeftButton);
        QCOMPARE(printed.size(), std::size_t{2});
        // The number comes from the journal and needs no file, so the bar code is still right; the
        // summary, which would describe the changed file, is left out.
        QCOMPARE(printed[1].barCode, number);
        QCOMPARE(printed[1].text, QString());
        // No message had come before this print, so the single one belongs to it.
        QCOMPARE(dialogs_.Messages.size(), std::size_t{1});
        QVERIFY(dialogs_.Messages[0].Text.contains(QStringLiteral("удалён или изменён")));
    }

    void theFolderIsOpenedAndTheRowsExported()
    {
        journal_ = std::make_unique<OperationJournal>(dir_.filePath(QStringLiteral("export.sqlite")));
        form->SetJournal(journal_.get());
        const QString number = SendCopy("declaration_im40.xml", QStringLiteral("folder.xml"));
        TJournalForm& window = ShowJournal();
        window.Grid->selectRow(0);
        std::vector<QUrl> opened;
        // Takes the place of the system's opener, so no file manager starts during the test; true
        // reports that the folder was opened.
        window.OpenUrl = [&opened](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        QTest::mouseClick(window.FolderButton, Qt::LeftButton);
        QCOMPARE(opened.size(), std::size_t{1});
        // The folder is opened, not the document itself: the address ends at the directory that
        // holds folder.xml.
        QCOMPARE(opened[0], QUrl::fromLocalFile(QFileInfo(dir_.filePath(QStringLiteral("folder.xml"))).absolutePath()));

        const QString csv = dir_.filePath(QStringLiteral("journal.csv"));
        // The answer has to be waiting before the click, because the save dialog is asked for
        // while the click is handled.
        dialogs_.SetNextSave(csv);
        QTest::mouseClick(window.ExportButton, Qt::LeftButton);
        QVERIFY(dialogs_.Messages.empty());
        const QByteArray bytes = FileBytes(csv);
        // The file starts with the three bytes of the UTF-8 byte order mark, which mid(3) drops
        // below so that the first header is compared without it.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3);  // the header, the document, and nothing after the last line end
        QVERIFY(lines[0].startsWith(QStringLiteral("Дата и время;Номер;Статус")));
        // With a semicolon on both sides the number has to fill a field of its own, not merely
        // occur inside another one.
        QVERIFY(lines[1].contains(QLatin1Char(';') + number + QLatin1Char(';')));
        // The hash is counted anew from the copy on the disk, which nothing has changed since it
        // was sent.
        QVERIFY(lines[1].contains(Sha256Hex(FileBytes(dir_.filePath(QStringLiteral("folder.xml"))))));
    }

    void theWindowFollowsTheMainWindowsOperations()
    {
        journal_ = std::make_unique<OperationJournal>(dir_.filePath(QStringLiteral("follow.sqlite")));
        form->SetJournal(journal_.get());
        // Shown before the send, unlike in the other tests that look at a single document, and
        // empty at first: a row found later can only have come by an update of the open window.
        TJournalForm& window = ShowJournal();
        QCOMPARE(window.Model().rowCount(), 0);
        // Sent from the main window while the journal window stays open: it shows the row without being asked.
        const QString number = SendCopy("declaration_im40.xml", QStringLiteral("follow.xml"));
        QCOMPARE(Column(window, DocumentColumn::Number), QStringList{number});
        QCOMPARE(Column(window, DocumentColumn::Status), QStringList{QStringLiteral("Зарегистрирован")});
    }

    void rowsWaitingForAnotherProgramsLockAreShownAndWrittenLater()
    {
        const QString path = dir_.filePath(QStringLiteral("held.sqlite"));
        journal_ = std::make_unique<OperationJournal>(path);
        form->SetJournal(journal_.get());
        TJournalForm& window = ShowJournal();
        QString number;
        {
            // The braces set how long the other program holds the lock: it is freed at the closing
            // one, before the waiting checks.
            LockHolder other(path);
            // Started once the lock is held. A single wait for the busy time-out would already
            // last kBusyTimeoutMs, twice the bound checked below, so half of it tells waiting from
            // not waiting.
            QElapsedTimer took;
            took.start();
            number = SendCopy("declaration_im40.xml", QStringLiteral("held.xml"));
            QVERIFY(!number.isEmpty());
            // No wait of the store's busy time-out on this thread: a moment for each of the two rows.
            QVERIFY2(took.elapsed() < JournalStore::kBusyTimeoutMs / 2, qPrintable(QString::number(took.elapsed())));
            QVERIFY(dialogs_.Messages.empty());  // not turned off, nothing to tell
            // The send and the status that followed it wait in memory. They are not in the
            // window's rows yet, but its notice counts them.
            QCOMPARE(journal_->PendingRows(), 2);
            QVERIFY2(window.Notice->text().contains(QStringLiteral("Ожидают записи операций: 2")), qPrintable(window.Notice->text()));
            QCOMPARE(window.Model().rowCount(), 0);
        }
        // The lock is gone: the journal's timer writes the rows and the window shows them.
        QTRY_COMPARE_WITH_TIMEOUT(journal_->PendingRows(), 0, 5000);
        // Waited for separately, as the window may show the rows a moment after the last one is
        // written.
        QTRY_COMPARE_WITH_TIMEOUT(Column(window, DocumentColumn::Number), QStringList{number}, 5000);
        QCOMPARE(Column(window, DocumentColumn::Status), QStringList{QStringLiteral("Зарегистрирован")});
        // The notice about waiting rows goes away by itself once there are none.
        QVERIFY(window.Notice->text().isEmpty());
        QVERIFY(dialogs_.Messages.empty());
    }

    void rowsTheLockStillKeepsOutAreKeptAsideWhenTheMainWindowCloses()
    {
        const QString path = dir_.filePath(QStringLiteral("kept.sqlite"));
        journal_ = std::make_unique<OperationJournal>(path);
        form->SetJournal(journal_.get());
        QString number;
        {
            // Unlike in the test before, the lock is held until after the main window has closed,
            // so the last try to write has to fail.
            LockHolder other(path);
            number = SendCopy("declaration_im40.xml", QStringLiteral("kept.xml"));
            QVERIFY(!number.isEmpty());
            QCOMPARE(journal_->PendingRows(), 2);
            // The program ends with its main window: the last try waits out the lock, then the rows are kept aside.
            form->close();
            // None waits any longer although the lock is still held: the two rows went to a file,
            // not into the journal.
            QCOMPARE(journal_->PendingRows(), 0);
        }
        const QStringList kept = KeptRowsFiles(path);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(dialogs_.Messages.size(), std::size_t{1});
        const MessageRequest& message = dialogs_.Messages[0];
        QCOMPARE(message.Caption, JournalCaption());
        QCOMPARE(message.Icon, MessageIcon::Warning);
        // The main window owns the message even though it is closing.
        QCOMPARE(message.Owner, form.get());
        QCOMPARE(message.Text, QStringLiteral("Журнал занят другой программой. Записи операций (2) сохранены в файле «%1» и "
                                              "будут внесены в журнал при следующем запуске программы.")
                                   .arg(QDir::toNativeSeparators(kept[0])));
        // The next start, the lock gone: the send and its status are in the journal, and the file has gone.
        OperationJournal next(path);
        // Checked right after the constructor, with no waiting: opening the journal has already
        // taken the kept rows in, and the file is deleted so that a later start does not add them
        // twice.
        QCOMPARE(next.PendingRows(), 0);
        QVERIFY(!QFileInfo::exists(kept[0]));
        // An empty filter asks for everything. The two kept operations share one number and make
        // one document.
        const auto documents = next.Store().Documents({});
        QCOMPARE(documents.size(), std::size_t{1});
        QCOMPARE(documents[0].Number, number);
        QCOMPARE(documents[0].Status, QStringLiteral("Зарегистрирован"));
    }

    void anOlderJournalIsBroughtForwardWithTheWindowsShown()
    {
        const QString path = dir_.filePath(QStringLiteral("old.sqlite"));
        {
            // A journal as an older program leaves it. The braces close this connection before the
            // lock is taken and the journal opened.
            SqlConnection old(path, QString());
            QSqlDatabase db = old.Database();
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TABLE operations (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, operation TEXT NOT NULL,"
                " document_path TEXT NOT NULL, sha256 TEXT NOT NULL, kind TEXT NOT NULL, server TEXT NOT NULL,"
                " port INTEGER NOT NULL, number TEXT NOT NULL, result TEXT NOT NULL, check_errors INTEGER NOT NULL,"
                " error_code INTEGER NOT NULL, error_message TEXT NOT NULL)")));
            // The recursive query counts i from 1 to 20000 and makes one sent document of each: i
            // = 7 gives the path /d/7.xml, the hash sha7 and the number OLD-7. With 20000
            // different numbers, 20000 documents must be found at the end.
            QVERIFY(q.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                " INSERT INTO operations (at, operation, document_path, sha256, kind, server, port, number, result,"
                " check_errors, error_code, error_message) SELECT '2026-03-02T09:00:00.000Z', 'send', '/d/' || i || '.xml',"
                " 'sha' || i, 'ДТ', 's', 443, 'OLD-' || i, '', -1, 0, '' FROM n")));
            // SQLite keeps this number in the file; 1 marks the older layout that the journal has
            // to bring forward.
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 1")));
        }
        // Taken before the journal opens the file: otherwise the work could be over before the
        // progress bar and the notice are looked at.
        held_ = std::make_unique<LockHolder>(path);  // held until the window has shown the state
        journal_ = std::make_unique<OperationJournal>(path);
        form->SetJournal(journal_.get());
        QVERIFY(journal_->BringingForward());
        // Found by its object name, as the status bar's child.
        auto* progress = form->StatusBar1->findChild<QProgressBar*>(QStringLiteral("JournalProgress"));
        QVERIFY(progress != nullptr);
        QVERIFY(progress->isVisible());
        TJournalForm& window = ShowJournal();
        QVERIFY2(window.Notice->text().startsWith(QStringLiteral("Журнал обновляется")), qPrintable(window.Notice->text()));
        // Sending goes on while the journal is being brought forward: the document gets its
        // number, and its two rows wait without a message.
        const QString number = SendCopy("declaration_im40.xml", QStringLiteral("new.xml"));
        QVERIFY(dialogs_.Messages.empty());
        QCOMPARE(journal_->PendingRows(), 2);
        held_.reset();
        // Both conditions are needed: the old rows have to be brought forward and the two waiting
        // ones written after that. The long limit is for the 20000 rows; the wait ends as soon as
        // both hold.
        QTRY_VERIFY_WITH_TIMEOUT(!journal_->BringingForward() && journal_->PendingRows() == 0, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 5000);
        QVERIFY(dialogs_.Messages.empty());
        QVERIFY(window.Notice->text().isEmpty());
        QCOMPARE(window.Model().index(0, static_cast<int>(DocumentColumn::Number)).data().toString(), number);
        // Looked at after the rows have come in: the choice of hidden columns has to survive the
        // change of the journal's state.
        QVERIFY(window.Grid->isColumnHidden(static_cast<int>(DocumentColumn::Path)));
        QVERIFY(!window.Grid->isColumnHidden(static_cast<int>(DocumentColumn::Number)));
        // Matches the numbers of the old rows and leaves out the document just sent.
        window.FilterEdit->setText(QStringLiteral("OLD-"));
        // The model hands out rows in portions and rowCount() counts the fetched ones, so the
        // total is right only when nothing is left to fetch.
        while (window.Model().canFetchMore())
            window.Model().fetchMore();
        QCOMPARE(window.Model().rowCount(), 20000);
    }

    void longAnswersAreShownShortenedAndKeptWhole()
    {
        journal_ = std::make_unique<OperationJournal>(dir_.filePath(QStringLiteral("long.sqlite")));
        form->SetJournal(journal_.get());
        const std::string message(1000000, 'x');
        // Set before the send, because sending asks for the status itself and that answer is the
        // one under test.
        server_->SetAnswer(Operation::Status,
                           {200, "text/xml; charset=utf-8", customs_test::StatusReply("Зарегистрирован", "2026-03-02", message)});
        const QString number = SendCopy("declaration_im40.xml", QStringLiteral("long.xml"));
        QCOMPARE(shown.size(), std::size_t{1});
        // The status window: the answer's beginning and its full length.
        QVERIFY(shown[0].text.startsWith(QStringLiteral("Зарегистрирован\n2026-03-02\nxxx")));
        // The full length is 1000028: the status word has 15 characters, the date 10, the message
        // 1000000, and each of the three ends with a line break. The 200 leave room for the line
        // telling how much is shown.
        QVERIFY(shown[0].text.size() < kAnswerShownCharacters + 200);
        QVERIFY2(shown[0].text.contains(QStringLiteral("[Показано %1 из %2 символов ответа.").arg(kAnswerShownCharacters).arg(1000000 + 28)),
                 qPrintable(shown[0].text.right(150)));

        TJournalForm& window = ShowJournal();
        window.Grid->selectRow(0);
        QCOMPARE(window.History->rowCount(), 2);
        const QString outcome = window.History->item(1, 3)->text();
        // The limit is for the shown part of the answer; the 40 leave room for the ending in
        // brackets, which takes 25 characters with this length.
        QVERIFY2(outcome.size() < kShownTextLimit + 40, qPrintable(outcome.right(60)));
        QVERIFY(outcome.endsWith(QStringLiteral("[всего символов: %1]").arg(1000000 + 28)));
        // A double click shows the whole answer (the box itself cuts it and saves it whole).
        const QPoint cell = window.History->visualItemRect(window.History->item(1, 3)).center();
        // visualItemRect() gives coordinates of the table's viewport, so the clicks go there and
        // not to the table itself.
        QTest::mouseClick(window.History->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(window.History->viewport(), Qt::LeftButton, {}, cell);
        QCOMPARE(dialogs_.Messages.size(), std::size_t{1});
        // The journal kept the answer whole: the history cell is cut for display, while the text
        // handed to the message box has its full 1000028 characters.
        QCOMPARE(dialogs_.Messages[0].Text.size(), 1000000 + 28);
        QVERIFY(dialogs_.Messages[0].Text.endsWith(QString::fromStdString(message) + QLatin1Char('\n')));
        QCOMPARE(Column(window, DocumentColumn::Number), QStringList{number});
    }

    void aStatusIsAskedOnlyOfTheServerTheDocumentWentTo()
    {
        journal_ = std::make_unique<OperationJournal>(dir_.filePath(QStringLiteral("server.sqlite")));
        form->SetJournal(journal_.get());
        const QString number = SendCopy("declaration_im40.xml", QStringLiteral("server.xml"));
        const QString sentTo = PRG_Config.Server;
        // Nothing has to answer at this address: the window is expected to compare it with the
        // server kept for the document and to stop before asking.
        PRG_Config.Server = QStringLiteral("https://127.0.0.1:1");
        TJournalForm& window = ShowJournal();
        window.Grid->selectRow(0);
        requestsBefore_ = server_->Requests().size();
        Click(window.StatusButton);
        QVERIFY(NewRequests().empty());
        QCOMPARE(dialogs_.Messages.size(), std::size_t{1});
        QCOMPARE(dialogs_.Messages[0].Icon, MessageIcon::Warning);
        // The journal window owns the warning, not the main window behind it.
        QCOMPARE(dialogs_.Messages[0].Owner, static_cast<QWidget*>(&window));
        QVERIFY(dialogs_.Messages[0].Text.contains(QStringLiteral("отправлялся на сервер \"%1\"").arg(sentTo)));
        QVERIFY(dialogs_.Messages[0].Text.contains(QStringLiteral("теперь указан сервер \"https://127.0.0.1:1\"")));
        QCOMPARE(window.History->rowCount(), 2);  // nothing asked, nothing written
        // With the server named in the settings again, the same button does ask: one request and a
        // third row in the history.
        PRG_Config.Server = sentTo;
        Click(window.StatusButton);
        QCOMPARE(NewRequests().size(), std::size_t{1});
        QCOMPARE(window.History->rowCount(), 3);
        QCOMPARE(window.SelectedDocument()->Number, number);
    }

    void aNumberAskedAboutAloneIsReprintedWithAPlainWord()
    {
        journal_ = std::make_unique<OperationJournal>(dir_.filePath(QStringLiteral("alone.sqlite")));
        form->SetJournal(journal_.get());
        // Asked by number with no document sent, so the journal has a row with a number and an
        // empty path.
        form->RequestStatus(QStringLiteral("10005000/020326/7777777"));
        Settle();
        TJournalForm& window = ShowJournal();
        window.Grid->selectRow(0);
        QVERIFY(window.SelectedDocument()->Path.isEmpty());
        // The page with the number alone is still shown for such a row, and the click below would
        // not return until something closed it.
        QTimer closer;
        closer.setInterval(5);
        connect(&closer, &QTimer::timeout, this, [this] {
            if (preview->isVisible())
                preview->done(QDialog::Rejected);
        });
        closer.start();
        QTest::mouseClick(window.PrintButton, Qt::LeftButton);
        QCOMPARE(dialogs_.Messages.size(), std::size_t{1});
        QVERIFY2(dialogs_.Messages[0].Text.startsWith(QStringLiteral("Номер \"10005000/020326/7777777\" запрашивался отдельно")),
                 qPrintable(dialogs_.Messages[0].Text));
        // No file ever belonged to this number, so the wording for a deleted or changed document
        // would mislead the user.
        QVERIFY(!dialogs_.Messages[0].Text.contains(QStringLiteral("Файл документа")));
    }
};

// Makes no application object, so the caller must have one before calling. Returns what qExec
// returns: 0 when everything passed, otherwise the number of failures.
int RunJournalWindowTest(RecordingDialogs& dialogs, int argc, char* argv[])
{
    JournalWindowTest test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "JournalWindowTest.moc"
