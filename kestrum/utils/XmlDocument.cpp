#include "utils/XmlDocument.h"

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
    explicit ErrorCollector(QStringList& Errors)
        : _Errors(Errors)
        , _PreviousHandler(xmlStructuredError)
        , _PreviousContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(this, &ErrorCollector::Collect);
    }
    ~ErrorCollector() { xmlSetStructuredErrorFunc(_PreviousContext, _PreviousHandler); }
    ErrorCollector(const ErrorCollector&) = delete;
    ErrorCollector& operator=(const ErrorCollector&) = delete;

private:
    static void Collect(void* Self, xmlErrorPtr Error)
    {
        if (Error == nullptr)
            return;
        auto* collector = static_cast<ErrorCollector*>(Self);
        const QString message = QString::fromUtf8(Error->message != nullptr ? Error->message : "").trimmed();
        if (Error->line > 0)
            collector->_Errors.append(QStringLiteral("Строка %1, позиция %2: %3").arg(Error->line).arg(Error->int2).arg(message));
        else
            collector->_Errors.append(message);
    }

    QStringList& _Errors;
    xmlStructuredErrorFunc _PreviousHandler;
    void* _PreviousContext;
};

struct FreeParserContext {
    void operator()(xmlParserCtxt* Context) const noexcept { xmlFreeParserCtxt(Context); }
};

}  // namespace

bool TXmlNode::IsElement() const
{
    return _Node != nullptr && _Node->type == XML_ELEMENT_NODE;
}

QString TXmlNode::Name() const
{
    return _Node == nullptr ? QString() : FromXml(_Node->name);
}

QString TXmlNode::Attribute(const QString& Name) const
{
    if (!IsElement())
        return QString();
    const QByteArray name = Name.toUtf8();
    xmlChar* value = xmlGetProp(_Node, reinterpret_cast<const xmlChar*>(name.constData()));
    const QString result = FromXml(value);
    xmlFree(value);
    return result;
}

QString TXmlNode::Text() const
{
    if (_Node == nullptr)
        return QString();
    xmlChar* content = xmlNodeGetContent(_Node);
    const QString result = FromXml(content);
    xmlFree(content);
    return result;
}

TXmlNode TXmlNode::FirstChild() const
{
    return TXmlNode(_Node == nullptr ? nullptr : _Node->children);
}

TXmlNode TXmlNode::LastChild() const
{
    return TXmlNode(_Node == nullptr ? nullptr : _Node->last);
}

TXmlNode TXmlNode::Next() const
{
    return TXmlNode(_Node == nullptr ? nullptr : _Node->next);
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
    _Doc.reset();
    _Errors.clear();

    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        _Errors.append(file.errorString());
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        _Errors.append(file.errorString());
        return false;
    }
    if (data.size() > INT_MAX) {
        _Errors.append(QStringLiteral("Файл слишком велик"));
        return false;
    }

    xmlInitParser();
    const std::unique_ptr<xmlParserCtxt, FreeParserContext> context(xmlNewParserCtxt());
    if (!context) {
        _Errors.append(QStringLiteral("Out of memory"));
        return false;
    }
    {
        ErrorCollector collector(_Errors);
        // No network and no external entities: the file is read as it stands.
        _Doc.reset(xmlCtxtReadMemory(context.get(), data.constData(), static_cast<int>(data.size()),
                                     QFile::encodeName(FileName).constData(), nullptr, XML_PARSE_NONET));
    }
    if (_Doc && !context->wellFormed)
        _Doc.reset();
    if (!_Doc && _Errors.isEmpty())
        _Errors.append(QStringLiteral("Документ не разобран"));
    return _Doc != nullptr;
}

QString TXmlDocument::ErrorText() const
{
    QString text;
    for (const QString& line : _Errors)
        text += line + QStringLiteral("\r\n");
    return text;
}

TXmlNode TXmlDocument::Document() const
{
    return TXmlNode(reinterpret_cast<_xmlNode*>(_Doc.get()));
}

TXmlNode TXmlDocument::DocumentElement() const
{
    return TXmlNode(_Doc ? xmlDocGetRootElement(_Doc.get()) : nullptr);
}

}  // namespace kestrum
