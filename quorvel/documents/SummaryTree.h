#pragma once

#include "config/XmlHelpers.h"

#include <QString>

namespace quorvel {

// Parses a whole customs document (so that a document that is not well-formed anywhere is refused)
// but keeps only the part of the tree that the summary reads: the document element, and below each
// element on a path of PathsReadFor() its first child node and the first child node of every name the
// paths go on with. FindChildByName, IsPresent and ElementText give on this tree exactly what they
// give on the full tree, while memory stays small whatever the size of the document.
// Null when the file cannot be read or is not well-formed, like ParseXmlFile.
XmlDocPtr ParseSummaryTree(const QString& path);

}  // namespace quorvel
