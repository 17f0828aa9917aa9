/*
 * Runs a private CUPS daemon through a bash script and collects the PDFs its queue writes. Start()
 * picks a port and calls the script with the temporary folder, port and queue name; Server() and
 * Queue() then give a test what it needs to reach the printer. WaitForPdf() polls the folder's
 * "out" directory through Pdfs(), and the destructor calls the script again to stop a daemon that
 * did start. Server() is meaningful only after Start(), since the port is 0 before it.
 */
#include "tests/windows/support/CupsPdfPrinter.h"

#include "tests/transport/support/Loopback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <unistd.h>

namespace quorvel::testing {

namespace {

const QString script = QStringLiteral(QUORVEL_CUPS_PRINTER_SCRIPT);

// Runs the script to its end and returns its output, with stderr merged in so that a failure's
// text can serve as Error(). ok is true only for a normal exit with code 0 within 120 seconds.
QString Run(const QStringList& arguments, bool* ok)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"), QStringList{script} + arguments);
    *ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAll());
}

}  // namespace

// Binds to port 0 so the system picks a free port, and gives it up when probe goes out of scope.
// Another process can take it before the caller does, which is why Start() retries. Returns 0 when
// listening fails.
quint16 FreeLoopbackPort()
{
    Listener probe;
    return probe.Listen("127.0.0.1", 0) == 0 ? probe.Port() : 0;
}

CupsPdfPrinter::CupsPdfPrinter(bool makeDefault)
    : makeDefault_(makeDefault)
    , queue_(QStringLiteral("quorvel_test_%1").arg(QCoreApplication::applicationPid()))
{
}

CupsPdfPrinter::~CupsPdfPrinter()
{
    if (started_) {
        bool ok = false;
        Run({QStringLiteral("stop"), dir_.path()}, &ok);
    }
}

QString CupsPdfPrinter::WhyUnavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("the cups-pdf backend reads its settings only from /etc/cups, which needs root");
    if (!QFileInfo::exists(QStringLiteral("/usr/sbin/cupsd")) || !QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")))
        return QStringLiteral("cups or printer-driver-cups-pdf is not installed (scripts/install-deps.sh installs them)");
    return {};
}

// Makes up to three attempts, each on a fresh port. error_ keeps the output of the latest start,
// even a successful one. Calling it again after success starts nothing and returns true.
bool CupsPdfPrinter::Start()
{
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
        port_ = FreeLoopbackPort();
        bool ok = false;
        QStringList arguments{QStringLiteral("start"), dir_.path(), QString::number(port_), queue_};
        if (!makeDefault_)
            arguments << QStringLiteral("nodefault");
        error_ = Run(arguments, &ok);
        started_ = ok;
        if (!ok) {  // the port may have been taken meanwhile: clean up and try another
            // The result of this stop overwrites ok, which is harmless because started_ has
            // already been set from the start.
            Run({QStringLiteral("stop"), dir_.path()}, &ok);
        }
    }
    return started_;
}

QString CupsPdfPrinter::Server() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QStringList CupsPdfPrinter::Pdfs() const
{
    QStringList found;
    const QDir out(dir_.filePath(QStringLiteral("out")));
    for (const QFileInfo& file : out.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
        found << file.absoluteFilePath();
    return found;
}

// Only the sleeps count towards the timeout: 3000 ms means 30 checks, 100 ms apart. A timeout of 0
// returns empty without looking.
QString CupsPdfPrinter::WaitForPdf(int timeoutMs) const
{
    // cups-pdf writes the file through Ghostscript and then hands it over; wait until its end
    // marker is there.
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        for (const QString& pdf : Pdfs()) {
            QFile file(pdf);
            if (file.open(QIODevice::ReadOnly) && file.size() > 0 && file.readAll().trimmed().endsWith("%%EOF"))
                return pdf;
        }
        QThread::msleep(100);
    }
    return {};
}

QString PdfPageToImage(const QString& pdf, int dpi)
{
    // With -singlefile pdftoppm adds no page number, so "a.pdf" becomes "a.pdf-page.png" beside
    // it. That name does not match *.pdf, so Pdfs() does not count it.
    const QString prefix = pdf + QStringLiteral("-page");
    QProcess process;
    process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                               QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                               QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, prefix});
    process.waitForFinished(120000);
    return prefix + QStringLiteral(".png");
}

}  // namespace quorvel::testing
