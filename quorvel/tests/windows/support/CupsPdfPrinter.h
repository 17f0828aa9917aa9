#pragma once

#include <QString>
#include <QTemporaryDir>

namespace quorvel::testing {

// A CUPS daemon of the test's own on a free loopback port, with one cups-pdf queue whose PDFs land
// in the test's temporary folder. Stopped by the destructor.
class CupsPdfPrinter {
public:
    // makeDefault: whether the queue becomes the daemon's default destination.
    explicit CupsPdfPrinter(bool makeDefault = true);
    ~CupsPdfPrinter();
    CupsPdfPrinter(const CupsPdfPrinter&) = delete;
    CupsPdfPrinter& operator=(const CupsPdfPrinter&) = delete;

    // Why the daemon cannot be started here, or empty when it can (it needs root: the cups-pdf
    // backend reads its settings only from /etc/cups).
    static QString WhyUnavailable();

    bool Start();
    const QString& Error() const { return error_; }

    // "127.0.0.1:port", for CUPS_SERVER.
    QString Server() const;
    const QString& Queue() const { return queue_; }
    // The PDFs written so far.
    QStringList Pdfs() const;
    // Waits up to timeoutMs for a PDF to appear and be complete; empty when none came.
    QString WaitForPdf(int timeoutMs) const;

private:
    bool makeDefault_;
    QTemporaryDir dir_;
    quint16 port_ = 0;
    QString queue_;
    QString error_;
    bool started_ = false;
};

// A loopback port where nothing listens at the moment.
quint16 FreeLoopbackPort();

// Turns the first page of a PDF into an image file at the resolution with pdftoppm; returns its path.
QString PdfPageToImage(const QString& pdf, int dpi);

}  // namespace quorvel::testing
