#pragma once

#include "page/PageDrawing.h"

#include <QPicture>
#include <QString>

#include <optional>

namespace quorvel {

// The system's default printer: on Linux the CUPS default destination, on Windows the one the
// control panel marks. Nothing when none is set or the print system cannot be reached.
struct DefaultPrinter {
    QString Name;
    Resolution Dpi;
};
std::optional<DefaultPrinter> FindDefaultPrinter();

// The page recorded once at a resolution, ready to be scaled onto the screen.
struct RecordedPage {
    QPicture Picture;
    QSize Size;  // A4 in pixels of that resolution
};
RecordedPage RecordPage(const PageContent& page, Resolution device);

// What became of a print job.
enum class PrintOutcome {
    Printed,
    NoDefaultPrinter,
    Failed,
    NotAConfirmation  // the page has no number, or a bar code that cannot carry it (Reason says which)
};
struct PrintResult {
    PrintOutcome Outcome = PrintOutcome::Failed;
    QString PrinterName;
    QString Reason = {};  // what the print system said of a failed job; empty when it said nothing
};

// Prints the page as one job on the default printer, with no dialog. A page that may not go out as a
// confirmation of registration (ConfirmationRefusal) starts no job.
PrintResult PrintPage(const PageContent& page);

// The message a user sees when the page could not be printed.
QString PrintFailureText(const PrintResult& result);

}  // namespace quorvel
