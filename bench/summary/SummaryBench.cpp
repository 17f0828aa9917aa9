// Summarises one document the way the sender does when it is opened, and reports the time it took.
#include "documents/DocumentSummary.h"

#include <QString>

#include <chrono>
#include <iostream>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " DOCUMENT.xml\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const quorvel::DocumentSummary summary = quorvel::SummarizeDocument(QString::fromLocal8Bit(argv[1]), QString());
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    if (summary.Outcome != quorvel::SummaryOutcome::Recognised) {
        std::cerr << "not recognised\n";
        return 1;
    }
    std::cerr << "SummarizeDocument: " << elapsed.count() << " ms\n"
              << summary.Text.toStdString();
    return 0;
}
