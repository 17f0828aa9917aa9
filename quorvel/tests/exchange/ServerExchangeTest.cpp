/*
 * Checks the text side of the server exchange without a network: request addresses and bodies
 * going out, texts and numbers read from XML answers coming in. Small helpers nest string pieces
 * into a SOAP answer, ParseServerResponse turns it into a libxml2 document, and the function under
 * test gets the root element. That element belongs to the document, so the XmlDocPtr has to stay
 * alive while it is read. Numbers are tested in two separate stages: taking them out of an answer,
 * and judging with IsAcceptableNumber whether their characters and length are acceptable.
 */
#include "exchange/ServerExchange.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Binds the prefix s, so the pieces placed inside can write s:Body or s:Fault without declaring it
// themselves.
QString Envelope(const QString& body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">%1</s:Envelope>")
        .arg(body);
}

// Binds the prefix a on the result element. The pieces from Errors, Error and kGeneralError rely
// on it and are meant to be used only inside this wrapper.
QString CheckResult(const QString& inner)
{
    return Envelope(QStringLiteral("<s:Body><CheckFlcResponse><CheckFlcResult xmlns:a=\"urn:a\">%1</CheckFlcResult>"
                                   "</CheckFlcResponse></s:Body>")
                        .arg(inner));
}

// In XML names _x003C_ and _x003E_ are the escapes for the characters U+003C and U+003E, the angle
// brackets, which a name can't hold directly.
QString Errors(const QString& errors)
{
    return QStringLiteral("<a:_x003C_Errors_x003E_k__BackingField>%1</a:_x003C_Errors_x003E_k__BackingField>").arg(errors);
}

// A null argument leaves its element out altogether, while an empty but non-null string would
// write an empty element. The cases pass {} to get the null: Error({}, "x") holds a description
// and no level.
QString Error(const QString& level, const QString& text)
{
    QString e = QStringLiteral("<a:Error>");
    if (!level.isNull())
        e += QStringLiteral("<a:_x003C_FlcErrorLevelDescription_x003E_k__BackingField>%1"
                            "</a:_x003C_FlcErrorLevelDescription_x003E_k__BackingField>")
                 .arg(level);
    if (!text.isNull())
        e += QStringLiteral("<a:_x003C_ErrorDescription_x003E_k__BackingField>%1"
                            "</a:_x003C_ErrorDescription_x003E_k__BackingField>")
                 .arg(text);
    return e + QStringLiteral("</a:Error>");
}

// Goes directly under the result element, beside the error list and not inside it.
const QString kGeneralError = QStringLiteral(
    "<a:_x003C_ErrorCode_x003E_k__BackingField>GeneralError</a:_x003C_ErrorCode_x003E_k__BackingField>");

struct Case {
    const char* name;
    QString response;
    QString expected;
};

}  // namespace

TEST(ServerExchange, OperationsGoToTheirPathsOnTheServer)
{
    // The server setting may carry a path of its own ("/office"); the operation's path is added
    // after it, and no scheme is put in front.
    EXPECT_EQ(OperationUrl(QStringLiteral("customs.example/office"), ServerOperation::Send), "customs.example/office/quorvel/");
    EXPECT_EQ(OperationUrl(QStringLiteral("h"), ServerOperation::Check), "h/quorvel/FlcCheck.php");
    EXPECT_EQ(OperationUrl(QStringLiteral("h"), ServerOperation::Store), "h/quorvel/storetocou.php");
    EXPECT_EQ(OperationUrl(QStringLiteral("h"), ServerOperation::Status), "h/quorvel/status.php");
    // The body is the number in UTF-8, where U+2116 takes the three bytes E2 84 96. The literal is
    // split in two because a hex escape swallows all hex digits after it, so the "1" would
    // otherwise become part of \x96.
    EXPECT_EQ(StatusBody(QStringLiteral("№1")), QByteArray("\xE2\x84\x96"
                                                           "1"));
}

TEST(ServerExchange, CheckResultText)
{
    // The general error text has no line end, so the first error follows it on the same line. Each
    // error then adds "[level] " if it has a level, and its description with a line end if it has
    // one: level L alone gives "[L] " with no line end. The code is compared with its case, so
    // "generalerror" doesn't count as GeneralError.
    const Case cases[] = {
        {"GeneralError and two errors", CheckResult(kGeneralError + Errors(Error(QStringLiteral("Ошибка"), QStringLiteral("один")) + Error(QStringLiteral("Предупреждение"), QStringLiteral("два")))),
         QStringLiteral("Ошибка обработки документа.[Ошибка] один\n[Предупреждение] два\n")},
        {"GeneralError alone", CheckResult(kGeneralError), QStringLiteral("Ошибка обработки документа.")},
        {"GeneralError with an empty list", CheckResult(kGeneralError + Errors(QString())),
         QStringLiteral("Ошибка обработки документа.")},
        {"descriptions only", CheckResult(Errors(Error({}, QStringLiteral("а")) + Error({}, QStringLiteral("б")))),
         QStringLiteral("а\nб\n")},
        {"level without description", CheckResult(Errors(Error(QStringLiteral("L"), {}))), QStringLiteral("[L] ")},
        {"another code", CheckResult(QStringLiteral("<a:_x003C_ErrorCode_x003E_k__BackingField>generalerror"
                                                    "</a:_x003C_ErrorCode_x003E_k__BackingField>")),
         QStringLiteral("Ошибок не обнаружено.")},
        {"SOAP fault", Envelope(QStringLiteral("<s:Body><s:Fault><faultstring>x</faultstring></s:Fault></s:Body>")),
         QStringLiteral("Ошибок не обнаружено.")},
        {"empty result element", Envelope(QStringLiteral("<s:Body><CheckFlcResponse><CheckFlcResult/></CheckFlcResponse></s:Body>")),
         QStringLiteral("Ошибок не обнаружено.")},
        {"other children of the list are skipped",
         CheckResult(Errors(QStringLiteral("<!--c--><a:Warning>w</a:Warning>") + Error({}, QStringLiteral("x")))),
         QStringLiteral("x\n")},
    };
    for (const Case& c : cases) {
        const XmlDocPtr doc = ParseServerResponse(c.response);
        // A failed parse ends the whole test before a null document is used; a wrong text below
        // only marks its case, and the loop goes on.
        ASSERT_TRUE(doc) << c.name;
        EXPECT_EQ(CheckResponseText(xmlDocGetRootElement(doc.get())), c.expected) << c.name;
    }
}

TEST(ServerExchange, StatusText)
{
    const auto status = [](const QString& inner) {
        return Envelope(QStringLiteral("<s:Body><getStatusResponse>%1</getStatusResponse></s:Body>").arg(inner));
    };
    // The output order is fixed as status, date, message, whatever the order in the answer: the
    // first case sends m, s, d and expects s, d, m. An absent or empty element leaves no blank
    // line behind. Blanks around a text are kept here, unlike those around a number. The expected
    // QString() also matches an empty non-null result, since Qt compares the two as equal.
    const Case cases[] = {
        {"all three", status(QStringLiteral("<statusMessage>m</statusMessage><status>s</status><statusDate>d</statusDate>")),
         QStringLiteral("s\nd\nm\n")},
        {"no date", status(QStringLiteral("<status>s</status><statusMessage>m</statusMessage>")), QStringLiteral("s\nm\n")},
        {"blanks kept", status(QStringLiteral("<status> s </status>")), QStringLiteral(" s \n")},
        {"empty elements skipped", status(QStringLiteral("<status/><statusDate></statusDate>")), QString()},
        {"fault", Envelope(QStringLiteral("<s:Body><s:Fault/></s:Body>")), QString()},
        {"no Body", QStringLiteral("<getStatusResponse><status>s</status></getStatusResponse>"), QString()},
    };
    for (const Case& c : cases) {
        const XmlDocPtr doc = ParseServerResponse(c.response);
        ASSERT_TRUE(doc) << c.name;
        EXPECT_EQ(StatusResponseText(xmlDocGetRootElement(doc.get())), c.expected) << c.name;
    }
}

TEST(ServerExchange, SendNumbersFromEveryBody)
{
    // Only the first rid of a response counts, so 3 is dropped after 2. The empty rid adds no
    // entry, the rid under another element is ignored, and the search goes on past the header to
    // the later bodies, keeping their order.
    const QString response = Envelope(QStringLiteral(
        "<s:Body><saveDeclarationResponse><rid>1</rid></saveDeclarationResponse></s:Body>"
        "<s:Header/>"
        "<s:Body><saveDeclarationResponse><rid/></saveDeclarationResponse></s:Body>"
        "<s:Body><other><rid>x</rid></other></s:Body>"
        "<s:Body><saveDeclarationResponse><rid>2</rid><rid>3</rid></saveDeclarationResponse></s:Body>"));
    const XmlDocPtr doc = ParseServerResponse(response);
    ASSERT_TRUE(doc);
    EXPECT_EQ(SendResponseNumbers(xmlDocGetRootElement(doc.get())),
              (std::vector<QString>{QStringLiteral("1"), QStringLiteral("2")}));
}

TEST(ServerExchange, StoreNumberOnlyDirectlyUnderTheDocumentElement)
{
    // Returns nullopt for text that doesn't parse as well as for an answer with no number. All
    // three texts below are well formed, so here a nullopt comes from the lookup: the last one has
    // its RecID one level too deep, under s:Body.
    const auto number = [](const QString& text) {
        const XmlDocPtr doc = ParseServerResponse(text);
        return doc ? StoreResponseNumber(xmlDocGetRootElement(doc.get())) : std::nullopt;
    };
    EXPECT_EQ(number(QStringLiteral("<r><RecID>1001</RecID></r>")), QStringLiteral("1001"));
    EXPECT_EQ(number(QStringLiteral("<r><RecID/></r>")), std::nullopt);
    EXPECT_EQ(number(Envelope(QStringLiteral("<s:Body><RecID>5</RecID></s:Body>"))), std::nullopt);
}

TEST(ServerExchange, ResponsesThatAreNotXml)
{
    EXPECT_FALSE(ParseServerResponse(QString()));
    // The unclosed hr makes this HTML page malformed as XML, so it is refused whole and not
    // repaired into a partial document.
    EXPECT_FALSE(ParseServerResponse(QStringLiteral("<html><body>Bad Gateway<hr></body></html>")));
    // Text beyond ASCII parses even with no XML declaration to name an encoding.
    EXPECT_TRUE(ParseServerResponse(QStringLiteral("<a>Привет</a>")));
}

TEST(ServerExchange, DocumentBodyStopsAtTheFirstZeroByteAndRefusesWhatCannotBeRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("документ.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because a plain C string would end at the zero byte: 4 bytes of "<a/>",
    // the zero and 4 of "tail" make 9.
    file.write(QByteArray("<a/>\0tail", 9));
    // Closing flushes QFile's buffer; without it the read below could find the file still empty.
    file.close();
    EXPECT_EQ(DocumentBody(path), QByteArray("<a/>"));
    // A folder, a missing file and an empty path must all throw, so that a failed read can't pass
    // for an empty document.
    EXPECT_THROW(DocumentBody(dir.path()), DocumentReadError);
    EXPECT_THROW(DocumentBody(dir.filePath(QStringLiteral("missing.xml"))), DocumentReadError);
    EXPECT_THROW(DocumentBody(QString()), DocumentReadError);
}

TEST(ServerExchange, NumbersThatCouldFakeOrHideTextAreNotAcceptable)
{
    EXPECT_TRUE(IsAcceptableNumber(QStringLiteral("10005000/151226/0000001")));
    EXPECT_TRUE(IsAcceptableNumber(QStringLiteral("1001")));
    EXPECT_TRUE(IsAcceptableNumber(QStringLiteral("Номер № 5 *АБВ*")));
    // The limit is inclusive: exactly kMaxRegNumberLength characters pass, one more is refused.
    EXPECT_TRUE(IsAcceptableNumber(QString(kMaxRegNumberLength, QLatin1Char('7'))));
    EXPECT_FALSE(IsAcceptableNumber(QString(kMaxRegNumberLength + 1, QLatin1Char('7'))));
    // Control characters, line and paragraph separators, zero-width and direction marks, the byte
    // order mark and the soft hyphen.
    for (const char16_t bad : {u'\x01', u'\t', u'\n', u'\r', u'\x1b', u'\x7f', u'\x85', u'\x9b', u'\u2028', u'\u2029',
                               u'\u200b', u'\u200e', u'\u200f', u'\u202a', u'\u202e', u'\u2066', u'\u2069', u'\u061c',
                               u'\ufeff', u'\u00ad'}) {
        // The character stands between digits, so trimming the ends could not remove it before the
        // check.
        const QString number = QStringLiteral("123") + QChar(bad) + QStringLiteral("456");
        EXPECT_FALSE(IsAcceptableNumber(number)) << int(bad);
    }
}

TEST(ServerExchange, NumbersAreJudgedByCharactersBeyondTheBmpToo)
{
    // U+1D7CE MATHEMATICAL BOLD DIGIT ZERO: one character in two UTF-16 units.
    const QString boldZero = QString::fromUcs4(U"\U0001D7CE");
    // This text has twice kMaxRegNumberLength UTF-16 units, so a limit measured with
    // QString::size() would refuse it; characters have to be counted as code points.
    EXPECT_TRUE(IsAcceptableNumber(boldZero.repeated(kMaxRegNumberLength)));
    EXPECT_FALSE(IsAcceptableNumber(boldZero.repeated(kMaxRegNumberLength + 1)));
    // Tag characters (the block's first, an assigned tag letter, CANCEL TAG), other format characters beyond the
    // BMP, variation selectors: each is invisible and refused as those inside the BMP are.
    for (const char32_t bad : {U'\U000E0000', U'\U000E0001', U'\U000E0031', U'\U000E0041', U'\U000E007F',
                               U'\U0001D173', U'\U000110BD', U'\U00013430', U'\U000E0100', U'\uFE0F'}) {
        // fromUcs4 writes a surrogate pair for a code point above U+FFFF and a single unit for
        // U+FE0F, so both forms are covered.
        const QString number = QStringLiteral("10005000/151226/") + QString::fromUcs4(&bad, 1) + QStringLiteral("1");
        EXPECT_FALSE(IsAcceptableNumber(number)) << std::hex << static_cast<unsigned>(bad);
    }
    // Half of a surrogate pair, high or low, is no character at all and makes the number
    // unacceptable.
    for (const char16_t lone : {u'\xD800', u'\xDC00'})
        EXPECT_FALSE(IsAcceptableNumber(QStringLiteral("123") + QChar(lone))) << int(lone);
}

TEST(ServerExchange, ANumberIsItsTextWithoutCommentsOrTheSpaceAroundIt)
{
    struct Case {
        const char* what;
        QString element;
        std::optional<QString> number;  // none: the answer carries no number
    };
    // Text and CDATA parts are joined first and trimmed afterwards: the CDATA case gives " 10" and
    // "02", joined to " 1002" and trimmed to "1002". Digits in comments and processing
    // instructions never reach the number. If nothing is left after trimming, there is no number,
    // not an empty one.
    const Case cases[] = {
        {"plain", QStringLiteral("10005000/151226/0000001"), QStringLiteral("10005000/151226/0000001")},
        {"blanks, line ends and no-break spaces around it",
         QStringLiteral("\n\t 10005000/151226/0000001\u00A0\u202F \r\n"), QStringLiteral("10005000/151226/0000001")},
        {"a blank inside stays", QStringLiteral("A 1"), QStringLiteral("A 1")},
        {"a comment before it", QStringLiteral("<!--10005000/151226/9999999-->1001"), QStringLiteral("1001")},
        {"a comment inside it", QStringLiteral("10<!-- x -->01"), QStringLiteral("1001")},
        {"CDATA and a processing instruction", QStringLiteral("<?pi 5?><![CDATA[ 10]]>02"), QStringLiteral("1002")},
        {"a comment alone", QStringLiteral("<!--10005000/151226/0000001-->"), std::nullopt},
        {"blanks alone", QStringLiteral("   "), std::nullopt},
        {"a no-break space alone", QStringLiteral("&#160;"), std::nullopt},
        {"empty CDATA", QStringLiteral("<![CDATA[]]>"), std::nullopt},
    };
    // Each element goes through both the send and the store answer, because the two extractors
    // must read a number the same way.
    for (const Case& c : cases) {
        const XmlDocPtr send = ParseServerResponse(
            Envelope(QStringLiteral("<s:Body><saveDeclarationResponse><rid>%1</rid></saveDeclarationResponse></s:Body>")
                         .arg(c.element)));
        ASSERT_TRUE(send) << c.what;
        const std::vector<QString> sent = SendResponseNumbers(xmlDocGetRootElement(send.get()));
        // The same absence shows in two forms: an empty list for a send and nullopt for a store.
        EXPECT_EQ(sent, c.number ? std::vector<QString>{*c.number} : std::vector<QString>{}) << c.what;
        const XmlDocPtr store = ParseServerResponse(QStringLiteral("<r><RecID>%1</RecID></r>").arg(c.element));
        ASSERT_TRUE(store) << c.what;
        EXPECT_EQ(StoreResponseNumber(xmlDocGetRootElement(store.get())), c.number) << c.what;
    }
}
