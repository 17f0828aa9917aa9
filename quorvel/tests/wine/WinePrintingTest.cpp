// The Windows build's printing, for real: quorvel_wine_print.exe (quorvel/tests/wine/PrintPage.cpp) prints the
// confirmation page under Wine through Qt's Windows print support, GDI, Wine's PostScript driver and spooler,
// which hands the job to a CUPS daemon of the test's own (the libcups Wine loads into the Windows process
// honours CUPS_SERVER); the PDF the cups-pdf queue writes is read back.
// QUORVEL_WINE_PRINT names the program and QUORVEL_WINDOWS_FOLDER the deployed Quorvel folder, into a copy of
// which it goes to run beside quorvel.exe with its DLLs and plugins (scripts/windows-test.sh gives both, with
// the Wine prefix of its run in WINEPREFIX and its Xvfb display); without them each test skips itself.
#include "tests/windows/support/CupsPdfPrinter.h"
#include "tests/windows/support/PageImages.h"
#include "page/PageDrawing.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

const QString number = QStringLiteral("10216100/150324/0012345");

// What the program said: its "default" and "outcome" lines, split at the tabs (each empty when missing).
struct WinePrint {
    int ExitCode = -1;
    QStringList Default;
    QStringList Outcome;
    QString Output;
};

class WinePrinting : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString program = qEnvironmentVariable("QUORVEL_WINE_PRINT");
        const QString folder = qEnvironmentVariable("QUORVEL_WINDOWS_FOLDER");
        if (program.isEmpty() || folder.isEmpty())
            GTEST_SKIP() << "QUORVEL_WINE_PRINT and QUORVEL_WINDOWS_FOLDER are not set (scripts/windows-test.sh sets them)";
        // Qt finds the platform plugin beside the executable, as for quorvel.exe.
        QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QString copy = dir_.filePath(QDir(folder).relativeFilePath(file));
            QDir().mkpath(QFileInfo(copy).path());
            ASSERT_TRUE(QFile::copy(file, copy)) << file.toStdString();
        }
        program_ = dir_.filePath(QStringLiteral("quorvel_wine_print.exe"));
        ASSERT_TRUE(QFile::copy(program, program_)) << program.toStdString();
    }

    WinePrint Print(const QString& cupsServer, const QString& text)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CUPS_SERVER"), cupsServer);
        // The queue is the one CUPS names as its default, not one the caller's environment picks.
        environment.remove(QStringLiteral("LPDEST"));
        environment.remove(QStringLiteral("PRINTER"));
        // The program's own platform plugin, as Quorvel runs.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // A crash ends the program instead of waiting in Wine's debugger.
        const QString overrides = environment.value(QStringLiteral("WINEDLLOVERRIDES"));
        environment.insert(QStringLiteral("WINEDLLOVERRIDES"),
                           (overrides.isEmpty() ? QString() : overrides + QLatin1Char(';')) + QStringLiteral("winedbg.exe=d"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("WINE", QStringLiteral("wine64")), {program_, number, text});
        EXPECT_TRUE(process.waitForFinished(120000));
        WinePrint run;
        run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.Output = QString::fromUtf8(process.readAllStandardOutput());
        for (QString line : run.Output.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))  // the C library's text mode on Windows
                line.chop(1);
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.first() == QStringLiteral("default"))
                run.Default = fields;
            else if (fields.first() == QStringLiteral("outcome"))
                run.Outcome = fields;
        }
        run.Output += QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QTemporaryDir dir_;
    QString program_;
};

std::string Fields(const QStringList& line)
{
    return line.join(QLatin1Char('|')).toStdString();
}

QString PdfText(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}


}  // namespace

TEST_F(WinePrinting, ThePageGoesThroughTheSpoolerToTheDefaultQueueAndReadsBack)
{
    if (const QString why = CupsPdfPrinter::WhyUnavailable(); !why.isEmpty())
        GTEST_SKIP() << "no CUPS printer of the test's own: " << why.toStdString();
    CupsPdfPrinter printer;
    ASSERT_TRUE(printer.Start()) << printer.Error().toStdString();

    const QString body = QStringLiteral("ДЕКЛАРАЦИЯ НА ТОВАРЫ\nРЕГИСТРАЦИОННЫЙ НОМЕР ") + number;
    const WinePrint run = Print(printer.Server(), body);
    ASSERT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    // Wine's spooler takes CUPS' default destination as Windows' default printer.
    ASSERT_EQ(run.Default.size(), 4) << run.Output.toStdString();
    EXPECT_EQ(run.Default[1], printer.Queue());
    EXPECT_GT(run.Default[2].toDouble(), 96);
    EXPECT_EQ(run.Default[2], run.Default[3]);
    EXPECT_EQ(Fields(run.Outcome), "outcome|Printed|" + printer.Queue().toStdString() + "|") << run.Output.toStdString();

    const QString pdf = printer.WaitForPdf(90000);
    ASSERT_FALSE(pdf.isEmpty()) << "cups-pdf wrote no PDF";
    EXPECT_EQ(printer.Pdfs().size(), 1);
    constexpr double dpi = 300;
    const QString image = PdfPageToImage(pdf, static_cast<int>(dpi));
    EXPECT_EQ(DecodeBarCodes(image), number);
    // Wine's PostScript driver keeps the letters of the TrueType glyphs it sends: the text is there as text.
    const QString text = PdfText(pdf);
    for (const QString& line : {PageTitleLine1, PageTitleLine2, QStringLiteral("ДЕКЛАРАЦИЯ НА ТОВАРЫ"),
                                QStringLiteral("РЕГИСТРАЦИОННЫЙ НОМЕР ") + number})
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << " is not in:\n"
                                         << text.toStdString();

    // An A4 sheet (the driver gives its size in whole points); the bars begin 10 mm in and 15 mm down, the
    // body's cells 25 mm down (its ink a little lower), as on paper from Linux.
    const QImage page(image);
    ASSERT_FALSE(page.isNull());
    EXPECT_NEAR(page.width(), 2480, 2);
    EXPECT_NEAR(page.height(), 3508, 2);
    const auto [barLeftMm, barTopMm, textTopMm] = MeasurePage(page, dpi);
    std::printf("printed under Wine: first bar at %.2f mm from the left, bars from %.2f mm down, text from %.2f mm down\n",
                barLeftMm, barTopMm, textTopMm);
    EXPECT_NEAR(barLeftMm, 10.0, 0.5);
    EXPECT_NEAR(barTopMm, 15.0, 0.5);
    EXPECT_GE(textTopMm, 25.0 - 0.5);
    EXPECT_LE(textTopMm, 25.0 + 1.5);
    if (qEnvironmentVariableIsSet("QUORVEL_KEEP_IMAGES"))
        page.scaledToWidth(827, Qt::SmoothTransformation)
            .save(qEnvironmentVariable("QUORVEL_KEEP_IMAGES") + QStringLiteral("/quorvel-printed.png"));
}

TEST_F(WinePrinting, WithoutAPrintSystemThereIsNoDefaultPrinterAndNoJob)
{
    // Wine finds no printer when CUPS cannot be reached (and drops those an earlier run found): a Windows
    // without printers.
    const WinePrint run = Print(QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort()), QStringLiteral("Текст"));
    ASSERT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(Fields(run.Default), "default") << run.Output.toStdString();
    EXPECT_EQ(Fields(run.Outcome), "outcome|NoDefaultPrinter||") << run.Output.toStdString();
}
