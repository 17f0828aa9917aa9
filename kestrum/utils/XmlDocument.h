#pragma once

// The tool's XML document model: a file parsed whole into a tree, with the parser's messages kept
// when it cannot be read. The tree is libxml2's; the document owns it.

#include <QString>
#include <QStringList>

#include <memory>

struct _xmlDoc;
struct _xmlNode;

namespace kestrum {

// A node of a loaded document; valid while the document keeps that tree. A null node stands for none.
class TXmlNode {
public:
    TXmlNode() = default;
    explicit TXmlNode(_xmlNode* Node)
        : Node_(Node)
    {
    }

    bool IsNull() const { return Node_ == nullptr; }
    bool IsElement() const;
    // Local name of the node.
    QString Name() const;
    // Value of an attribute; empty when the node has none of that name.
    QString Attribute(const QString& Name) const;
    // The text of the node and everything below it.
    QString Text() const;
    TXmlNode FirstChild() const;
    TXmlNode LastChild() const;
    TXmlNode Next() const;

private:
    _xmlNode* Node_ = nullptr;
};

class TXmlDocument {
public:
    TXmlDocument();
    ~TXmlDocument();
    TXmlDocument(TXmlDocument&&) noexcept;
    TXmlDocument& operator=(TXmlDocument&&) noexcept;

    // Parses the whole file into the document, replacing what it held. On failure the document is
    // empty and Errors() holds the parser's messages.
    bool LoadFromFile(const QString& FileName);

    bool IsLoaded() const { return Doc_ != nullptr; }
    const QStringList& Errors() const { return Errors_; }
    // The messages of the last failed load, each followed by CRLF.
    QString ErrorText() const;

    // The document node: its children are the document element and the comments and
    // processing instructions around it. Null when nothing is loaded.
    TXmlNode Document() const;
    TXmlNode DocumentElement() const;

private:
    struct FreeDoc {
        void operator()(_xmlDoc* Doc) const noexcept;
    };

    std::unique_ptr<_xmlDoc, FreeDoc> Doc_;
    QStringList Errors_;
};

}  // namespace kestrum
