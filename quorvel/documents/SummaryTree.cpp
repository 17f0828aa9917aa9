#include "documents/SummaryTree.h"

#include "config/XmlEncodings.h"
#include "documents/DocumentKinds.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

namespace {

const char* Str(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
const xmlChar* XStr(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The paths to keep, as a tree of names.
class PathTrie {
public:
    explicit PathTrie(const std::vector<ElementPath>& paths)
        : nodes_(1)
    {
        for (const ElementPath& path : paths) {
            int at = 0;
            for (const char* step : path)
                at = Insert(at, step);
        }
    }
    // Index of the child named name below node at, or -1.
    int Child(int at, const char* name) const
    {
        const auto& children = nodes_[static_cast<std::size_t>(at)].children;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i].first == name)
                return static_cast<int>(i);
        }
        return -1;
    }
    int ChildNode(int at, int childIndex) const
    {
        return nodes_[static_cast<std::size_t>(at)].children[static_cast<std::size_t>(childIndex)].second;
    }
    std::size_t ChildCount(int at) const { return nodes_[static_cast<std::size_t>(at)].children.size(); }

private:
    int Insert(int at, const char* name)
    {
        if (const int i = Child(at, name); i >= 0)
            return ChildNode(at, i);
        const int added = static_cast<int>(nodes_.size());
        nodes_.push_back({});
        nodes_[static_cast<std::size_t>(at)].children.emplace_back(name, added);
        return added;
    }
    struct Node {
        std::vector<std::pair<std::string, int>> children;
    };
    std::vector<Node> nodes_;
};

// An element of the full document that is kept with its children's first matches.
struct KeptElement {
    xmlNode* node;
    int trieNode;
    std::vector<bool> matched;    // per trie child: a child node of that name was already seen
    bool lastIsText = false;      // the last child node so far is a text node ...
    bool lastIsCdata = false;     // ... or a CDATA section, which the next piece of the same kind continues
    xmlNode* openNode = nullptr;  // that last child when it is kept, so that a continuation is appended
};

class SummaryTreeBuilder {
public:
    explicit SummaryTreeBuilder(xmlParserCtxt* ctxt)
        : ctxt_(ctxt)
    {
    }

    void StartElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri)
    {
        EndRun();
        if (skipDepth_ > 0 || done_) {
            ++skipDepth_;
            return;
        }
        // The tree builder names an element with an undeclared prefix by its qualified name.
        std::string qualified;
        const char* name = Str(localName);
        if (prefix != nullptr && uri == nullptr) {
            qualified = std::string(Str(prefix)) + ':' + Str(localName);
            name = qualified.c_str();
        }
        if (kept_.empty()) {
            StartRoot(name);
            return;
        }
        KeptElement& parent = kept_.back();
        const int childIndex = NoteChild(parent, name);
        if (childIndex >= 0) {
            xmlNode* node = xmlNewDocNode(ctxt_->myDoc, nullptr, XStr(name), nullptr);
            xmlAddChild(parent.node, node);
            Push(node, trie_->ChildNode(parent.trieNode, childIndex));
            return;
        }
        if (parent.node->children == nullptr)  // first child: only its existence and empty content count
            xmlAddChild(parent.node, xmlNewDocNode(ctxt_->myDoc, nullptr, XStr(name), nullptr));
        skipDepth_ = 1;
    }

    void EndElement()
    {
        EndRun();
        if (skipDepth_ > 0) {
            --skipDepth_;
            return;
        }
        if (!kept_.empty()) {
            kept_.pop_back();
            if (kept_.empty())
                done_ = true;
            else
                EndChild(kept_.back());
        }
    }

    void Characters(const xmlChar* text, int len)
    {
        if (!ExtendRun(Run::Text, len))
            return;
        KeptElement* parent = Current();
        if (parent == nullptr)
            return;
        if (parent->lastIsText) {
            if (parent->openNode != nullptr) {
                pendingNode_ = parent->openNode;
                pendingText_.append(Str(text), static_cast<std::size_t>(len));
            }
            return;
        }
        xmlNode* node = nullptr;
        if (NoteChild(parent, Str(xmlStringText)) >= 0 || parent->node->children == nullptr) {
            node = xmlNewDocTextLen(ctxt_->myDoc, text, len);
            xmlAddChild(parent->node, node);
        }
        parent->lastIsText = true;
        parent->openNode = node;
    }

    void Cdata(const xmlChar* text, int len)
    {
        if (!ExtendRun(Run::Cdata, len))
            return;
        KeptElement* parent = Current();
        if (parent == nullptr)
            return;
        if (parent->lastIsCdata) {
            if (parent->openNode != nullptr)
                xmlTextConcat(parent->openNode, text, len);
            return;
        }
        xmlNode* node = nullptr;
        if (NoteChild(parent, nullptr) >= 0 || parent->node->children == nullptr) {
            node = xmlNewCDataBlock(ctxt_->myDoc, text, len);
            xmlAddChild(parent->node, node);
        }
        parent->lastIsCdata = true;
        parent->openNode = node;
    }

    void Comment(const xmlChar* text)
    {
        EndRun();
        AddLeaf(Str(xmlStringComment), [&] { return xmlNewDocComment(ctxt_->myDoc, text); });
    }

    void ProcessingInstruction(const xmlChar* target, const xmlChar* data)
    {
        EndRun();
        AddLeaf(Str(target), [&] { return xmlNewDocPI(ctxt_->myDoc, target, data); });
    }

    void Reference(const xmlChar* name)
    {
        EndRun();
        AddLeaf(Str(name), [&] {
            return name[0] == '#' ? xmlNewCharRef(ctxt_->myDoc, name) : xmlNewReference(ctxt_->myDoc, name);
        });
    }

    // Events that come from another parser context (the check of an entity's replacement text)
    // do not belong to the document's tree.
    bool Owns(void* ctx) const { return ctx == ctxt_ && ctxt_->inSubset == 0; }

    bool TextTooLong() const { return textTooLong_; }

private:
    enum class Run {
        None,
        Text,
        Cdata
    };

    // The tree builder joins consecutive pieces of one kind (text, or CDATA sections) with no other node
    // between them into one node, and refuses a join longer than libxml2's limit, which makes the whole
    // document unreadable. The same pieces are counted here, kept or not, so that the same document is
    // refused. A single piece is never refused by the builder (the parser bounds a CDATA section itself).
    bool ExtendRun(Run kind, int len)
    {
        const auto length = static_cast<std::size_t>(len);
        if (run_ != kind) {
            EndRun();
            run_ = kind;
            runLength_ = length;
            return true;
        }
        runLength_ += length;
        if (runLength_ > XML_MAX_TEXT_LENGTH && (ctxt_->options & XML_PARSE_HUGE) == 0) {
            textTooLong_ = true;
            xmlStopParser(ctxt_);
            return false;
        }
        return true;
    }
    void EndRun()
    {
        run_ = Run::None;
        if (pendingNode_ != nullptr) {
            xmlNodeAddContentLen(pendingNode_, XStr(pendingText_.data()), static_cast<int>(pendingText_.size()));
            pendingNode_ = nullptr;
            pendingText_.clear();
        }
    }

    void StartRoot(const char* name)
    {
        trie_ = std::make_unique<PathTrie>(PathsReadFor(name));
        xmlNode* root = xmlNewDocNode(ctxt_->myDoc, nullptr, XStr(name), nullptr);
        xmlDocSetRootElement(ctxt_->myDoc, root);
        Push(root, 0);
    }

    void Push(xmlNode* node, int trieNode)
    {
        kept_.push_back({node, trieNode, std::vector<bool>(trie_->ChildCount(trieNode))});
    }

    // Outside the document element and inside skipped elements nothing is kept.
    KeptElement* Current()
    {
        if (skipDepth_ > 0 || kept_.empty())
            return nullptr;
        return &kept_.back();
    }

    // Records a new child node of parent. Returns the trie child index when the child is the first one
    // of a name on the paths (and so must be kept), else -1.
    int NoteChild(KeptElement* parent, const char* name) { return NoteChild(*parent, name); }
    int NoteChild(KeptElement& parent, const char* name)
    {
        EndChild(parent);
        if (name == nullptr)
            return -1;
        const int index = parent.trieNode >= 0 ? trie_->Child(parent.trieNode, name) : -1;
        if (index < 0 || parent.matched[static_cast<std::size_t>(index)])
            return -1;
        parent.matched[static_cast<std::size_t>(index)] = true;
        return index;
    }

    static void EndChild(KeptElement& parent)
    {
        parent.lastIsText = false;
        parent.lastIsCdata = false;
        parent.openNode = nullptr;
    }

    template <typename MakeNode>
    void AddLeaf(const char* name, MakeNode make)
    {
        KeptElement* parent = Current();
        if (parent == nullptr)
            return;
        const bool first = parent->node->children == nullptr;
        if (NoteChild(parent, name) >= 0 || first)
            xmlAddChild(parent->node, make());
    }

    xmlParserCtxt* ctxt_;
    std::unique_ptr<PathTrie> trie_;
    std::vector<KeptElement> kept_;
    int skipDepth_ = 0;
    bool done_ = false;
    Run run_ = Run::None;        // kind of the node being read, kept or not ...
    std::size_t runLength_ = 0;  // ... and its length so far
    // Text that continues a kept text node arrives in small pieces; it is added in one go when the node
    // ends, rather than growing the node piece by piece.
    xmlNode* pendingNode_ = nullptr;
    std::string pendingText_;
    bool textTooLong_ = false;
};

SummaryTreeBuilder* Builder(void* ctx)
{
    auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
    auto* builder = static_cast<SummaryTreeBuilder*>(ctxt->_private);
    return builder != nullptr && builder->Owns(ctx) ? builder : nullptr;
}

void OnStartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int, const xmlChar**,
                    int, int, const xmlChar**)
{
    if (SummaryTreeBuilder* b = Builder(ctx))
        b->StartElement(localName, prefix, uri);
}

void OnEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    if (SummaryTreeBuilder* b = Builder(ctx))
        b->EndElement();
}

void OnCharacters(void* ctx, const xmlChar* text, int len)
{
    if (SummaryTreeBuilder* b = Builder(ctx))
        b->Characters(text, len);
}

void OnCdata(void* ctx, const xmlChar* text, int len)
{
    if (SummaryTreeBuilder* b = Builder(ctx))
        b->Cdata(text, len);
}

void OnComment(void* ctx, const xmlChar* text)
{
    if (SummaryTreeBuilder* b = Builder(ctx))
        b->Comment(text);
}

void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data)
{
    if (SummaryTreeBuilder* b = Builder(ctx))
        b->ProcessingInstruction(target, data);
}

void OnReference(void* ctx, const xmlChar* name)
{
    if (SummaryTreeBuilder* b = Builder(ctx))
        b->Reference(name);
}

// Why a document is refused is not reported (the caller shows one fixed message), so libxml2's
// messages are not printed either.
void IgnoreError(void*, xmlErrorPtr) {}

struct ParserCtxtFree {
    void operator()(xmlParserCtxt* ctxt) const
    {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        ctxt->_private = nullptr;
        xmlFreeParserCtxt(ctxt);
    }
};

}  // namespace

XmlDocPtr ParseSummaryTree(const QString& path)
{
    // The same parser and settings as ParseXmlFile; only the building of the element content differs.
    // The document prolog (declarations, entities) is still built by libxml2's own handlers.
    PrepareXmlEncodings();
    const QByteArray utf8Path = path.toUtf8();
    std::unique_ptr<xmlParserCtxt, ParserCtxtFree> ctxt(xmlCreateURLParserCtxt(utf8Path.constData(), XML_PARSE_NONET));
    if (!ctxt || ctxt->sax == nullptr)
        return nullptr;
    xmlSAXHandler* sax = ctxt->sax;
    sax->startElementNs = OnStartElement;
    sax->endElementNs = OnEndElement;
    sax->characters = OnCharacters;
    sax->ignorableWhitespace = OnCharacters;  // blank text is kept, as by the tree builder
    sax->cdataBlock = OnCdata;
    sax->comment = OnComment;
    sax->processingInstruction = OnProcessingInstruction;
    sax->reference = OnReference;
    sax->serror = IgnoreError;

    SummaryTreeBuilder builder(ctxt.get());
    ctxt->_private = &builder;
    xmlParseDocument(ctxt.get());
    if (!ctxt->wellFormed || builder.TextTooLong() || ctxt->myDoc == nullptr)
        return nullptr;
    XmlDocPtr doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    return doc;
}

}  // namespace quorvel
