#pragma once

#include <QString>

#include <libxml/tree.h>

#include <memory>
#include <vector>

namespace quorvel {

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
// Owns a parsed document; the tree goes with it.
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// Parses a file named by a Unicode path; null when it is missing, unreadable or not well-formed.
XmlDocPtr ParseXmlFile(const QString& path);

// The first child node of element (of any kind) whose local name equals name exactly; null when none
// or when element is null. Grandchildren are not searched.
xmlNode* FindChildByName(const xmlNode* element, const char* name);

// The UTF-8 content of the element's first child node, unchanged; empty when that child has no content.
QString ElementText(const xmlNode* element);

// True when the element exists and has at least one child node: only then is its value read.
inline bool IsPresent(const xmlNode* element) { return element != nullptr && element->children != nullptr; }

// The element reached from root by taking the child of each name in turn, when every one of them is present
// (root itself for an empty path); null as soon as one is missing or empty.
const xmlNode* PresentAt(const xmlNode* root, const std::vector<const char*>& path);

}  // namespace quorvel
