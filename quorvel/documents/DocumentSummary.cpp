/*
 * Recognises a customs document by its document element and builds the user's summary from the
 * table of kinds. SummarizeDocument checks the path, has a reduced tree parsed and hands its root
 * to SummarizeRoot, which takes the first matching kind and appends its lines one by one. The
 * reduced tree holds just the paths from PathsReadFor, so an element read here must also be named
 * in the table.
 */
#include "documents/DocumentSummary.h"

#include "config/Config.h"
#include "documents/DocumentKinds.h"
#include "documents/SummaryTree.h"
#include "config/XmlHelpers.h"

#include <QFileInfo>

#include <cstring>
#include <optional>

namespace quorvel {

namespace {

// No value means a step is missing or empty. A present element can still give an empty text, and
// its label is then shown alone.
std::optional<QString> ValueAt(const xmlNode* root, const ElementPath& path)
{
    if (const xmlNode* node = PresentAt(root, path))
        return ElementText(node);
    return std::nullopt;
}

// A missing party needs no check of its own: FindChildByName returns null for a null element, so
// the loop finds no name.
std::optional<QString> PartyName(const xmlNode* root, const ElementPath& path)
{
    const xmlNode* party = PresentAt(root, path);
    for (const char* name : PartyNameElements) {
        if (const xmlNode* node = FindChildByName(party, name); IsPresent(node))
            return ElementText(node);
    }
    return std::nullopt;
}

void AppendLine(QString& text, const SummaryLine& line, const xmlNode* root)
{
    switch (line.Rule) {
    case LineRule::Value:
    case LineRule::Party: {
        const std::optional<QString> value = line.Rule == LineRule::Value ? ValueAt(root, line.Path) : PartyName(root, line.Path);
        if (!value)
            return;
        text += line.Label + *value;
        if (line.LineFeed)
            text += QLatin1Char('\n');
        return;
    }
    // Codes "ИМ" and "40" give "Тип перемещения: ИМ 40"; when both are missing, no line is added.
    case LineRule::Movement: {
        QString movement;
        if (const std::optional<QString> a = ValueAt(root, line.Path))
            movement = line.Label + *a;
        if (const std::optional<QString> b = ValueAt(root, line.Second))
            movement += QLatin1Char(' ') + *b;
        if (!movement.isEmpty())
            text += movement + QLatin1Char('\n');
        return;
    }
    }
}

bool Matches(const DocumentKind& kind, const xmlNode* root)
{
    if (std::strcmp(reinterpret_cast<const char*>(root->name), kind.RootName) != 0)
        return false;
    // A missing condition element compares as empty text, so it fails a condition such as "ТТ".
    return kind.ConditionPath.empty() || ValueAt(root, kind.ConditionPath).value_or(QString()) == kind.ConditionValue;
}

}  // namespace

DocumentSummary SummarizeRoot(const xmlNode* root, const QString& regNumber)
{
    DocumentSummary summary;
    summary.Outcome = SummaryOutcome::UnknownRoot;
    if (root == nullptr || root->name == nullptr)
        return summary;
    for (const DocumentKind& kind : DocumentKinds()) {
        if (!Matches(kind, root))
            continue;
        summary.Outcome = SummaryOutcome::Recognised;
        summary.Kind = ToAnsi(kind.Code);
        summary.SendEnabled = true;
        summary.CheckEnabled = kind.CheckEnabled;
        summary.Text = kind.Title;
        if (!regNumber.isEmpty())
            summary.Text += QStringLiteral("Регистрационный номер: ") + regNumber + QLatin1Char('\n');
        for (const SummaryLine& line : kind.Lines)
            AppendLine(summary.Text, line, root);
        return summary;
    }
    return summary;
}

DocumentSummary SummarizeDocument(const QString& path, const QString& regNumber)
{
    // Anything but a regular file (a folder, nothing at all, a pipe or device that would block the read)
    // is not a document.
    const QFileInfo info(path);
    // The default summary already has the outcome NotAFile.
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return {};
    const XmlDocPtr doc = ParseSummaryTree(info.absoluteFilePath());
    if (!doc) {
        DocumentSummary summary;
        summary.Outcome = SummaryOutcome::NotXml;
        return summary;
    }
    // The summary holds copies of the texts, so it outlives the tree freed on return.
    return SummarizeRoot(xmlDocGetRootElement(doc.get()), regNumber);
}

}  // namespace quorvel
