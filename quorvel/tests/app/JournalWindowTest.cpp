// The journal window against the customs-data test server: the documents newest first, the filters and
// sorting, a status asked again and written down, the confirmation printed again (its bar code read back
// with zbarimg), the folder opened and the rows exported to CSV.
#include "tests/app/ServerTestFixture.h"

#include "windows/JournalForm.h"
#include "windows/JournalModel.h"
#include "journal/OperationJournal.h"
#include "tests/windows/support/PageImages.h"
#include "journal/Sha256.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>

using namespace servertest;

class JournalWindowTest : public ServerTestFixture {
    Q_OBJECT

public:
    using ServerTestFixture::ServerTestFixture;

private:
    std::unique_ptr<OperationJournal> journal_;

    // Sends a copy of a sample (in the test's folder, so it can be changed later); returns the number.
    QString SendCopy(const char* sample, const QString& name)
    {
        const QString path = dir_.filePath(name);
        QFile::remove(path);
        QFile::copy(Sample(sample), path);
        Open(path);
        QTest::mouseClick(form->SendButton, Qt::LeftButton);
        return form->RegNumber;
    }

    TJournalForm& ShowJournal()
    {
        QTest::mouseClick(form->JournalButton, Qt::LeftButton);
        TJournalForm* window = form->JournalWindow();
        if (window == nullptr)
            qFatal("no journal window");
        return *window;
    }

    static QStringList Column(TJournalForm& window, DocumentColumn column)
    {
        QStringList values;
        for (int row = 0; row < window.Model().rowCount(); ++row)
            values << window.Model().index(row, static_cast<int>(column)).data().toString();
        return values;
    }

private slots:
    void theWindowListsDocumentsNewestFirstAndFilters()
    {
        journal_ = std::make_unique<OperationJournal>(dir_.filePath(QStringLiteral("list.sqlite")));
        form->SetJournal(journal_.get());
        const QString first = SendCopy("declaration_im40.xml", QStringLiteral("import_one.xml"));
        const QString second = SendCopy("customs_value_declaration.xml", QStringLiteral("value_two.xml"));
        TJournalForm& window = ShowJournal();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Журнал отправленных документов"));
        QCOMPARE(Column(window, DocumentColumn::Number), (QStringList{second, first}));
        QCOMPARE(Column(window, DocumentColumn::Status), (QStringList{QStringLiteral("Зарегистрирован"), QStringLiteral("Зарегистрирован")}));
        QCOMPARE(Column(window, DocumentColumn::FileName), (QStringList{QStringLiteral("value_two.xml"), QStringLiteral("import_one.xml")}));

        QTest::keyClicks(window.FilterEdit, QStringLiteral("IMPORT"));
        QCOMPARE(Column(window, DocumentColumn::Number), QStringList{first});
        window.FilterEdit->setText(second.right(7));
        QCOMPARE(Column(window, DocumentColumn::Number), QStringList{second});
        window.FilterEdit->clear();
        window.FromDate->setDate(QDate::currentDate().addDays(1));
        window.FromCheck->setChecked(true);
        QCOMPARE(window.Model().rowCount(), 0);
        window.FromDate->setDate(QDate::currentDate());
        window.ToDate->setDate(QDate::currentDate());
        window.ToCheck->setChecked(true);
        QCOMPARE(window.Model().rowCount(), 2);

        // A click on the file name's header sorts by it, the next one the other way.
        window.Grid->horizontalHeader()->setSortIndicator(static_cast<int>(DocumentColumn::FileName), Qt::AscendingOrder);
        QCOMPARE(Column(window, DocumentColumn::Number), (QStringList{first, second}));
        window.Grid->horizontalHeader()->setSortIndicator(static_cast<int>(DocumentColumn::FileName), Qt::DescendingOrder);
        QCOMPARE(Column(window, DocumentColumn::Number), (QStringList{second, first}));

        // The history of the selected document: the send and the status that followed it.
        window.Grid->selectRow(1);
        QCOMPARE(window.History->rowCount(), 2);
        QCOMPARE(window.History->item(0, 1)->text(), QStringLiteral("Отправка"));
        QCOMPARE(window.History->item(0, 3)->text(), QStringLiteral("Получен номер ") + first);
        QCOMPARE(window.History->item(1, 1)->text(), QStringLiteral("Статус"));
        QVERIFY(window.History->item(1, 3)->text().startsWith(QStringLiteral("Зарегистрирован")));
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
        requestsBefore_ = server_->Requests().size();
        QTest::mouseClick(window.StatusButton, Qt::LeftButton);
        const auto requests = NewRequests();
        QCOMPARE(requests.size(), std::size_t{1});
        QCOMPARE(requests[0].path, std::string("/quorvel/status.php"));
        QCOMPARE(QString::fromStdString(requests[0].body), number);
        QVERIFY(dialogs_.Messages.empty());
        QCOMPARE(window.History->rowCount(), 3);
        QCOMPARE(window.History->item(2, 1)->text(), QStringLiteral("Статус"));
        QCOMPARE(window.SelectedDocument()->Number, number);
    }

    void theConfirmationIsPrintedAgainWithItsBarCode()
    {
        journal_ = std::make_unique<OperationJournal>(dir_.filePath(QStringLiteral("print.sqlite")));
        form->SetJournal(journal_.get());
        const QString number = SendCopy("declaration_im40.xml", QStringLiteral("print.xml"));
        Open(Sample("tir_carnet.xml"));  // another document is open meanwhile
        const QString ownText = preview->PageText;
        TJournalForm& window = ShowJournal();
        window.Grid->selectRow(0);

        struct Printed {
            QString barCode;
            QString text;
        };
        std::vector<Printed> printed;
        QTimer previewWatcher;
        previewWatcher.setInterval(5);
        connect(&previewWatcher, &QTimer::timeout, this, [&] {
            if (!preview->isVisible())
                return;
            // At 400 % a module of the bars is wide enough for a scanner (the page is drawn for the screen here).
            preview->ComboBox1->setCurrentText(QStringLiteral("400%"));
            printed.push_back({quorvel::testing::DecodeBarCodes(preview->PageImage()), preview->PageText});
            preview->ComboBox1->setCurrentText(QStringLiteral("150%"));
            preview->done(QDialog::Rejected);
        });
        previewWatcher.start();
        QTest::mouseClick(window.PrintButton, Qt::LeftButton);
        QCOMPARE(printed.size(), std::size_t{1});
        QCOMPARE(printed[0].barCode, number);
        QVERIFY(printed[0].text.contains(number));
        QVERIFY(dialogs_.Messages.empty());
        QCOMPARE(preview->PageText, ownText);

        // Changed after sending: the number only, and the user is told why.
        QFile file(dir_.filePath(QStringLiteral("print.xml")));
        QVERIFY(file.open(QIODevice::Append));
        file.write("<!-- changed -->");
        file.close();
        QTest::mouseClick(window.PrintButton, Qt::LeftButton);
        QCOMPARE(printed.size(), std::size_t{2});
        QCOMPARE(printed[1].barCode, number);
        QCOMPARE(printed[1].text, QString());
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
        window.OpenUrl = [&opened](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        QTest::mouseClick(window.FolderButton, Qt::LeftButton);
        QCOMPARE(opened.size(), std::size_t{1});
        QCOMPARE(opened[0], QUrl::fromLocalFile(QFileInfo(dir_.filePath(QStringLiteral("folder.xml"))).absolutePath()));

        const QString csv = dir_.filePath(QStringLiteral("journal.csv"));
        dialogs_.SetNextSave(csv);
        QTest::mouseClick(window.ExportButton, Qt::LeftButton);
        QVERIFY(dialogs_.Messages.empty());
        const QByteArray bytes = FileBytes(csv);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3);  // the header, the document, and nothing after the last line end
        QVERIFY(lines[0].startsWith(QStringLiteral("Дата и время;Номер;Статус")));
        QVERIFY(lines[1].contains(QLatin1Char(';') + number + QLatin1Char(';')));
        QVERIFY(lines[1].contains(Sha256Hex(FileBytes(dir_.filePath(QStringLiteral("folder.xml"))))));
    }
};

int RunJournalWindowTest(RecordingDialogs& dialogs, int argc, char* argv[])
{
    JournalWindowTest test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "JournalWindowTest.moc"
