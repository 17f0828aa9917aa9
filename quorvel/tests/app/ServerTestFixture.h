#pragma once

// What the tests of the main window's server operations share: the customs-data test server on port 443 of a
// loopback address of their own with a certificate of an authority made here (trusted through SSL_CERT_FILE),
// the main window with its status window and preview, and a watcher that notes what the modal status window
// showed each time and closes it.
#include "CustomsServer.h"
#include "tests/transport/support/Loopback.h"
#include "tests/transport/support/ScriptedProxy.h"
#include "tests/transport/support/TestPki.h"

#include "config/Config.h"
#include "transport/HttpsRequest.h"
#include "app/MainForm.h"
#include "windows/PreviewFrm.h"
#include "app/QtTranslations.h"
#include "tests/app/RecordingDialogs.h"
#include "app/TApplication.h"
#include "windows/Unit4.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>

// A header of this test program only: the tests read as if they were inside the program.
using namespace quorvel;
using customs_test::Answer;
using customs_test::CustomsServer;
using customs_test::Fault;
using customs_test::Operation;

namespace servertest {

inline QString Sample(const char* name)
{
    return QStringLiteral(QUORVEL_SAMPLES_DIR "/") + QString::fromUtf8(name);
}

inline QByteArray FileBytes(const QString& path)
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


}  // namespace servertest

using servertest::StatusWindowShown;

class ServerTestFixture : public QObject {
    Q_OBJECT

public:
    explicit ServerTestFixture(RecordingDialogs& dialogs)
        : dialogs_(dialogs)
    {
    }

protected:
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
        return StartServer(seed, address, [this, trusted](const std::string& a) {
            const testing::CertRequest request{{a}, {}};
            return trusted ? pki_.Issue(request) : testing::TestPki::SelfSigned(request);
        });
    }

    // The same with the certificate the test makes for the address the server got.
    std::unique_ptr<CustomsServer> StartServer(const char* seed, std::string& address,
                                               const std::function<testing::Identity(const std::string&)>& certificate)
    {
        auto server = std::make_unique<CustomsServer>();
        const int error = testing::OnOwn443(seed, [&](const std::string& a) {
            address = a;
            return server->Listen(a, 443);
        });
        lastListenError_ = error;
        if (error != 0)
            return nullptr;
        const testing::Identity identity = certificate(address);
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

    // Waits until what the windows started has ended: the session's outcome shown, and all that followed it
    // (the statuses of a send's numbers, the status window) done. Nothing to wait for when nothing started.
    void Settle()
    {
        if (!form->OperationRunning())
            return;
        QSignalSpy ended(form.get(), &TForm1::OperationEnded);
        QVERIFY(ended.wait(60000));
    }

    // A click on a button that may start a request, and its end.
    void Click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
    }

    // A copy of a sample in the test's folder, opened.
    QString OpenCopy(const char* sample, const QString& name)
    {
        const QString path = dir_.filePath(name);
        QFile::remove(path);
        QFile::copy(servertest::Sample(sample), path);
        Open(path);
        return path;
    }
    QString OpenCopy(const char* sample, const char* name) { return OpenCopy(sample, QString::fromUtf8(name)); }

    // Runs step once, while a request runs and ready() holds (polled, so a slow machine only makes it later).
    void DuringRequest(
        std::function<void()> step, std::function<bool()> ready = [] { return true; })
    {
        auto* poll = new QTimer(form.get());
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [this, poll, step, ready] {
            if (!form->RequestRunning() || !ready())
                return;
            poll->stop();
            step();
        });
        poll->start();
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
        server_ = StartServer(metaObject()->className(), true, address_);
        if (!server_ && (lastListenError_ == EACCES || lastListenError_ == EPERM))
            QSKIP("binding port 443 needs root (or CAP_NET_BIND_SERVICE); the server's port is fixed");
        QVERIFY2(server_ != nullptr, "the test server cannot listen on a loopback address");
    }

    void init()
    {
        dialogs_.Messages.clear();
        dialogs_.WhileShown = nullptr;
        server_->ClearFaults();
        server_->SetSlowDelay(std::chrono::milliseconds(3000));
        // A request the previous test walked away from (a closed window, a cancel) may still be
        // in the server's hands; it must not be counted as this test's.
        QVERIFY(server_->WaitUntilIdle(std::chrono::seconds(30)));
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
};
