/*
 * Draws a page through DrawPage, either straight onto the default printer or into a recorded
 * picture for showing on screen. FindDefaultPrinter supplies the resolution a caller can give
 * RecordPage, so that the recording is laid out in the printer's dots. PrintPage looks the printer
 * up afresh and reports the outcome with the printer's name, which PrintFailureText turns into a
 * message.
 */
#include "PagePrinter.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace quorvel {

namespace {

// Shared by the resolution lookup and the print job, so both work with the same A4 portrait page.
void SetUpPage(QPrinter& printer)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(QStringLiteral("Подтверждение регистрации"));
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
    // Replaces the bounds Qt calculates from the drawing, so that blank margins stay part of the
    // picture.
    recorded.Picture.setBoundingRect(QRect(QPoint(0, 0), recorded.Size));
    return recorded;
}

PrintResult PrintPage(const PageContent& page)
{
    // Without a default printer the job would go nowhere (or, with Qt, into a file the user never
    // asked for): it is not started at all.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull() || info.printerName().isEmpty())
        return {PrintOutcome::NoDefaultPrinter, {}};
    QPrinter printer(info, QPrinter::HighResolution);
    SetUpPage(printer);
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(info.printerName());
    QPainter painter;
    if (!printer.isValid() || !painter.begin(&printer))
        return {PrintOutcome::Failed, info.printerName()};
    DrawPage(painter, {static_cast<double>(printer.logicalDpiX()), static_cast<double>(printer.logicalDpiY())}, page);
    // Ending the painter closes the job, so a failure that shows up only after drawing still
    // counts as Failed.
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return {PrintOutcome::Failed, info.printerName()};
    return {PrintOutcome::Printed, info.printerName()};
}

QString PrintFailureText(const PrintResult& result)
{
    switch (result.Outcome) {
    case PrintOutcome::NoDefaultPrinter:
        return QStringLiteral("Принтер по умолчанию не назначен. Назначьте принтер по умолчанию "
                              "и повторите печать.");
    case PrintOutcome::Failed:
        return QStringLiteral("Не удалось напечатать страницу на принтере \"") + result.PrinterName
               + QStringLiteral("\".");
    case PrintOutcome::Printed:
        break;
    }
    // Printed ends here with an empty text, as there is nothing to report.
    return {};
}

}  // namespace quorvel
