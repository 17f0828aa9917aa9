#pragma once

// What the summary helpers see along every path the summary may read, as one text: the tests and the
// summary fuzz target compare it between the pruned tree and the full tree.

#include "documents/DocumentKinds.h"
#include "config/XmlHelpers.h"

#include <libxml/tree.h>

#include <string>

namespace quorvel {

// Presence and value at each step of each path.
inline std::string ProbeSummaryPaths(const xmlDoc* doc)
{
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr)
        return "no root";
    std::string out = reinterpret_cast<const char*>(root->name);
    for (const ElementPath& path : PathsReadFor(reinterpret_cast<const char*>(root->name))) {
        const xmlNode* node = root;
        for (const char* step : path) {
            node = FindChildByName(node, step);
            out += std::string("/") + step;
            if (!IsPresent(node)) {
                out += node == nullptr ? "=none" : "=empty";
                break;
            }
            out += "=[" + ElementText(node).toStdString() + "]";
        }
        out += '\n';
    }
    return out;
}

}  // namespace quorvel
