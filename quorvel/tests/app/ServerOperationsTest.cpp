// Send, store, check and status against the customs-data test server, through the real transport.
#include "tests/app/ServerTestFixture.h"

using namespace servertest;

namespace {

// Matches both sides of the slashes exactly: 10005000/151226/0000009 passes, a serial of six
// digits does not. By default \d takes ASCII digits only, so a lookalike letter in place of a
// digit fails too.
const QRegularExpression kRegistrationNumber(QStringLiteral("^10005000/\\d{6}/\\d{7}$"));

}  // namespace

// Each test drives the real windows and then compares several records of the same exchange: the
// requests the server received, the texts and numbers of the status windows in shown, the main
// window's own fields, and the messages in dialogs_. NewRequests() is checked for its size as well
// as its content, so an extra request fails a test just as a missing one does.
class ServerOperationsTest : public ServerTestFixture {
    Q_OBJECT

public:
    using ServerTestFixture::ServerTestFixture;

private slots:
    // The session's signals arrive on the window's thread, in order, and the main window follows them: locked
    // and saying so while the request runs, back as it was after it.
    void theWindowFollowsTheSessionsReports()
    {
        Open(Sample("declaration_im40.xml"));
        std::vector<QString> reports;
        bool onWindowThread = true;
        // The lambdas hold references to locals of this test, so the exchange has to be over
        // before it returns. Passing the form as context runs them on its thread and ends the
        // connections with it.
        connect(&form->Session(), &ServerSession::busyChanged, form.get(), [&](bool busy) {
            onWindowThread = onWindowThread && QThread::currentThread() == form->thread();
            reports.push_back(busy ? QStringLiteral("busy") : QStringLiteral("idle"));
            // Checked inside the signal itself, so the main window must already have reacted by
            // the time this later connection is called. A failed QCOMPARE leaves only the lambda,
            // but QTest still counts the failure; the report is pushed first so that the order
            // stays complete.
            if (busy)
                QCOMPARE(form->StatusBar1->currentMessage(), QStringLiteral("Обмен с сервером… Esc — прервать запрос"));
            QCOMPARE(form->SendButton->isEnabled(), !busy);
        });
        connect(&form->Session(), &ServerSession::finished, form.get(), [&](const RequestOutcome& outcome) {
            onWindowThread = onWindowThread && QThread::currentThread() == form->thread();
            // Everything other than a send is noted as "status", which is enough here because a
            // declaration is sent and then asked about.
            reports.push_back(outcome.Operation == ServerOperation::Send ? QStringLiteral("send") : QStringLiteral("status"));
        });
        // Called directly instead of through Click(), so that the running state can be seen before
        // Settle() lets the exchange finish.
        form->SendDocument();
        QVERIFY(form->RequestRunning());
        Settle();
        QVERIFY(onWindowThread);
        // The outcome of a request arrives before its idle report, and the status request is a
        // second busy period of its own: the session is idle for a moment between the two.
        const std::vector<QString> expected{QStringLiteral("busy"), QStringLiteral("send"), QStringLiteral("idle"),
                                            QStringLiteral("busy"), QStringLiteral("status"), QStringLiteral("idle")};
        QCOMPARE(reports, expected);
        // Two requests but one window: the number and its status are shown together.
        QCOMPARE(shown.size(), std::size_t{1});
    }

    void qtsOwnTextsSpeakRussian()
    {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel
                               | QMessageBox::Open);
        // Button texts may carry an ampersand that marks the shortcut letter, so "&Да" has to be
        // compared as "Да". button() returns null for a button not in the box, so each one asked
        // about must be in the set above.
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

    // Follows one number through every place it must reach: the status bar, the document summary,
    // the body of the status request, the server's own store and the status window.
    void sendingADeclarationShowsItsNumberAndStatus()
    {
        const QString path = Sample("declaration_im40.xml");
        Open(path);
        QCOMPARE(QString::fromStdString(form->DocKind), QStringLiteral("ДТ"));
        Click(form->SendButton);

        QVERIFY(dialogs_.Messages.empty());
        const QString number = form->RegNumber;
        QVERIFY2(kRegistrationNumber.match(number).hasMatch(), qPrintable(number));
        QCOMPARE(form->StatusBar1->currentMessage(), QStringLiteral("Получен номер ") + number);
        QVERIFY(form->Info->toPlainText().contains(number));

        const auto requests = NewRequests();
        QCOMPARE(requests.size(), std::size_t{2});
        QCOMPARE(requests[0].path, std::string("/quorvel/"));
        // Despite this content type the body is the file's raw bytes with no form encoding, as the
        // next comparison shows.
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
        // Status, date and message each end with a line break, so the split gives those three
        // lines and an empty fourth.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Зарегистрирован"));
        QVERIFY(lines[1].startsWith(QDate::currentDate().toString(Qt::ISODate)));
        QCOMPARE(lines[2], QStringLiteral("Документ зарегистрирован под номером ") + number);
    }

    // The last two columns are separate because they do not always agree: PIAVTO is stored like ТД
    // and МДП, yet its number stays editable in the status window.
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
        // The temporary UTF-8 array lives until the end of this statement, so the pointer is valid
        // for the whole call to Sample().
        const QString path = Sample(sample.toUtf8().constData());
        Open(path);
        Click(form->SendButton);

        QVERIFY(dialogs_.Messages.empty());
        const QString number = form->RegNumber;
        const auto requests = NewRequests();
        QVERIFY(!requests.empty());
        QCOMPARE(QByteArray::fromStdString(requests[0].body), FileBytes(path));
        QCOMPARE(QByteArray::fromStdString(*server_->Document(number.toStdString())), FileBytes(path));
        // A stored document gets a plain run of digits and no status request follows, hence one
        // request. A sent one gets a number with slashes and is asked about at once, hence two.
        if (stored) {
            QCOMPARE(requests.size(), std::size_t{1});
            QCOMPARE(requests[0].path, std::string("/quorvel/storetocou.php"));
            QVERIFY(QRegularExpression(QStringLiteral("^\\d+$")).match(number).hasMatch());
            // The stored case has a colon after "номер", the sent case below has none; the two
            // texts are not interchangeable.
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
        // A fixed number both locks the number field and hides the request button, so the user
        // cannot ask for the status of another number from that window.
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
        // The length must be given: without it the constructor would stop at the leading zero and
        // append nothing. It counts that zero and the 23 characters of the comment, 24 in all.
        file.write(bytes + QByteArray("\0<!-- after the zero -->", 24));
        file.close();
        Open(path);
        Click(form->SendButton);
        QCOMPARE(QByteArray::fromStdString(NewRequests().at(0).body), bytes);
    }

    void checkReportsTheServersFindings_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no errors") << int(Fault::None) << QStringLiteral("Ошибок не обнаружено.");
        // The heading runs straight into the first finding with no line break, while each finding
        // ends with one; the comparison is exact, so both details matter.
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
        // Left in the number field on purpose: the empty number expected below shows that a check
        // clears what was there before.
        form4->Edit1->setText(QStringLiteral("typed before"));
        Click(form->BitBtn4);

        QVERIFY(dialogs_.Messages.empty());
        // A check yields no number, so no status request may follow it and the status bar ends up
        // blank.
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
        // The inner element is never closed, so the end tag does not match and the file is not
        // well-formed XML.
        file.write("<ESADout_CU><unclosed></ESADout_CU>");
        file.close();
        // The path is set and the handler called directly, bypassing the open dialog, so that the
        // broken file reaches the server. Settle() then has to wait for the answer.
        form->DocumentFile = path;
        form->BitBtn4Click();
        Settle();
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY(shown[0].text.startsWith(QStringLiteral("Ошибка обработки документа.[Критическая] Документ не является")));
    }

    void statusFromTheMainWindowAndFromTheStatusWindow()
    {
        Open(Sample("customs_value_declaration.xml"));
        Click(form->SendButton);
        const QString number = form->RegNumber;
        QCOMPARE(shown.size(), std::size_t{1});

        // The status button shows the last answer again, with the number the main window knows.
        QTest::mouseClick(form->StatusButton, Qt::LeftButton);
        QCOMPARE(shown.size(), std::size_t{2});
        QCOMPARE(shown[1].number, number);
        QCOMPARE(shown[1].text, shown[0].text);
        // Still the send and its status request from before: showing the last answer again costs
        // no new request.
        QCOMPARE(NewRequests().size(), std::size_t{2});

        // "Запрос" in the status window asks about the number typed there; RegNumber stays.
        form4->RichEdit1->clear();
        // Goes through the window's request hook without filling the field. The text has
        // characters outside ASCII to show that the body is plain UTF-8, neither percent-encoded
        // nor reduced to a local code page.
        form4->OnRequestStatus(QStringLiteral("№ 77/неизвестный"));
        Settle();
        QCOMPARE(NewRequests().size(), std::size_t{3});
        QCOMPARE(QByteArray::fromStdString(NewRequests()[2].body), QStringLiteral("№ 77/неизвестный").toUtf8());
        QCOMPARE(form4->RichEdit1->toPlainText(),
                 QStringLiteral("Документ не найден\nДокумент с номером \"№ 77/неизвестный\" на сервере не "
                                "зарегистрирован\n"));
        QCOMPARE(form->RegNumber, number);

        form4->OnRequestStatus(number);
        Settle();
        // The text starts with the new status, so the "not found" answer before it was replaced,
        // not added to.
        QVERIFY(form4->RichEdit1->toPlainText().startsWith(QStringLiteral("Зарегистрирован\n")));
        QVERIFY(dialogs_.Messages.empty());
    }

    // With nothing sent yet the window still opens, with an empty number that can be typed in, and
    // opening it asks the server nothing.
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
        // Each number in the answer gets its own status request and window, in order, so A-1 is
        // shown first and B-2 last, and the last one stays in RegNumber. The server never
        // registered either, hence "not found".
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
        // Only the chosen operation gets the fixed answer; a status request that follows is still
        // answered by the server itself. The operation travels through the table as an int and is
        // cast back here.
        server_->SetAnswer(static_cast<Operation>(operation), {200, "text/xml", answer.toStdString()});
        Open(Sample(operation == int(Operation::Store) ? "tir_carnet.xml" : "declaration_im40.xml"));
        Click(form->SendButton);
        QVERIFY(dialogs_.Messages.empty());
        QCOMPARE(form->RegNumber, regNumber);
        QCOMPARE(shown.size(), std::size_t(windowsShown));
        // front() and back() are undefined on an empty vector, so the rows without a window must
        // not reach them.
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
        // A missing date leaves no blank line behind: the status and the message simply follow
        // each other.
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
        // Both rows come with HTTP 500, so the body is read whatever the status code. The prefix e
        // and its made-up namespace show that elements are found without the usual soap names.
        server_->SetAnswer(Operation::Status, {500, "text/xml", answer.toStdString()});
        // Without this text the row that expects an empty field would pass even if the answer
        // never touched it.
        form4->RichEdit1->setPlainText(QStringLiteral("old text"));
        form4->OnRequestStatus(QStringLiteral("10005000/010126/0000001"));
        Settle();
        QCOMPARE(form4->RichEdit1->toPlainText(), expected);
        QVERIFY(dialogs_.Messages.empty());
    }
};

// Returns what qExec returns, the number of failed tests, so zero means that all passed. The test
// works on the caller's dialogs, which must outlive this call.
int RunServerOperationsTest(RecordingDialogs& dialogs, int argc, char* argv[])
{
    ServerOperationsTest test(dialogs);
    return QTest::qExec(&test, argc, argv);
}

#include "ServerOperationsTest.moc"
