#include "documents/DocumentKinds.h"
#include "tests/documents/TestPrinting.h"

#include <QSet>

#include <iterator>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

struct KindRules {
    const char16_t* code;
    bool stored;
    bool fixedNumber;
};

// Stored documents go to the store operation instead of being sent; a fixed number cannot be edited or
// asked about again in the status window.
const KindRules kindRules[] = {
    {u"ТД", true, true},
    {u"ДТ", false, false},
    {u"ДТС", false, false},
    {u"КДТ", false, false},
    {u"КТС", false, false},
    {u"МДП", true, true},
    {u"PIAVTO", true, false},
};

TEST(KindRules, FieldsOfTheKindAnswerTheLookups)
{
    for (const KindRules& rules : kindRules) {
        const QString code = QString::fromUtf16(rules.code);
        SCOPED_TRACE(code.toStdString());
        const DocumentKind* kind = KindWithCode(code);
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->Code, code);
        EXPECT_EQ(kind->Stored, rules.stored);
        EXPECT_EQ(kind->FixedNumber, rules.fixedNumber);
        EXPECT_EQ(IsStoredKind(code), rules.stored);
        EXPECT_EQ(HasFixedNumber(code), rules.fixedNumber);
    }
}

TEST(KindRules, EveryKindOfTheTableIsCoveredOnceAndCodesAreUnique)
{
    QSet<QString> codes;
    for (const DocumentKind& kind : DocumentKinds())
        codes.insert(kind.Code);
    EXPECT_EQ(codes.size(), static_cast<qsizetype>(DocumentKinds().size()));
    EXPECT_EQ(codes.size(), static_cast<qsizetype>(std::size(kindRules)));
}

TEST(KindRules, UnknownCodesAreSentAndKeepAnEditableNumber)
{
    // No document recognised yet, a code in another case or with a blank, a Latin look-alike of "ТД".
    for (const QString& code : {QString(), QStringLiteral("тд"), QStringLiteral("ТД "), QStringLiteral("TД"),
                                QStringLiteral("piavto")}) {
        EXPECT_EQ(KindWithCode(code), nullptr) << code.toStdString();
        EXPECT_FALSE(IsStoredKind(code)) << code.toStdString();
        EXPECT_FALSE(HasFixedNumber(code)) << code.toStdString();
    }
}

}  // namespace
