/*
 * Wraps libxml2 so that a file is read into memory, parsed whole and then walked through light
 * node handles. TXmlDocument owns the tree and frees it, while TXmlNode only points into it, so a
 * reload or the document's destruction leaves earlier nodes dangling. During parsing a scoped
 * collector diverts libxml2's messages into the document's error list. Steps taken from a null
 * node give another null node or an empty string, so a walk can be chained without checks in
 * between.
 */
#include "utils/XmlDocument.h"

#include "utils/platform/XmlEncodings.h"

#include <QFile>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>

namespace kestrum {

namespace {

QString FromXml(const xmlChar* Text)
{
    return Text == nullptr ? QString() : QString::fromUtf8(reinterpret_cast<const char*>(Text));
}

// Collects the parser's messages for the time it lives, then puts the previous handler back.
class ErrorCollector {
public:
    // The handler and its context are saved before being replaced, so the destructor can restore
    // exactly what was set. The list is held by reference and must outlive the collector.
    explicit ErrorCollector(QStringList& Errors)
        : Errors_(Errors)
        , PreviousHandler_(xmlStructuredError)
        , PreviousContext_(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(this, &ErrorCollector::Collect);
    }
    ~ErrorCollector() { xmlSetStructuredErrorFunc(PreviousContext_, PreviousHandler_); }
    // libxml2 holds the address of this one object as its context, and a copy would restore the
    // handler a second time.
    ErrorCollector(const ErrorCollector&) = delete;
    ErrorCollector& operator=(const ErrorCollector&) = delete;

private:
    // Static because libxml2 calls it as a plain C function; Self is the pointer registered in the
    // constructor.
    static void Collect(void* Self, xmlErrorPtr Error)
    {
        if (Error == nullptr)
            return;
        auto* collector = static_cast<ErrorCollector*>(Self);
        const QString message = QString::fromUtf8(Error->message != nullptr ? Error->message : "").trimmed();
        // For parser errors int2 carries the column. A line of 0 means there is no position to
        // report, so only the message is kept.
        if (Error->line > 0)
            collector->Errors_.append(QStringLiteral("Строка %1, позиция %2: %3").arg(Error->line).arg(Error->int2).arg(message));
        else
            collector->Errors_.append(message);
    }

    QStringList& Errors_;
    xmlStructuredErrorFunc PreviousHandler_;
    void* PreviousContext_;
};

struct FreeParserContext {
    void operator()(xmlParserCtxt* Context) const noexcept { xmlFreeParserCtxt(Context); }
};

}  // namespace

bool TXmlNode::IsElement() const
{
    return Node_ != nullptr && Node_->type == XML_ELEMENT_NODE;
}

QString TXmlNode::Name() const
{
    return Node_ == nullptr ? QString() : FromXml(Node_->name);
}

// A missing attribute and one with an empty value both read as empty text.
QString TXmlNode::Attribute(const QString& Name) const
{
    if (!IsElement())
        return QString();
    const QByteArray name = Name.toUtf8();
    // xmlGetProp returns an allocated copy, or null when there is no such attribute. It is
    // converted first and then released with xmlFree.
    xmlChar* value = xmlGetProp(Node_, reinterpret_cast<const xmlChar*>(name.constData()));
    const QString result = FromXml(value);
    xmlFree(value);
    return result;
}

QString TXmlNode::Text() const
{
    if (Node_ == nullptr)
        return QString();
    // The content is also an allocated string that belongs to the caller, hence the xmlFree after
    // conversion.
    xmlChar* content = xmlNodeGetContent(Node_);
    const QString result = FromXml(content);
    xmlFree(content);
    return result;
}

TXmlNode TXmlNode::FirstChild() const
{
    return TXmlNode(Node_ == nullptr ? nullptr : Node_->children);
}

TXmlNode TXmlNode::LastChild() const
{
    return TXmlNode(Node_ == nullptr ? nullptr : Node_->last);
}

TXmlNode TXmlNode::Next() const
{
    return TXmlNode(Node_ == nullptr ? nullptr : Node_->next);
}

void TXmlDocument::FreeDoc::operator()(_xmlDoc* Doc) const noexcept
{
    xmlFreeDoc(Doc);
}

TXmlDocument::TXmlDocument() = default;
TXmlDocument::~TXmlDocument() = default;
TXmlDocument::TXmlDocument(TXmlDocument&&) noexcept = default;
TXmlDocument& TXmlDocument::operator=(TXmlDocument&&) noexcept = default;

bool TXmlDocument::LoadFromFile(const QString& FileName)
{
    // The old tree and messages go before anything can fail, so each early return leaves the
    // document empty with only the new messages.
    Doc_.reset();
    Errors_.clear();

    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Errors_.append(file.errorString());
        return false;
    }
    const QByteArray data = file.readAll();
    // readAll can return part of the data when a read fails, so the error state is checked before
    // the bytes are parsed.
    if (file.error() != QFileDevice::NoError) {
        Errors_.append(file.errorString());
        return false;
    }
    // The parser takes the size as an int; a larger file could not survive the cast below.
    if (data.size() > INT_MAX) {
        Errors_.append(QStringLiteral("Файл слишком велик"));
        return false;
    }

    platform::PrepareXmlEncodings();
    const std::unique_ptr<xmlParserCtxt, FreeParserContext> context(xmlNewParserCtxt());
    if (!context) {
        Errors_.append(QStringLiteral("Out of memory"));
        return false;
    }
    {
        // The inner block ends the collector's life right after parsing, so the previous handler
        // is back before the result is judged.
        ErrorCollector collector(Errors_);
        // No network and no external entities: the file is read as it stands.
        Doc_.reset(xmlCtxtReadMemory(context.get(), data.constData(), static_cast<int>(data.size()),
                                     QFile::encodeName(FileName).constData(), nullptr, XML_PARSE_NONET));
    }
    // A tree counts as loaded only if the input was well formed.
    if (Doc_ && !context->wellFormed)
        Doc_.reset();
    // Ensures that a failed parse leaves at least one message for ErrorText.
    if (!Doc_ && Errors_.isEmpty())
        Errors_.append(QStringLiteral("Документ не разобран"));
    return Doc_ != nullptr;
}

QString TXmlDocument::ErrorText() const
{
    QString text;
    for (const QString& line : Errors_)
        text += line + QStringLiteral("\r\n");
    return text;
}

TXmlNode TXmlDocument::Document() const
{
    // libxml2 lays out xmlDoc and xmlNode with the same leading fields, including type, children,
    // last and next, so the document can be walked as a node.
    return TXmlNode(reinterpret_cast<_xmlNode*>(Doc_.get()));
}

TXmlNode TXmlDocument::DocumentElement() const
{
    return TXmlNode(Doc_ ? xmlDocGetRootElement(Doc_.get()) : nullptr);
}

}  // namespace kestrum
