#pragma once

#include <QString>

#include <libxml/tree.h>

#include <string>

namespace quorvel {

enum class SummaryOutcome {
    NotAFile,     // a folder, or nothing at that path
    NotXml,       // not well-formed XML (or unreadable)
    UnknownRoot,  // well-formed, but not one of the customs document kinds
    Recognised,
};

struct DocumentSummary {
    SummaryOutcome Outcome = SummaryOutcome::NotAFile;
    std::string Kind;  // kind code in the system code page; only when Recognised
    QString Text;      // lines ended by "\n"; only when Recognised
    bool SendEnabled = false;
    bool CheckEnabled = false;

    friend bool operator==(const DocumentSummary&, const DocumentSummary&) = default;
};

// Tells the kind of the customs document at path and builds its summary. regNumber, when not empty,
// adds the registration number line. Reads the file and has no other effect.
DocumentSummary SummarizeDocument(const QString& path, const QString& regNumber);

// The same for a parsed document element (null gives UnknownRoot): the outcome is Recognised or UnknownRoot.
DocumentSummary SummarizeRoot(const xmlNode* root, const QString& regNumber);

}  // namespace quorvel
