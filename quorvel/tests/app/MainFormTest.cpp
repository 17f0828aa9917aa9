/*
 * Drives the main window through choosing, browsing and cancelling documents and compares its
 * fields, buttons, summary and preview page with what is expected. Documents are chosen by calling
 * the selection handler directly or by clicking the open button, with recorded dialogs answering
 * in place of real ones. A new main, status and preview window is built before a test and deleted
 * after it. The two temporary folders stay for the whole run, so files written by one test, and
 * the last folder remembered, are still there for the next.
 */
#include "documents/DocumentSummary.h"
#include "app/LastFolder.h"
#include "app/MainForm.h"
#include "tests/app/ModalWindow.h"
#include "windows/PreviewFrm.h"
#include "tests/app/RecordingDialogs.h"
#include "windows/Unit4.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <memory>

using namespace quorvel;

namespace {

// QUORVEL_SAMPLES_DIR comes from the build and has to be a string literal, since it is joined to
// the slash at compile time.
QString Sample(const char* name)
{
    return QStringLiteral(QUORVEL_SAMPLES_DIR "/") + QString::fromUtf8(name);
}

// DocKind is a UTF-8 std::string; as a QString it can be compared with the Russian names and is
// readable when a check fails.
QString Kind(const TForm1& form)
{
    return QString::fromStdString(form.DocKind);
}

}  // namespace

// Qt Test calls initTestCase() once, and init() and cleanup() around a test function for each of
// its data rows, so a row does not see the windows of the row before.
class MainFormTest : public QObject {
    Q_OBJECT

private:
    RecordingDialogs dialogs;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm4> form4;
    std::unique_ptr<TPreviewForm> preview;
    QTemporaryDir dir;
    // Stands in for the user's data folder. It has to live as long as the test object, because the
    // main window writes the last folder there.
    QTemporaryDir dataHome;

    // May be called again within a test to start with other arguments. The old main window is then
    // deleted by the first assignment, before the two windows it points to are replaced.
    void Create(const QStringList& arguments = {})
    {
        form = std::make_unique<TForm1>(dialogs, arguments);
        form4 = std::make_unique<TForm4>();
        preview = std::make_unique<TPreviewForm>();
        // The main window does not own these two: it gets bare pointers, so they must stay until
        // it is gone.
        form->SetAuxiliaryWindows(form4.get(), preview.get());
    }

    // Replaces a file of the same name. The bytes are on the disk when the caller goes on, as the
    // file is closed on return.
    QString Write(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write a test file");
        f.write(bytes);
        return path;
    }

    // Runs the handler for a changed selection in the open dialog without a dialog, so nothing is
    // accepted or cancelled afterwards.
    void Select(const QString& path) { form->OpenDialog1SelectionChange(path); }

    static QByteArray FileBytes(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read a sample");
        return f.readAll();
    }

    // The expected text is made by the same SummarizeDocument, with the number the form holds now.
    // So this shows that the window and the preview carry that text, not that its wording is
    // right. A failed check returns from this helper only; the calling test goes on.
    void ExpectSummaryOf(const QString& path)
    {
        const QString text = SummarizeDocument(path, form->RegNumber).Text;
        // Without this, a summary that could not be made would compare equal to an empty window.
        QVERIFY(!text.isEmpty());
        QCOMPARE(form->Info->toPlainText(), text);
        QCOMPARE(preview->PageText, text);
    }

private slots:
    void initTestCase()
    {
        // The folder remembered between starts goes to the user's data folder: a temporary one here.
        QVERIFY(dataHome.isValid());
        // Set before the first main window is made, since init() runs after this function.
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        // When the file would land elsewhere, this fails and Qt Test runs none of the tests, so
        // the user's own remembered folder is not overwritten.
        QVERIFY(LastFolderFile().startsWith(dataHome.path() + QLatin1Char('/')));
    }

    void init()
    {
        // Forgets the requests, messages and prepared answers of the test before. The object
        // itself stays the same one, as the windows are given it and not a copy made here.
        dialogs = RecordingDialogs();
        Create();
    }

    void cleanup()
    {
        // The main window goes first because it points to the other two. Left to the members' own
        // order of destruction, which is the reverse of their declaration, it would go last.
        form.reset();
        form4.reset();
        preview.reset();
    }

    void windowLayout()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Передача Таможенных Документов v2.0.1"));
        QCOMPARE(form->size(), QSize(771, 395));
        // Equal limits keep the user from resizing the window.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(!(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // The three parts fill the window exactly: 73 + 698 = 771 across, and 376 + 19 = 395 down.
        QCOMPARE(form->Panel1->geometry(), QRect(0, 0, 73, 376));
        QCOMPARE(form->Info->geometry(), QRect(73, 0, 698, 376));
        QCOMPARE(form->StatusBar1->geometry(), QRect(0, 376, 771, 19));

        const QPushButton* buttons[] = {form->OpenButton, form->StatusButton, form->SendButton, form->BitBtn4, form->BitBtn2};
        // The steps are uneven (58, 54, 58 and 58), so the tops are written out and not computed.
        const int tops[] = {10, 68, 122, 180, 238};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(buttons[i]->parentWidget(), form->Panel1);
            QCOMPARE(buttons[i]->geometry(), QRect(9, tops[i], 56, 56));
            QVERIFY(buttons[i]->text().isEmpty());
            QVERIFY(!buttons[i]->icon().isNull());
        }
        // Tab order: the five buttons in turn; the text box is not a tab stop.
        QList<QWidget*> order;
        // The focus chain is a ring that also holds widgets Tab does not stop at, so those are
        // passed over. With fewer than five stops the walk would go round and collect the first
        // ones again, and the comparison would fail.
        for (QWidget* w = form->OpenButton; order.size() < 5; w = w->nextInFocusChain()) {
            if (w->focusPolicy() & Qt::TabFocus)
                order << w;
        }
        QCOMPARE(order, (QList<QWidget*>{form->OpenButton, form->StatusButton, form->SendButton, form->BitBtn4, form->BitBtn2}));
        QVERIFY(!(form->Info->focusPolicy() & Qt::TabFocus));
    }

    void initialState()
    {
        QVERIFY(form->OpenButton->toolTip().isEmpty());
        QCOMPARE(form->StatusButton->toolTip(), QStringLiteral("Статус"));
        QCOMPARE(form->SendButton->toolTip(), QStringLiteral("Отправить документ"));
        QCOMPARE(form->BitBtn4->toolTip(), QStringLiteral("Проверка ТД/МДП"));
        QCOMPARE(form->BitBtn2->toolTip(), QStringLiteral("Выход из программы"));
        QVERIFY(form->OpenButton->isEnabled());
        // Asking for a status needs no open document, so this button works from the start; sending
        // and the check wait for a document.
        QVERIFY(form->StatusButton->isEnabled());
        QVERIFY(!form->SendButton->isEnabled());
        QVERIFY(!form->BitBtn4->isEnabled());
        QVERIFY(form->BitBtn2->isEnabled());

        QVERIFY(form->Info->isReadOnly());
        QCOMPARE(form->Info->toolTip(), QStringLiteral("Краткая информация"));
        QCOMPARE(form->Info->lineWrapMode(), QTextEdit::NoWrap);
        QCOMPARE(form->Info->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(form->Info->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(form->Info->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(form->Info->font().pixelSize(), 13);
        QVERIFY(form->Info->toPlainText().isEmpty());

        QCOMPARE(form->OpenDialog1.Filter, QStringLiteral("Файлы XML|*.xml"));
        QVERIFY(form->DocumentFile.isEmpty());
        QVERIFY(form->RegNumber.isEmpty());
        QVERIFY(form->DocKind.empty());
        QVERIFY(form4->isHidden());
        QVERIFY(preview->isHidden());
        QVERIFY(preview->PageText.isEmpty());
        QVERIFY(preview->PageRegNumber.isEmpty());
    }

    void recognisedDocument_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        // Whether the button for checking ТД and МДП has to be enabled: for the transit
        // declaration and the carnet it is, for the other kinds here it is not.
        QTest::addColumn<bool>("check");
        QTest::newRow("declaration") << Sample("declaration_im40.xml") << QStringLiteral("ДТ") << false;
        QTest::newRow("transit") << Sample("transit_declaration_tt.xml") << QStringLiteral("ТД") << true;
        QTest::newRow("carnet") << Sample("tir_carnet.xml") << QStringLiteral("МДП") << true;
        QTest::newRow("value declaration") << Sample("customs_value_declaration.xml") << QStringLiteral("ДТС") << false;
        QTest::newRow("arrival") << Sample("preliminary_arrival_road.xml") << QStringLiteral("PIAVTO") << false;
    }

    void recognisedDocument()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(bool, check);
        // A number and a status text as an earlier document would leave them. Without them the
        // checks for emptiness below would pass even if nothing was cleared.
        form->RegNumber = QStringLiteral("10216100/150324/0012345");
        form->StatusBar1->showMessage(QStringLiteral("Получен номер 10216100/150324/0012345"));
        Select(file);
        QCOMPARE(form->DocumentFile, file);
        QVERIFY(form->RegNumber.isEmpty());
        QCOMPARE(Kind(*form), kind);
        QVERIFY(form->SendButton->isEnabled());
        QCOMPARE(form->BitBtn4->isEnabled(), check);
        QVERIFY(form->StatusBar1->currentMessage().isEmpty());
        QVERIFY(dialogs.Messages.empty());
        // The number has been cleared by now, so the expected summary is the one without a number.
        ExpectSummaryOf(file);
    }

    void registrationNumberLine()
    {
        // The fields are set by hand because choosing the file through Select() would clear the
        // number that has to appear in the text.
        form->DocumentFile = Sample("tir_carnet.xml");
        form->RegNumber = QStringLiteral("10005000/010124/0000001");
        form->ShowDocumentSummary();
        QVERIFY(form->Info->toPlainText().startsWith(
            QStringLiteral("Тип документа: МДП\nРегистрационный номер: 10005000/010124/0000001\n")));
        QCOMPARE(preview->PageText, form->Info->toPlainText());
    }

    // After a valid document, a file that is not XML or an XML of no known kind leaves nothing to send: the
    // bytes of the bad file would go to the server as the kind of the document before.
    void notXmlWarnsAndForgetsTheDocumentBefore()
    {
        const QString transit = Sample("transit_declaration_tt.xml");
        // A transit declaration enables both buttons, so finding them disabled later shows that
        // the bad file switched them off.
        Select(transit);
        const QString plain = Write("notes.xml", "Это просто текст, не XML.");
        Select(plain);
        QVERIFY(form->Info->toPlainText().isEmpty());
        QCOMPARE(dialogs.Messages.size(), std::size_t{1});
        const MessageRequest& m = dialogs.Messages[0];
        QCOMPARE(m.Owner, static_cast<QWidget*>(form.get()));
        QCOMPARE(m.Text, QStringLiteral("Заданный файл не является правильным файлом XML"));
        QCOMPARE(m.Caption, QStringLiteral("Внимание!"));
        QCOMPARE(m.Icon, MessageIcon::Warning);
        QCOMPARE(m.Buttons, MessageButtons::Ok);
        // The bad file is still the one named as chosen; it is the empty kind and the disabled
        // buttons that keep it from being sent.
        QCOMPARE(form->DocumentFile, plain);
        QVERIFY(form->DocKind.empty());
        QVERIFY(!form->SendButton->isEnabled());
        QVERIFY(!form->BitBtn4->isEnabled());
        QVERIFY(preview->PageText.isEmpty());
        QCOMPARE(form->DocumentName->text(), QStringLiteral("Файл: notes.xml"));
    }

    void unknownDocumentDisablesTheButtonsAndEmptiesTheSummary()
    {
        // Leaves both buttons enabled and a summary on the screen, so that the next choice has
        // something to undo.
        Select(Sample("tir_carnet.xml"));
        Select(Write("invoice.xml", "<?xml version='1.0'?><Invoice><Number>1</Number></Invoice>"));
        QVERIFY(!form->SendButton->isEnabled());
        QVERIFY(!form->BitBtn4->isEnabled());
        QVERIFY(form->Info->toPlainText().isEmpty());
        QVERIFY(preview->PageText.isEmpty());
        QVERIFY(form->DocKind.empty());
        // Well-formed XML of an unknown kind gives no warning, unlike a file that is not XML.
        QVERIFY(dialogs.Messages.empty());
        QCOMPARE(form->DocumentName->text(), QStringLiteral("Файл: invoice.xml"));
    }

    void theFileNameIsShownAsPlainText()
    {
        // A name that looks like markup: the status bar and its hint show it as it is on the disk.
        const char* const bytes = "<b>ДТ <i>&amp; <img src=x>.xml";
        const QString name = QString::fromUtf8(bytes);
        // The content is of no known kind, which does not matter: the name is shown for such a
        // file too.
        Select(Write(bytes, "<?xml version='1.0'?><Invoice/>"));
        QCOMPARE(form->DocumentName->text(), QStringLiteral("Файл: ") + name);
        // The hint is rich text, so it is rendered here the way a tooltip would be. A name put in
        // without escaping would lose its tags and have &amp; turned into a bare &, and the plain
        // text would no longer match the path.
        QTextDocument hint;
        hint.setHtml(form->DocumentName->toolTip());
        QVERIFY(Qt::mightBeRichText(form->DocumentName->toolTip()));
        QCOMPARE(hint.toPlainText(), QDir::toNativeSeparators(QFileInfo(form->DocumentFile).absoluteFilePath()));
        QVERIFY(hint.toPlainText().endsWith(name));
    }

    void folderAfterFileKeepsTheSummary()
    {
        const QString file = Sample("declaration_im40.xml");
        Select(file);
        form->RegNumber = QStringLiteral("R-1");
        form->StatusBar1->showMessage(QStringLiteral("Получен номер: 7"));
        // A folder takes the place of the path and clears the number and the status text, but the
        // kind, the send button and the summary stay those of the file chosen before it.
        Select(dir.path());
        QCOMPARE(form->DocumentFile, dir.path());
        QVERIFY(form->RegNumber.isEmpty());
        QVERIFY(form->StatusBar1->currentMessage().isEmpty());
        QVERIFY(dialogs.Messages.empty());
        QCOMPARE(Kind(*form), QStringLiteral("ДТ"));
        QVERIFY(form->SendButton->isEnabled());
        ExpectSummaryOf(file);
    }

    void openButtonRunsTheDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("OK") << true;
        QTest::newRow("cancel") << false;
    }

    void openButtonRunsTheDialog()
    {
        QFETCH(bool, accept);
        const QString first = Sample("declaration_im40.xml");
        const QString last = Sample("customs_value_correction.xml");
        // The dialog goes through these selections in turn and then ends with OK or Cancel. The
        // folder in the middle must not keep the last file from being taken.
        dialogs.SetNextOpen({first, dir.path(), last}, accept);
        QTest::mouseClick(form->OpenButton, Qt::LeftButton);
        QCOMPARE(dialogs.OpenRequests.size(), std::size_t{1});
        QCOMPARE(dialogs.OpenRequests[0].Owner, static_cast<QWidget*>(form.get()));
        QCOMPARE(dialogs.OpenRequests[0].Filter, QStringLiteral("Файлы XML|*.xml"));
        if (accept) {
            // The last file selected is the document.
            QCOMPARE(form->DocumentFile, last);
            QCOMPARE(Kind(*form), QStringLiteral("КТС"));
            ExpectSummaryOf(last);
            QCOMPARE(form->DocumentName->text(), QStringLiteral("Файл: customs_value_correction.xml"));
        } else {
            // Cancelled with nothing open before: nothing is open after, whatever was browsed.
            QVERIFY(form->DocumentFile.isEmpty());
            QVERIFY(form->DocKind.empty());
            QVERIFY(form->Info->toPlainText().isEmpty());
            QVERIFY(!form->SendButton->isEnabled());
            QVERIFY(form->DocumentName->text().isEmpty());
        }
    }

    // Cancel brings back the document open before the dialog, its number and status bar text included; the
    // summary followed the selection meanwhile.
    void cancelReturnsToTheDocumentBefore()
    {
        const QString before = Sample("tir_carnet.xml");
        Select(before);
        // The number is set after the choice, which clears it, and the summary is made again so
        // that the text to be restored includes it.
        form->RegNumber = QStringLiteral("10005000/010124/0000001");
        form->ShowDocumentSummary();
        form->StatusBar1->showMessage(QStringLiteral("Получен номер: 10005000/010124/0000001"));
        const QString summaryBefore = form->Info->toPlainText();
        const QString browsed = Sample("declaration_im40.xml");
        dialogs.SetNextOpen({browsed}, false);
        QTest::mouseClick(form->OpenButton, Qt::LeftButton);
        QCOMPARE(form->DocumentFile, before);
        // Browsing cleared the number and the status text, so both must have been put back from
        // what was kept before the dialog opened.
        QCOMPARE(form->RegNumber, QStringLiteral("10005000/010124/0000001"));
        QCOMPARE(Kind(*form), QStringLiteral("МДП"));
        QCOMPARE(form->Info->toPlainText(), summaryBefore);
        QCOMPARE(preview->PageText, summaryBefore);
        QVERIFY(form->SendButton->isEnabled());
        QVERIFY(form->BitBtn4->isEnabled());
        QCOMPARE(form->StatusBar1->currentMessage(), QStringLiteral("Получен номер: 10005000/010124/0000001"));
        QCOMPARE(form->DocumentName->text(), QStringLiteral("Файл: tir_carnet.xml"));

        // Browsing shows each file's summary while the dialog is open.
        const QString nonXml = Write("browsed.xml", "не XML");
        // Set when the window shows the browsed file's summary at some moment. The final text
        // cannot tell, since cancelling has replaced it by then. An empty number is expected
        // because a selection clears it.
        bool followed = false;
        dialogs.SetNextOpen({nonXml, browsed}, false);
        connect(form->Info, &QTextEdit::textChanged, this, [&] {
            followed = followed || form->Info->toPlainText() == SummarizeDocument(browsed, QString()).Text;
        });
        QTest::mouseClick(form->OpenButton, Qt::LeftButton);
        QVERIFY(followed);
        QCOMPARE(form->DocumentFile, before);
        QCOMPARE(form->Info->toPlainText(), summaryBefore);
        QVERIFY(form->SendButton->isEnabled());

        // The document before is gone from the disk: cancel leaves nothing to send.
        const QString vanishing = Write("vanishing.xml", FileBytes(Sample("declaration_im40.xml")));
        // Chosen while it exists and deleted afterwards, so the form still holds the path of a
        // file that can no longer be read.
        Select(vanishing);
        QVERIFY(QFile::remove(vanishing));
        dialogs.SetNextOpen({before}, false);
        QTest::mouseClick(form->OpenButton, Qt::LeftButton);
        // The path comes back as it was, but the file is read again and not found, so the summary
        // is empty and sending is off.
        QCOMPARE(form->DocumentFile, vanishing);
        QVERIFY(!form->SendButton->isEnabled());
        QVERIFY(form->Info->toPlainText().isEmpty());
    }

    void aTypedFileNameIsOpened()
    {
        const QString typed = Sample("customs_value_correction.xml");
        // The name is typed and not picked in the list, so the document has to come from the
        // accepted name.
        dialogs.SetNextOpenTyped(typed);
        QTest::mouseClick(form->OpenButton, Qt::LeftButton);
        QCOMPARE(form->DocumentFile, typed);
        QCOMPARE(Kind(*form), QStringLiteral("КТС"));
        ExpectSummaryOf(typed);
        QVERIFY(form->SendButton->isEnabled());
    }

    // The open dialog starts in the folder of the document opened last, also after a new start, as long as that
    // folder is there; what the file names is taken only when it is a folder on the disk.
    void theLastFolderIsRememberedForTheNextStart()
    {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("incoming")));
        const QString folder = dir.filePath(QStringLiteral("incoming"));
        const QString document = folder + QStringLiteral("/declaration.xml");
        QVERIFY(QFile::copy(Sample("declaration_im40.xml"), document));
        dialogs.SetNextOpen({document}, true);
        QTest::mouseClick(form->OpenButton, Qt::LeftButton);
        QCOMPARE(form->DocumentFile, document);

        // Plays a new start of the program: deletes the windows, makes new ones, clicks the open
        // button and returns the folder the dialog was asked to begin in. What is remembered can
        // then only come from the file on the disk.
        const auto startsIn = [this] {
            cleanup();
            Create();
            // Drops the requests made before, so that entry 0 is from this click; at() throws if
            // no dialog was asked for.
            dialogs.OpenRequests.clear();
            QTest::mouseClick(form->OpenButton, Qt::LeftButton);
            return dialogs.OpenRequests.at(0).Directory;
        };
        QCOMPARE(startsIn(), folder);

        // The file still names the folder, but it is not on the disk any more, so the dialog is
        // given no folder.
        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(startsIn(), QString());
        // Three contents that must not be used: a relative name, the path of a file that exists
        // but is not a folder, and 70000 slashes, far longer than a usable path.
        for (const QByteArray& kept : {QByteArray("incoming"), Sample("tir_carnet.xml").toUtf8(), QByteArray(70000, '/')}) {
            QFile file(LastFolderFile());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(kept);
            // Closed before the next start reads it, so that the bytes are on the disk.
            file.close();
            QCOMPARE(startsIn(), QString());
        }
    }

    void formShowWithArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("opened");
        // One argument is opened as the document; with none or with two, nothing is opened, not
        // even the first.
        QTest::newRow("one") << QStringList{Sample("declaration_im40.xml")} << true;
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("two") << QStringList{Sample("declaration_im40.xml"), Sample("tir_carnet.xml")} << false;
    }

    void formShowWithArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, opened);
        // Replaces the windows that init() made without arguments.
        Create(arguments);
        form->show();  // OnShow runs FormShow
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        if (opened) {
            QCOMPARE(form->DocumentFile, arguments.constFirst());
            QCOMPARE(Kind(*form), QStringLiteral("ДТ"));
            ExpectSummaryOf(arguments.constFirst());
        } else {
            // Two arguments end in the same state as none: no document, an empty summary and
            // nothing to send.
            QVERIFY(form->DocumentFile.isEmpty());
            QVERIFY(form->Info->toPlainText().isEmpty());
            QVERIFY(!form->SendButton->isEnabled());
        }
    }

    void escapeClosesTheWindow()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // An ordinary key in the text box must not close the window; the check for visibility
        // further down covers this too.
        QTest::keyClick(form->Info, Qt::Key_A);
        // The status button shows the status window modally; closing it gives the main window back.
        CloseWhenShown(*form4);
        // The key press returns once the status window has closed, which is why its closing is
        // arranged before this line.
        QTest::keyClick(form->StatusButton, Qt::Key_Space);
        QVERIFY(form->isVisible());
        QTest::keyClick(form->StatusButton, Qt::Key_Escape);
        QVERIFY(!form->isVisible());

        // Closing only hid the window, so it can be shown again. This time Escape is pressed in
        // the text box, which receives keys itself and must still let this one close the window.
        form->show();
        QTest::keyClick(form->Info, Qt::Key_Escape);
        QVERIFY(!form->isVisible());
    }

    void exitButtonClosesTheWindow()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
        QVERIFY(!form->isVisible());
    }
};

// Makes the application object and runs the tests in a program of their own. The moc file has to
// be included after the class, since Q_OBJECT is used in a .cpp file.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
