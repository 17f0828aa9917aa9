#include "page/PagePrinter.h"

#include "page/PrintQueue.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace quorvel {

namespace {

void SetUpPage(QPrinter& printer)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(QStringLiteral("Подтверждение регистрации"));
    // The page's millimetres count from the sheet's corner, as in the preview: no driver margins added.
    printer.setFullPage(true);
}

}  // namespace

std::optional<DefaultPrinter> FindDefaultPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull() || info.printerName().isEmpty())
        return std::nullopt;
    QPrinter printer(info, QPrinter::HighResolution);
    SetUpPage(printer);
    if (!printer.isValid())
        return std::nullopt;
    return DefaultPrinter{info.printerName(),
                          {static_cast<double>(printer.logicalDpiX()), static_cast<double>(printer.logicalDpiY())}};
}

RecordedPage RecordPage(const PageContent& page, Resolution device)
{
    RecordedPage recorded;
    recorded.Size = SizePageMetafile(device);
    QPainter painter(&recorded.Picture);
    DrawPage(painter, device, page);
    painter.end();
    recorded.Picture.setBoundingRect(QRect(QPoint(0, 0), recorded.Size));
    return recorded;
}

PrintResult PrintPage(const PageContent& page)
{
    if (const QString refusal = ConfirmationRefusal(page); !refusal.isEmpty())
        return {PrintOutcome::NotAConfirmation, {}, refusal};
    // Without a default printer the job would go nowhere (or, with Qt, into a file the user never
    // asked for): it is not started at all.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull() || info.printerName().isEmpty()) {
        // Qt lists no printer that refuses jobs; the print system still names it as the default.
        const QString queue = printqueue::DefaultQueue();
        if (const QString refusal = queue.isEmpty() ? QString() : printqueue::Refusal(queue); !refusal.isEmpty())
            return {PrintOutcome::Failed, queue, refusal};
        return {PrintOutcome::NoDefaultPrinter, {}};
    }
    const QString name = info.printerName();
    // A queue that takes no jobs (or a stopped printer) would swallow the page without a word.
    if (const QString refusal = printqueue::Refusal(name); !refusal.isEmpty())
        return {PrintOutcome::Failed, name, refusal};
    const std::int32_t newestBefore = printqueue::NewestJob(name);
    QPrinter printer(info, QPrinter::HighResolution);
    SetUpPage(printer);
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(name);
    QPainter painter;
    if (!printer.isValid() || !painter.begin(&printer))
        return {PrintOutcome::Failed, name, {}};
    DrawPage(painter, {static_cast<double>(printer.logicalDpiX()), static_cast<double>(printer.logicalDpiY())}, page);
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return {PrintOutcome::Failed, name, {}};
    if (const QString failure = printqueue::JobFailure(name, newestBefore); !failure.isEmpty())
        return {PrintOutcome::Failed, name, failure};
    return {PrintOutcome::Printed, name, {}};
}

QString PrintFailureText(const PrintResult& result)
{
    switch (result.Outcome) {
    case PrintOutcome::NoDefaultPrinter:
        return QStringLiteral("Принтер по умолчанию не назначен. Назначьте принтер по умолчанию "
                              "и повторите печать.");
    case PrintOutcome::Failed: {
        QString text = QStringLiteral("Не удалось напечатать страницу на принтере \"") + result.PrinterName
                       + QStringLiteral("\".");
        // What the print system said, on a line of its own below the message.
        if (!result.Reason.isEmpty())
            text += QStringLiteral("\n") + result.Reason;
        return text;
    }
    case PrintOutcome::NotAConfirmation:
        return result.Reason;
    case PrintOutcome::Printed:
        break;
    }
    return {};
}

}  // namespace quorvel
