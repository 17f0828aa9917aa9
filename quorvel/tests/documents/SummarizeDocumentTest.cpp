/*
 * Runs customs documents through SummarizeDocument and compares the complete summary: outcome,
 * kind, text and two flags. Each table row holds a document, a registration number and one
 * expected summary, and that same expectation is also held against SummarizeRoot working on a
 * fully parsed libxml2 tree. A row that fails in one comparison only therefore shows the two
 * readers disagreeing. Inline documents go through a temporary file first, because both readers
 * take a path. The last two tests deal with the path itself: one that names no file, and one with
 * Cyrillic letters and a blank.
 */
#include "documents/DocumentSummary.h"
#include "tests/documents/TestPrinting.h"
#include "config/XmlHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Puts the bytes under the given name in the temporary folder, replacing an earlier file of that
// name, and returns the full path. The file is closed and flushed when f goes out of scope at the
// return, so a caller can parse it at once. It lives only as long as dir does.
QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // ASSERT_TRUE cannot stand here because it returns without a value, and this function has to
    // return a QString. A failed open is recorded and the path is still handed back.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    // Without QIODevice::Text the bytes are stored as given on every platform. The case with
    // "A\r\nB" relies on that: the parser, not the file writing, turns the pair into the single
    // "\n" of the expected text.
    f.write(bytes);
    return path;
}

QString Sample(const char* name)
{
    // QUORVEL_SAMPLES_DIR has to expand to a string literal, since it is joined with "/" while
    // compiling. It comes from outside these sources, so a build that does not define it stops
    // here.
    return QStringLiteral(QUORVEL_SAMPLES_DIR "/") + QString::fromUtf8(name);
}

// The kind is kept in the system code page: UTF-8 on Linux, the ANSI code page (1251) on a Russian Windows.
DocumentSummary Recognised(const char* kind, bool check, const char* text)
{
    // Of the two closing flags the first is true for every recognised document and the second
    // varies. In the tables below it is true for ТД and МДП only, which are the kinds with a fixed
    // number in DocumentKindsTest.cpp. It does not follow the stored flag: PIAVTO is stored, yet
    // has false here.
    return {SummaryOutcome::Recognised, QString::fromUtf8(kind).toLocal8Bit().toStdString(), QString::fromUtf8(text), true, check};
}

// The answer for a file that is well-formed XML but whose document element is no known kind. It
// differs from the NotXml results only in the outcome, so the outcome is what tells the two apart.
DocumentSummary Unknown()
{
    return {SummaryOutcome::UnknownRoot, {}, {}, false, false};
}

// The summary of the full libxml2 tree: what SummarizeDocument must give for every well-formed file.
DocumentSummary SummarizeFullTree(const QString& path, const QString& regNumber)
{
    // The node passed to SummarizeRoot points into this tree, so doc has to stay alive until the
    // summary has been built. It is released when the function returns.
    const XmlDocPtr doc = ParseXmlFile(path);
    // A missing tree is reported as NotXml, whatever made the parse fail. This helper never gives
    // NotAFile, so the test for folders and absent files asks SummarizeDocument alone.
    if (!doc)
        return {SummaryOutcome::NotXml, {}, {}, false, false};
    return SummarizeRoot(xmlDocGetRootElement(doc.get()), regNumber);
}

// One stored sample with its single expected summary, used for both readers. An empty regNumber
// means that the text must have no registration line at all, not a caption with nothing after it.
struct SampleCase {
    const char* file;
    const char* regNumber;
    DocumentSummary expected;
};

// The row order matters: OpensPathsWithCyrillicLetters takes its expectation from index 2, the
// customs value declaration. A row inserted before it would make that test compare against another
// document. Line feeds are part of the expectation too, so the ДТС text ends directly after its
// goods count while the others end with a line feed.
const SampleCase sampleCases[] = {
    {"declaration_im40.xml", "",
     Recognised("ДТ", false,
                "Тип документа: ДТ\n"
                "Тип перемещения: ИМ 40\n"
                "Общая таможенная стоимость: 412870.55\n"
                "Отправитель/экспортер: NINGBO BRIGHTWAY HOUSEWARES CO., LTD\n"
                "Получатель/импортер: ОБЩЕСТВО С ОГРАНИЧЕННОЙ ОТВЕТСТВЕННОСТЬЮ \"СЕВЕРНЫЙ ДОМ\"\n"
                "Декларант: ООО \"БАЛТИЙСКИЙ БРОКЕР\"\n"
                "Всего товаров: 2\n"
                "Описание первого товара: ПОСУДА СТОЛОВАЯ ИЗ ФАРФОРА: ТАРЕЛКИ, ЧАШКИ, БЛЮДЦА\n")},
    {"transit_declaration_tt.xml", "10216100/150324/0012345",
     Recognised("ТД", true,
                "Тип документа: ТД\n"
                "Регистрационный номер: 10216100/150324/0012345\n"
                "Тип перемещения: ТТ\n"
                "Общая таможенная стоимость: 1186000.00\n"
                "Отправитель/экспортер: UAB \"BALTIC FRESH LOGISTICS\"\n"
                "Получатель/импортер: АКЦИОНЕРНОЕ ОБЩЕСТВО \"ТОРГОВЫЙ ДОМ ВОЛГА\"\n"
                "Декларант: UAB \"BALTIC FRESH LOGISTICS\"\n"
                "Всего товаров: 1\n"
                "Описание первого товара: ЯБЛОКИ СВЕЖИЕ СОРТА ГАЛА В ДЕРЕВЯННЫХ ЯЩИКАХ\n")},
    {"customs_value_declaration.xml", "",  // windows-1251
     Recognised("ДТС", false,
                "Тип документа: ДТС\n"
                "Продавец: HANGZHOU GREENLEAF TEXTILE CO., LTD\n"
                "Покупатель: ООО \"ТЕКСТИЛЬ-ЦЕНТР\"\n"
                "Всего товаров: 1")},
    {"declaration_correction.xml", "",
     Recognised("КДТ", false,
                "Тип документа: КДТ\n"
                "Тип перемещения: ИМ 40\n"
                "Общая таможенная стоимость: 96540.00\n"
                "Отправитель/экспортер: TALLINN MARINE SUPPLY OU\n"
                "Получатель/импортер: ООО \"МОРСКОЙ СЕРВИС\"\n"
                "Декларант: ООО \"МОРСКОЙ СЕРВИС\"\n"
                "Всего товаров: 1\n"
                "Описание первого товара: КАНАТЫ СИНТЕТИЧЕСКИЕ ШВАРТОВНЫЕ ДИАМЕТРОМ 40 ММ\n")},
    {"customs_value_correction.xml", "",
     Recognised("КТС", false,
                "Тип документа: КТС\n"
                "Тип перемещения: ИМ 40\n"
                "Отправитель/экспортер: MILANO UTENSILI S.R.L.\n"
                "Получатель/импортер: ООО \"КУХНИ ИТАЛИИ\"\n"
                "Декларант: ООО \"КУХНИ ИТАЛИИ\"\n"
                "Общая таможенная стоимость: 27315.40\n"
                "Всего товаров: 1\n"
                "Описание первого товара: КАСТРЮЛИ ИЗ НЕРЖАВЕЮЩЕЙ СТАЛИ С КРЫШКАМИ\n")},
    {"tir_carnet.xml", "",  // every element prefixed
     Recognised("МДП", true,
                "Тип документа: МДП\n"
                "Тип перемещения: ИМ ТТ\n"
                "Отправитель/экспортер: ANKARA TEKSTIL SANAYI A.S.\n"
                "Получатель/импортер: ООО \"ЛЕГПРОМСНАБ\"\n"
                "Описание первого товара: ТКАНИ ХЛОПЧАТОБУМАЖНЫЕ ОКРАШЕННЫЕ В РУЛОНАХ\n"
                "Общее число грузовых  мест: 48\n")},
    {"preliminary_arrival_road.xml", "",
     Recognised("PIAVTO", false,
                "Тип документа: Предварительное Информирование АВТО\n"
                "Отправитель: GDANSK FOOD EXPORT SP. Z O.O.\n"
                "Получатель: ООО \"ПРОДУКТЫ ЗАПАДА\"\n"
                "Перевозчик: ИП ПЕТРОВ АНДРЕЙ ВИКТОРОВИЧ\n")},
};

// One inline document. The name has no effect on the run and only labels a failure, so it should
// state the rule the row holds.
struct XmlCase {
    const char* name;
    // Turned into a QByteArray up to the first zero byte, so a document with a zero byte inside
    // would be cut there. Bytes outside UTF-8 are written as \x escapes.
    const char* xml;
    const char* regNumber;
    DocumentSummary expected;
};

// Wraps children in the goods shipment element by joining adjacent literals while compiling, which
// a function could not do inside these initialisers. The argument has to be made of string
// literals; "" gives a shipment without children.
#define ESAD_SHIPMENT(inner) "<ESADout_CUGoodsShipment>" inner "</ESADout_CUGoodsShipment>"

// The expected texts fix how the movement line is put together: the caption comes with the
// procedure, and the mode code follows after a blank. ИМ with 40 gives "Тип перемещения: ИМ 40",
// 40 alone gives " 40" without a caption, and both empty give no line. The four NotXml rows at the
// end include one that starts as a valid transit declaration, so a kind found early must be
// dropped when the end tag does not match. In the last row 0xCE opens a two-byte UTF-8 sequence,
// but the next 0xCE cannot continue it.
const XmlCase xmlCases[] = {
    {"worked example",
     "<ESADout_CU><CustomsProcedure>ИМ</CustomsProcedure><CustomsModeCode>40</CustomsModeCode>" ESAD_SHIPMENT(
         "<TotalCustCost>1500.00</TotalCustCost><ESADout_CUConsignor><ShortName>Ромашка</ShortName>"
         "</ESADout_CUConsignor>") "</ESADout_CU>",
     "",
     Recognised("ДТ", false,
                "Тип документа: ДТ\nТип перемещения: ИМ 40\nОбщая таможенная стоимость: 1500.00\n"
                "Отправитель/экспортер: Ромашка\n")},
    {"transit in lower case is a declaration",
     "<ESADout_CU><CustomsProcedure>тт</CustomsProcedure></ESADout_CU>", "",
     Recognised("ДТ", false, "Тип документа: ДТ\nТип перемещения: тт\n")},
    {"transit followed by a blank is a declaration",
     "<ESADout_CU><CustomsProcedure>ТТ </CustomsProcedure></ESADout_CU>", "",
     Recognised("ДТ", false, "Тип документа: ДТ\nТип перемещения: ТТ \n")},
    {"transit in Latin letters is a declaration",
     "<ESADout_CU><CustomsProcedure>TT</CustomsProcedure></ESADout_CU>", "",
     Recognised("ДТ", false, "Тип документа: ДТ\nТип перемещения: TT\n")},
    {"mode code alone gives a movement line starting with a blank",
     "<ESADout_CU><CustomsModeCode>40</CustomsModeCode></ESADout_CU>", "",
     Recognised("ДТ", false, "Тип документа: ДТ\n 40\n")},
    {"empty procedure and mode give no movement line",
     "<ESADout_CU><CustomsProcedure/><CustomsModeCode></CustomsModeCode></ESADout_CU>", "",
     Recognised("ДТ", false, "Тип документа: ДТ\n")},
    {"transit with registration number", "<a:ESADout_CU xmlns:a='urn:a'><a:CustomsProcedure>ТТ</a:CustomsProcedure></a:ESADout_CU>",
     "10005000/010124/0000001",
     Recognised("ТД", true, "Тип документа: ТД\nРегистрационный номер: 10005000/010124/0000001\nТип перемещения: ТТ\n")},
    {"document element in lower case is unknown", "<esadout_cu><CustomsProcedure>ТТ</CustomsProcedure></esadout_cu>", "",
     Unknown()},
    {"other document element is unknown", "<Invoice/>", "", Unknown()},
    {"empty total value is left out, blanks around a value are kept",
     "<ESADout_CU>" ESAD_SHIPMENT("<TotalCustCost/><TotalGoodsNumber> 7 </TotalGoodsNumber>") "</ESADout_CU>", "",
     Recognised("ДТ", false, "Тип документа: ДТ\nВсего товаров:  7 \n")},
    {"blank-only value and line break inside a value are kept",
     "<ESADout_CU>" ESAD_SHIPMENT("<TotalCustCost> </TotalCustCost><ESADout_CUGoods><GoodsDescription>A\r\nB"
                                  "</GoodsDescription></ESADout_CUGoods>") "</ESADout_CU>",
     "", Recognised("ДТ", false, "Тип документа: ДТ\nОбщая таможенная стоимость:  \nОписание первого товара: A\nB\n")},
    {"party names: empty organisation falls back to short name, neither gives no line",
     "<ESADout_CU>" ESAD_SHIPMENT("<ESADout_CUConsignor><OrganizationName/><ShortName>Short</ShortName></ESADout_CUConsignor>"
                                  "<ESADout_CUConsignee><INN>1</INN></ESADout_CUConsignee>"
                                  "<ESADout_CUDeclarant><OrganizationName>Org</OrganizationName><ShortName>S</ShortName>"
                                  "</ESADout_CUDeclarant>") "</ESADout_CU>",
     "", Recognised("ДТ", false, "Тип документа: ДТ\nОтправитель/экспортер: Short\nДекларант: Org\n")},
    {"organisation name whose first child is an element reads as empty",
     "<ESADout_CU>" ESAD_SHIPMENT("<ESADout_CUConsignor><OrganizationName><b>X</b></OrganizationName><ShortName>S</ShortName>"
                                  "</ESADout_CUConsignor>") "</ESADout_CU>",
     "", Recognised("ДТ", false, "Тип документа: ДТ\nОтправитель/экспортер: \n")},
    {"only the first goods item and its first description count",
     "<ESADout_CU>" ESAD_SHIPMENT("<ESADout_CUGoods><GoodsNumeric>1</GoodsNumeric><GoodsDescription>first</GoodsDescription>"
                                  "<GoodsDescription>second</GoodsDescription></ESADout_CUGoods>"
                                  "<ESADout_CUGoods><GoodsDescription>third</GoodsDescription></ESADout_CUGoods>") "</ESADout_CU>",
     "", Recognised("ДТ", false, "Тип документа: ДТ\nОписание первого товара: first\n")},
    {"a first goods item without description hides the second one's",
     "<ESADout_CU>" ESAD_SHIPMENT("<ESADout_CUGoods><GoodsNumeric>1</GoodsNumeric></ESADout_CUGoods>"
                                  "<ESADout_CUGoods><GoodsDescription>second</GoodsDescription></ESADout_CUGoods>") "</ESADout_CU>",
     "", Recognised("ДТ", false, "Тип документа: ДТ\n")},
    {"entities, character references and CDATA are decoded",
     "<ESADout_CU>" ESAD_SHIPMENT("<ESADout_CUConsignor><ShortName>A &amp; B &#1071;</ShortName></ESADout_CUConsignor>"
                                  "<TotalGoodsNumber><![CDATA[<12>]]></TotalGoodsNumber>") "</ESADout_CU>",
     "", Recognised("ДТ", false, "Тип документа: ДТ\nОтправитель/экспортер: A & B Я\nВсего товаров: <12>\n")},
    {"customs value declaration ends without a line feed",
     "<DTSout_CU><DTSoutSeller><OrganizationName>S</OrganizationName></DTSoutSeller>"
     "<DTSoutBuyer><ShortName>B</ShortName></DTSoutBuyer>"
     "<DTSout_CUGoodsCustomsCost><GTDGoodsNumber>1</GTDGoodsNumber></DTSout_CUGoodsCustomsCost>"
     "<DTSout_CUGoodsCustomsCost><GTDGoodsNumber>2</GTDGoodsNumber></DTSout_CUGoodsCustomsCost></DTSout_CU>",
     "R1", Recognised("ДТС", false, "Тип документа: ДТС\nРегистрационный номер: R1\nПродавец: S\nПокупатель: B\nВсего товаров: 1")},
    {"customs value declaration without goods number ends with a line feed",
     "<DTSout_CU><DTSoutBuyer><ShortName>B</ShortName></DTSoutBuyer><CustomsProcedure>ИМ</CustomsProcedure></DTSout_CU>", "",
     Recognised("ДТС", false, "Тип документа: ДТС\nПокупатель: B\n")},
    {"declaration correction reads KDTout shipment and KTDout parties",
     "<KDTout_CU><CustomsProcedure>ЭК</CustomsProcedure><KDToutGoodsShipment><KTDoutDeclarant><ShortName>D</ShortName>"
     "</KTDoutDeclarant><KDTout_CUConsignor><ShortName>wrong</ShortName></KDTout_CUConsignor><TotalGoodsNumber>3"
     "</TotalGoodsNumber></KDToutGoodsShipment></KDTout_CU>",
     "", Recognised("КДТ", false, "Тип документа: КДТ\nТип перемещения: ЭК\nДекларант: D\nВсего товаров: 3\n")},
    {"value correction puts the parties before the shipment",
     "<KTSout_CU><KTSout_CUGoodsShipment><TotalCustomsAmount>5</TotalCustomsAmount></KTSout_CUGoodsShipment>"
     "<KTSCUDeclarant><ShortName>D</ShortName></KTSCUDeclarant><CustomsModeCode>10</CustomsModeCode></KTSout_CU>",
     "", Recognised("КТС", false, "Тип документа: КТС\n 10\nДекларант: D\nОбщая таможенная стоимость: 5\n")},
    {"carnet without shipment shows only the movement line",
     "<CUTIR_Carnet><TransitDirectionCode>ЭК</TransitDirectionCode><CustomsProcedure>ТТ</CustomsProcedure>"
     "<TotalPlacesQuantity>4</TotalPlacesQuantity></CUTIR_Carnet>",
     "N-1", Recognised("МДП", true, "Тип документа: МДП\nРегистрационный номер: N-1\nТип перемещения: ЭК ТТ\n")},
    {"notice of arrival with party fallbacks",
     "<PI_AutoArrive><Carrier><ShortName>C</ShortName></Carrier><Consignor><OrganizationName>O</OrganizationName>"
     "</Consignor><Consignee/></PI_AutoArrive>",
     "", Recognised("PIAVTO", false, "Тип документа: Предварительное Информирование АВТО\nОтправитель: O\nПеревозчик: C\n")},
    {"windows-1251 declared and encoded",
     "<?xml version='1.0' encoding='windows-1251'?><PI_AutoArrive><Consignor><ShortName>\xCE\xCE\xCE \xAB\xD0\xEE\xF1\xBB"
     "</ShortName></Consignor></PI_AutoArrive>",
     "", Recognised("PIAVTO", false, "Тип документа: Предварительное Информирование АВТО\nОтправитель: ООО «Рос»\n")},
    {"plain text", "Это не XML", "", {SummaryOutcome::NotXml, {}, {}, false, false}},
    {"empty file", "", "", {SummaryOutcome::NotXml, {}, {}, false, false}},
    {"bad end after a recognisable start",
     "<ESADout_CU><CustomsProcedure>ТТ</CustomsProcedure>" ESAD_SHIPMENT("") "</ESADout_C>",
     "",
     {SummaryOutcome::NotXml, {}, {}, false, false}},
    {"declared encoding that does not match the bytes",
     "<?xml version='1.0' encoding='UTF-8'?><PI_AutoArrive><Consignor><ShortName>\xCE\xCE\xCE</ShortName></Consignor>"
     "</PI_AutoArrive>",
     "",
     {SummaryOutcome::NotXml, {}, {}, false, false}},
};

}  // namespace

// Covers each sample with both readers. The checks are EXPECT ones, so a sample that differs does
// not keep the following ones from running.
TEST(SummarizeDocument, SamplesOfEveryKind)
{
    for (const SampleCase& c : sampleCases) {
        const QString path = Sample(c.file);
        const QString reg = QString::fromUtf8(c.regNumber);
        EXPECT_EQ(SummarizeDocument(path, reg), c.expected) << c.file;
        // If this line fails together with the one above, look first at the sample or its expected
        // text. If only one of them fails, the pruned and the full reading differ.
        EXPECT_EQ(SummarizeFullTree(path, reg), c.expected) << c.file;
    }
}

// Works like the sample test, except that each document is first written to disk. The folder and
// its file are removed when dir is destroyed at the end.
TEST(SummarizeDocument, DocumentsAndTheirEdgeCases)
{
    QTemporaryDir dir;
    for (const XmlCase& c : xmlCases) {
        // Every case reuses the same file name. Write truncates the file, so a short document such
        // as <Invoice/> cannot keep the tail of the longer one before it. Both readers must
        // therefore finish with a case before the next is written.
        const QString path = Write(dir, QStringLiteral("doc.xml"), QByteArray(c.xml));
        const QString reg = QString::fromUtf8(c.regNumber);
        EXPECT_EQ(SummarizeDocument(path, reg), c.expected) << c.name;
        EXPECT_EQ(SummarizeFullTree(path, reg), c.expected) << c.name;
    }
}

TEST(SummarizeDocument, FolderOrNothingIsNotAFile)
{
    QTemporaryDir dir;
    // The three paths are an existing folder, a name inside it that was never created, and a null
    // string. Only the outcome is compared, so this test says nothing about the remaining fields
    // of such a summary.
    for (const QString& path : {dir.path(), dir.filePath(QStringLiteral("absent.xml")), QString()})
        EXPECT_EQ(SummarizeDocument(path, {}).Outcome, SummaryOutcome::NotAFile) << path.toStdString();
}

// Both the folder and the file name hold Cyrillic letters, and the file name also has a blank. A
// path that lost characters on its way to the parser would open nothing and change the outcome.
TEST(SummarizeDocument, OpensPathsWithCyrillicLetters)
{
    QTemporaryDir dir;
    // QFile::copy does not create missing folders, so this one has to exist before the copy. Both
    // preparations are ASSERT checks because the comparison means nothing without the file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Документы")));
    const QString path = dir.filePath(QStringLiteral("Документы/декларация стоимости.xml"));
    ASSERT_TRUE(QFile::copy(Sample("customs_value_declaration.xml"), path));
    // Index 2 has to stay the row of the sample copied above. The registration number is empty in
    // both places, so the expected text fits without a change.
    EXPECT_EQ(SummarizeDocument(path, {}), sampleCases[2].expected);
}
