// The Windows build's printing as Quorvel does it, for a test on Linux that runs this under Wine
// (WinePrintingTest.cpp beside it): finds the default printer, prints one confirmation page on
// it and writes what came of each on standard output, one line each, fields split by tabs:
//   default  NAME  DPI-X  DPI-Y        (or "default" alone when there is none)
//   outcome  Printed|NoDefaultPrinter|Failed|NotAConfirmation  PRINTER  REASON
//
//   quorvel_wine_print.exe NUMBER TEXT
#include "page/PagePrinter.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

namespace {

QString OutcomeName(quorvel::PrintOutcome outcome)
{
    switch (outcome) {
    case quorvel::PrintOutcome::Printed:
        return QStringLiteral("Printed");
    case quorvel::PrintOutcome::NoDefaultPrinter:
        return QStringLiteral("NoDefaultPrinter");
    case quorvel::PrintOutcome::Failed:
        return QStringLiteral("Failed");
    case quorvel::PrintOutcome::NotAConfirmation:
        return QStringLiteral("NotAConfirmation");
    }
    return QStringLiteral("?");
}

void WriteLine(const QStringList& fields)
{
    const QByteArray line = fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: quorvel_wine_print NUMBER TEXT\n", stderr);
        return 2;
    }
    if (const std::optional<quorvel::DefaultPrinter> found = quorvel::FindDefaultPrinter())
        WriteLine({QStringLiteral("default"), found->Name, QString::number(found->Dpi.X), QString::number(found->Dpi.Y)});
    else
        WriteLine({QStringLiteral("default")});
    const quorvel::PrintResult result = quorvel::PrintPage({arguments[2], arguments[1]});
    WriteLine({QStringLiteral("outcome"), OutcomeName(result.Outcome), result.PrinterName, result.Reason});
    return 0;
}
