/*
 * Parses XML files into owned libxml2 trees and reads values from them by element name. A null
 * element counts as absent, so lookups can be chained.
 */
#include "config/XmlHelpers.h"

#include "config/XmlEncodings.h"

#include <libxml/parser.h>

#include <cstring>

namespace quorvel {

XmlDocPtr ParseXmlFile(const QString& path)
{
    // Default parser settings (blank text nodes kept, no entity substitution); never reach out to the network.
    PrepareXmlEncodings();
    const QByteArray utf8Path = path.toUtf8();
    return XmlDocPtr(xmlReadFile(utf8Path.constData(), nullptr, XML_PARSE_NONET));
}

xmlNode* FindChildByName(const xmlNode* element, const char* name)
{
    if (element == nullptr)
        return nullptr;
    for (xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (child->name != nullptr && std::strcmp(reinterpret_cast<const char*>(child->name), name) == 0)
            return child;
    }
    return nullptr;
}

const xmlNode* PresentAt(const xmlNode* root, const std::vector<const char*>& path)
{
    const xmlNode* node = root;
    for (const char* step : path) {
        // Only the first child of each name is followed: if it is empty the search ends, even when
        // a later sibling of that name has content.
        node = FindChildByName(node, step);
        if (!IsPresent(node))
            return nullptr;
    }
    return node;
}

QString ElementText(const xmlNode* element)
{
    // An element whose first child is another element reads as empty, since libxml2 leaves content
    // null there.
    if (element == nullptr || element->children == nullptr || element->children->content == nullptr)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(element->children->content));
}

}  // namespace quorvel
