#pragma once

#include <QString>

#include <vector>

namespace quorvel {

// Element names followed step by step from the document element.
using ElementPath = std::vector<const char*>;

enum class LineRule {
    Value,     // label + value of the element at Path
    Party,     // label + OrganizationName, else ShortName, of the party at Path
    Movement,  // "Тип перемещения: " + code A (Path), " " + code B (Second)
};

struct SummaryLine {
    LineRule Rule;
    QString Label;
    ElementPath Path;
    ElementPath Second;
    bool LineFeed = true;
};

// One kind of customs document, told by the local name of its document element.
struct DocumentKind {
    const char* RootName;
    QString Code;
    QString Title;  // first line of the summary, line feed included
    bool CheckEnabled;
    // Documents of this kind are stored on the server rather than sent; the record number it returns
    // stands for the registration number.
    bool Stored;
    // The status window shows the number of such a document fixed: its number box is read-only and the
    // status request button hidden.
    bool FixedNumber;
    // When set, the kind applies only if the value at ConditionPath equals ConditionValue
    // (a missing element reads as the empty text).
    ElementPath ConditionPath;
    QString ConditionValue;
    std::vector<SummaryLine> Lines;
};

// The kinds in the order they are tried.
const std::vector<DocumentKind>& DocumentKinds();

// The kind with this code (compared exactly), or nullptr for an empty or unknown code.
const DocumentKind* KindWithCode(const QString& code);

// Whether a document of the kind with this code is stored rather than sent; false for an unknown code.
bool IsStoredKind(const QString& code);

// Whether the status window keeps the number of a document of this kind fixed; false for an unknown code.
bool HasFixedNumber(const QString& code);

// Child names of a party element that give its name, in order of preference.
inline constexpr const char* PartyNameElements[] = {"OrganizationName", "ShortName"};

// Every element path that the summary of a document with this document element may read,
// party name elements included; empty for an unknown document element.
std::vector<ElementPath> PathsReadFor(const char* rootName);

}  // namespace quorvel
