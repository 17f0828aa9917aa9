// The summary reads a pruned tree built while streaming; these tests hold it to the full libxml2 tree.
#include "documents/DocumentKinds.h"
#include "documents/DocumentSummary.h"
#include "tests/documents/SummaryProbe.h"
#include "documents/SummaryTree.h"
#include "tests/documents/TestPrinting.h"
#include "config/XmlHelpers.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// The full-tree parser of these tests would print every error of the malformed cases.
const bool parserQuiet = [] {
    // Runs while parserQuiet is being initialised, before the tests start. The handler drops every
    // structured libxml2 error, so a refused document shows up only as a null tree. The returned
    // value merely gives the variable something to hold.
    xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});
    return true;
}();

// Document elements for the random documents. ESADout_CU stands for two kinds, ДТ and ТД, because
// the procedure inside it decides between them. It is a plain array so that Pick can deduce its
// length.
const char* const rootNames[] = {"ESADout_CU", "DTSout_CU", "KDTout_CU", "KTSout_CU", "CUTIR_Carnet", "PI_AutoArrive"};

// Holds the comparison that all tests here share. No test states an expected summary: the full
// libxml2 tree gives the right answer and the pruned tree has to match it. Each test gets its own
// fixture object and with it a fresh folder.
class SummaryTree : public ::testing::Test {
protected:
    // Parses the document both ways and expects the same answers; true when both accepted it.
    bool ExpectSameAsFullTree(const std::string& xml, const std::string& what)
    {
        // Only used in failure messages. Some documents hold millions of bytes, so the message
        // keeps the first 4000 and marks the cut with dots.
        const std::string shown = xml.size() <= 4000 ? xml : xml.substr(0, 4000) + "...";
        const QString path = dir.filePath(QStringLiteral("doc.xml"));
        {
            // The inner block closes the file, and so flushes it, before the two parsers open the
            // same path. Without it the end of the document could still sit in the buffer of f.
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(xml.data(), static_cast<qint64>(xml.size()));
        }
        const XmlDocPtr full = ParseXmlFile(path);
        const XmlDocPtr pruned = ParseSummaryTree(path);
        // Both readers must accept the document or both refuse it. Two refusals count as
        // agreement, which is how the malformed cases pass.
        EXPECT_EQ(full == nullptr, pruned == nullptr) << what << "\n"
                                                      << shown;
        // Without both trees there is nothing left to compare, and the calls below would look for
        // a document element in a null document.
        if (!full || !pruned)
            return false;
        // Checks every step of every path the summary may read, so it also finds a difference in a
        // value that leaves no trace in the finished text.
        EXPECT_EQ(ProbeSummaryPaths(pruned.get()), ProbeSummaryPaths(full.get())) << what << "\n"
                                                                                  << shown;
        // Builds the summary once without and once with a registration number, as the number adds
        // a line of its own.
        for (const char* reg : {"", "R"}) {
            EXPECT_EQ(SummarizeRoot(xmlDocGetRootElement(pruned.get()), QString::fromLatin1(reg)),
                      SummarizeRoot(xmlDocGetRootElement(full.get()), QString::fromLatin1(reg)))
                << what << "\n"
                << shown;
        }
        // Means that both readers accepted the document, not that their answers were equal: the
        // checks above are not fatal. A caller that wants to stop on a difference has to ask
        // HasFailure.
        return true;
    }
    QTemporaryDir dir;
};

// There is no expected field, since the full tree supplies the answer. A new shape needs only a
// label and the document.
struct TreeCase {
    const char* what;
    const char* xml;
};

// The three entities cover plain text with a reference inside, a name that is also an element
// name, and a replacement text with markup. A libxml2 reference node carries the name of its
// entity, so &TotalCustCost; ahead of the element TotalCustCost can be met first in a search by
// name.
const char* const entityProlog = "<!DOCTYPE ESADout_CU [<!ENTITY co 'Co &amp; Ltd'><!ENTITY TotalCustCost '9'>"
                                 "<!ENTITY party '<ShortName>X</ShortName>'>]>";

// Most shapes turn on what the first child of a value is, or on which node a search by name meets
// first. In "Т<!--x-->Т" the comment separates two text nodes, so both readers have to see "Т" and
// not the transit code "ТТ". A processing instruction node is named after its target, so it takes
// part in the search like an element.
const TreeCase treeCases[] = {
    {"comment as first child gives its text",
     "<ESADout_CU><ESADout_CUGoodsShipment><TotalCustCost><!--c-->1</TotalCustCost></ESADout_CUGoodsShipment></ESADout_CU>"},
    {"processing instruction named like an element hides it",
     "<ESADout_CU><ESADout_CUGoodsShipment><?TotalCustCost data?><TotalCustCost>1</TotalCustCost>"
     "</ESADout_CUGoodsShipment></ESADout_CU>"},
    {"processing instruction as first child, with and without data",
     "<ESADout_CU><CustomsProcedure><?p data?>x</CustomsProcedure><CustomsModeCode><?p?></CustomsModeCode></ESADout_CU>"},
    {"text split by a comment ends at the comment",
     "<ESADout_CU><CustomsProcedure>Т<!--x-->Т</CustomsProcedure></ESADout_CU>"},
    {"text, references and character references form one text node",
     "<ESADout_CU><CustomsProcedure>&#1058;&#x422;</CustomsProcedure><CustomsModeCode>a&amp;b&lt;c</CustomsModeCode>"
     "</ESADout_CU>"},
    {"adjacent CDATA sections join, text after them does not",
     "<ESADout_CU><CustomsProcedure><![CDATA[Т]]><![CDATA[Т]]>x</CustomsProcedure></ESADout_CU>"},
    {"text then CDATA", "<ESADout_CU><CustomsProcedure>Т<![CDATA[Т]]></CustomsProcedure></ESADout_CU>"},
    {"grandchildren are not searched",
     "<ESADout_CU><Wrap><CustomsProcedure>ТТ</CustomsProcedure></Wrap><ESADout_CUGoodsShipment><Other><TotalCustCost>1"
     "</TotalCustCost></Other></ESADout_CUGoodsShipment></ESADout_CU>"},
    {"element with an undeclared prefix keeps its qualified name",
     "<ESADout_CU><x:CustomsProcedure>ТТ</x:CustomsProcedure><CustomsProcedure>ИМ</CustomsProcedure></ESADout_CU>"},
    {"document element with an undeclared prefix", "<x:ESADout_CU><CustomsProcedure>ТТ</CustomsProcedure></x:ESADout_CU>"},
    {"declared prefixes everywhere",
     "<a:ESADout_CU xmlns:a='urn:a' xmlns:b='urn:b'><b:CustomsProcedure>ТТ</b:CustomsProcedure><a:ESADout_CUGoodsShipment>"
     "<b:TotalCustCost>2</b:TotalCustCost></a:ESADout_CUGoodsShipment></a:ESADout_CU>"},
    {"first child element of a value is kept as an empty value",
     "<ESADout_CU><CustomsProcedure><i>ТТ</i></CustomsProcedure><CustomsModeCode><x/>40</CustomsModeCode></ESADout_CU>"},
    {"blank text before the first child element is the first child",
     "<ESADout_CU>\n  <ESADout_CUGoodsShipment>\n    <TotalCustCost>1</TotalCustCost>\n  </ESADout_CUGoodsShipment>\n"
     "</ESADout_CU>"},
    {"comments and instructions outside the document element",
     "<?xml version='1.0'?><!--a--><?CustomsProcedure x?><ESADout_CU><CustomsProcedure>ТТ</CustomsProcedure></ESADout_CU>"
     "<!--b--><?c?>"},
};

// The body has to begin with the document element. An XML declaration would be an error here,
// because it may stand only at the very start of a document.
std::string WithEntities(const std::string& body)
{
    return std::string(entityProlog) + body;
}

}  // namespace

TEST_F(SummaryTree, TreeShapesGiveTheSameAnswers)
{
    for (const TreeCase& c : treeCases)
        ExpectSameAsFullTree(c.xml, c.what);
}

TEST_F(SummaryTree, EntityReferencesGiveTheSameAnswers)
{
    // A declared entity stays a reference node whose content is the replacement text; the elements
    // inside a replacement text are not children of the referring element.
    ExpectSameAsFullTree(WithEntities("<ESADout_CU><ESADout_CUGoodsShipment><ESADout_CUConsignor>&co; tail</ESADout_CUConsignor>"
                                      "<ESADout_CUConsignee><ShortName>&co;</ShortName></ESADout_CUConsignee>"
                                      "<ESADout_CUDeclarant>&party;<ShortName>D</ShortName></ESADout_CUDeclarant>"
                                      "&TotalCustCost;<TotalCustCost>1</TotalCustCost>"
                                      "<ESADout_CUGoods><GoodsDescription>&party;&party;</GoodsDescription></ESADout_CUGoods>"
                                      "</ESADout_CUGoodsShipment></ESADout_CU>"),
                         "declared entities");
    // Not declared, but an external subset might declare it: a reference node without content.
    ExpectSameAsFullTree("<!DOCTYPE ESADout_CU SYSTEM 'absent.dtd'><ESADout_CU><CustomsProcedure>&x;</CustomsProcedure>"
                         "</ESADout_CU>",
                         "undeclared entity with external subset");
    // With no document type at all, an undeclared entity breaks well-formedness, unlike in the
    // case above, where an external subset might declare it.
    ExpectSameAsFullTree("<ESADout_CU><CustomsProcedure>&x;</CustomsProcedure></ESADout_CU>", "undeclared entity");
    // The semicolon is missing, so the reference runs into the end tag. Declaring other entities
    // does not help, and both readers have to refuse it.
    ExpectSameAsFullTree(WithEntities("<ESADout_CU><CustomsProcedure>&bad</CustomsProcedure></ESADout_CU>"),
                         "broken reference");
}

TEST_F(SummaryTree, LongTextArrivingInPiecesIsJoined)
{
    // Long enough for the parser to hand the text over in several calls, so the pruned tree has to
    // append each piece to the node it already has. The procedure must come out as 300000 + 1 +
    // 300000 = 600001 characters, the reference giving the one in the middle.
    const std::string longText(300000, 'x');
    ExpectSameAsFullTree("<ESADout_CU><CustomsProcedure>" + longText + "&amp;" + longText + "</CustomsProcedure>"
                                                                                            "<CustomsModeCode><![CDATA["
                             + longText + "]]></CustomsModeCode></ESADout_CU>",
                         "long text");
}

// Random documents built from the names the summary looks for, mixed with every kind of node.
// With big pieces, some text and CDATA pieces are long enough that a few side by side come close
// to libxml2's limit on one text node, or just pass it.
class RandomDocument {
public:
    // The seed fixes the whole document, so the seed in a failure message is enough to build it
    // again with the same toolchain. Another compiler or standard library may draw differently
    // from the same seed. bigPieces caps the number of very long pieces, and 0 leaves them out.
    explicit RandomDocument(unsigned seed, int bigPieces = 0)
        : rng_(seed)
        , bigPieces_(bigPieces)
    {
    }

    std::string Make()
    {
        const char* root = Pick(rootNames);
        names_.clear();
        // Takes every step of every path read for this root, repeats included, so a step shared by
        // many paths is drawn more often. Only the pointers are kept, not copies of the names.
        for (const ElementPath& path : PathsReadFor(root))
            names_.insert(names_.end(), path.begin(), path.end());
        // Adds an element that the summary does not read, and keeps the list from being empty,
        // which Name relies on.
        names_.push_back("Other");
        std::string xml = std::string("<!DOCTYPE ") + root + " [<!ENTITY e 'Е'><!ENTITY CustomsProcedure 'ТТ'>]>";
        xml += std::string("<") + root + ">" + Content(0) + "</" + root + ">";
        return xml;
    }

private:
    template <std::size_t N>
    const char* Pick(const char* const (&items)[N])
    {
        // Both bounds of the distribution are included, hence N - 1.
        return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng_)];
    }
    // Needs a filled names_, so Make has to set it up before any content is drawn. With an empty
    // list, size() - 1 would wrap round to a huge index.
    const char* Name() { return names_[std::uniform_int_distribution<std::size_t>(0, names_.size() - 1)(rng_)]; }
    int Roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Writes up to seven pieces directly under the document element and up to four in deeper ones,
    // each a text, comment, instruction, CDATA section or element. Zero pieces give an empty
    // element. Every tag is closed and every entity used is declared in the prolog.
    std::string Content(int depth)
    {
        static const char* const texts[] = {"ТТ", " ", "\n  ", "x y", "1500.00", "&amp;", "&#1058;", "&e;",
                                            "&CustomsProcedure;", "&lt;&#x422;&gt;", "&e;&e;", "a&amp;&e;b"};
        static const char* const cdata[] = {"<![CDATA[c]]>", "<![CDATA[]]>", "<![CDATA[ТТ]]>", "<![CDATA[<x>&amp;]]>",
                                            "<![CDATA[ ]]><![CDATA[40]]>", "<![CDATA[a]]>b<![CDATA[c]]>"};
        std::string out;
        const int count = Roll(depth == 0 ? 8 : 5);
        for (int i = 0; i < count; ++i) {
            if (bigPieces_ > 0 && Roll(3) == 0) {
                out += BigPiece();
                continue;
            }
            // Up to depth 3 the values 5, 6 and 7 all reach the default branch, so three of eight
            // draws nest further. At depth 4 only 0 to 4 can come up, which ends the recursion.
            switch (Roll(depth < 4 ? 8 : 5)) {
            case 0: out += Pick(texts); break;
            case 1: out += Roll(2) ? "<!--c-->" : "<!---->"; break;
            case 2: out += std::string("<?") + Name() + (Roll(2) ? " d?>" : "?>"); break;
            case 3: out += Pick(cdata); break;
            case 4: out += std::string("<") + Name() + "/>"; break;
            default: {
                // Drawn once and kept, because the start and end tag must carry the same name and
                // a second call would draw another.
                const char* name = Name();
                out += std::string("<") + name + ">" + Content(depth + 1) + "</" + name + ">";
            }
            }
        }
        return out;
    }

    // Text or a CDATA section of about a half, a third or the whole of the limit, give or take a byte.
    std::string BigPiece()
    {
        // Counts down over the whole document, nested elements included, so four pieces may end up
        // side by side or far apart.
        --bigPieces_;
        const std::size_t limit = XML_MAX_TEXT_LENGTH;
        const std::size_t sizes[] = {limit / 2, limit / 3, limit - 4};
        // Adds -1, 0 or 1 byte to the chosen size. The subtraction comes last, so the unsigned sum
        // never drops below zero. Two halves side by side land within two bytes of the limit. A
        // piece of about limit - 4 stays under it alone, but passes it with the seven bytes of
        // "1500.00" next to it.
        const std::size_t size = sizes[Roll(3)] + static_cast<std::size_t>(Roll(3)) - 1;
        if (Roll(2) == 0)
            return std::string(size, 'x');
        // The size counts only the characters inside the section; the markers around them are not
        // part of the node's text.
        return "<![CDATA[" + std::string(size, 'c') + "]]>";
    }

    std::mt19937 rng_;
    int bigPieces_;
    std::vector<const char*> names_;
};

TEST_F(SummaryTree, TextNodeOverLibxml2LimitIsRefusedLikeByTheTreeBuilder)
{
    // The text is length - 1 letters plus the one character that &amp; stands for, so the two
    // rounds hold exactly the limit and one byte more. It sits in Other, which the summary does
    // not read, so the pruned reader has to count even text it does not keep.
    for (const std::size_t length : {std::size_t{XML_MAX_TEXT_LENGTH}, std::size_t{XML_MAX_TEXT_LENGTH} + 1}) {
        ExpectSameAsFullTree("<ESADout_CU><CustomsModeCode>40</CustomsModeCode><Other>" + std::string(length - 1, 'x')
                                 + "&amp;</Other></ESADout_CU>",
                             "text of " + std::to_string(length) + " bytes");
    }
}

TEST_F(SummaryTree, TextAndCdataRunsNearTheLimitAreCountedLikeByTheTreeBuilder)
{
    // The cases are sums of this half. For an even limit, two halves meet it exactly and one byte
    // more passes it.
    const std::size_t half = XML_MAX_TEXT_LENGTH / 2;
    const std::string x(half, 'x');
    const std::string cdata = "<![CDATA[" + std::string(half, 'c') + "]]>";
    const std::string cdataPlusOne = "<![CDATA[" + std::string(half + 1, 'c') + "]]>";
    // The contents differ in what joins a run and what ends it. With &amp; between two halves
    // there is one node of half + 1 + half, past the limit. With &e; between them each side is its
    // own node of half + 1, well under it. The empty section in the three-section case must not
    // start the count again.
    const struct {
        std::string what;
        std::string content;
    } cases[] = {
        {"two CDATA sections at the limit", cdata + cdata},
        {"two CDATA sections past the limit", cdata + cdataPlusOne},
        {"three CDATA sections past the limit", cdata + "<![CDATA[]]>" + cdataPlusOne},
        {"text then CDATA are two nodes", x + "y" + cdataPlusOne},
        {"CDATA then text are two nodes", cdataPlusOne + x + "y"},
        {"text, CDATA, text: the texts are two nodes", x + cdata + x + "yy"},
        {"a comment between CDATA sections", cdataPlusOne + "<!---->" + cdataPlusOne},
        {"a processing instruction between CDATA sections", cdataPlusOne + "<?p?>" + cdataPlusOne},
        {"an element between CDATA sections", cdataPlusOne + "<i/>" + cdataPlusOne},
        {"an entity between texts", x + "y&e;" + x + "y"},
        {"a predefined entity joins texts", x + "&amp;" + x},
        {"a character reference joins texts", x + "&#1058;" + x},
    };
    // Each in a value the summary reads (kept) and in an element it does not read (only counted).
    for (const auto& c : cases) {
        for (const char* element : {"CustomsProcedure", "Other"}) {
            ExpectSameAsFullTree(std::string("<!DOCTYPE ESADout_CU [<!ENTITY e 'E'>]><ESADout_CU><CustomsModeCode>40"
                                             "</CustomsModeCode><")
                                     + element + ">" + c.content + "</" + element + "></ESADout_CU>",
                                 c.what + " in " + element);
        }
    }
}

TEST_F(SummaryTree, RandomDocumentsNearTheTextLimitGiveTheSameAnswers)
{
    // Counts the documents that both readers took. The comparison alone would also pass if every
    // document were refused, so the count is checked after the loop.
    int accepted = 0;
    const int documents = 24;
    for (unsigned seed = 1; seed <= documents; ++seed) {
        RandomDocument doc(seed, 4);
        accepted += ExpectSameAsFullTree(doc.Make(), "big seed " + std::to_string(seed)) ? 1 : 0;
        // Stops at the first difference. The documents are large, and the checks on the count
        // would mean little after a partial run.
        if (HasFailure())
            return;
    }
    // The documents must try both sides of the limit.
    EXPECT_GT(accepted, 0);
    // At least one document must have been refused. Together with the check above, this shows that
    // the seeds produced runs on either side of the limit.
    EXPECT_LT(accepted, documents);
}

TEST_F(SummaryTree, RandomDocumentsGiveTheSameAnswers)
{
    // These documents have no big pieces, so they stay small enough to try many of them. They look
    // for differences in structure rather than in length.
    for (unsigned seed = 1; seed <= 400; ++seed) {
        RandomDocument doc(seed);
        ExpectSameAsFullTree(doc.Make(), "seed " + std::to_string(seed));
        // The checks inside the comparison do not end the test themselves. Returning here leaves
        // the lowest failing seed as the only one reported.
        if (HasFailure())
            return;
    }
}
