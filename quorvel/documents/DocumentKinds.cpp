/*
 * Holds the table of customs document kinds that drives recognition and summaries: the document
 * element of a kind, the condition it sets, its flags and the lines its summary shows. The table
 * is built once, on first use, and the functions here read it. Lookups by code return pointers or
 * flags from it, while PathsReadFor turns the same lines into the element paths the summary tree
 * must keep. A line added to the table is therefore kept by the parser without a second list to
 * update.
 */
#include "documents/DocumentKinds.h"

#include <cstring>

namespace quorvel {

namespace {

// LineFeed stays at its default here, and AppendLine ends a movement line with a line feed without
// looking at it.
SummaryLine Movement(ElementPath a, ElementPath b)
{
    return {LineRule::Movement, QStringLiteral("Тип перемещения: "), std::move(a), std::move(b)};
}

SummaryLine Value(QString label, ElementPath path, bool lineFeed = true)
{
    return {LineRule::Value, std::move(label), std::move(path), {}, lineFeed};
}

// The path must stop at the party element: the name is searched below it through
// PartyNameElements, so a name element must not be part of the path.
SummaryLine Party(QString label, ElementPath path)
{
    return {LineRule::Party, std::move(label), std::move(path), {}};
}

// Goods declaration and transit declaration share one document element and one summary.
std::vector<SummaryLine> DeclarationLines()
{
    // The steps start below the document element, whose own name is not part of a path.
    return {
        Movement({"CustomsProcedure"}, {"CustomsModeCode"}),
        Value(QStringLiteral("Общая таможенная стоимость: "), {"ESADout_CUGoodsShipment", "TotalCustCost"}),
        Party(QStringLiteral("Отправитель/экспортер: "), {"ESADout_CUGoodsShipment", "ESADout_CUConsignor"}),
        Party(QStringLiteral("Получатель/импортер: "), {"ESADout_CUGoodsShipment", "ESADout_CUConsignee"}),
        Party(QStringLiteral("Декларант: "), {"ESADout_CUGoodsShipment", "ESADout_CUDeclarant"}),
        Value(QStringLiteral("Всего товаров: "), {"ESADout_CUGoodsShipment", "TotalGoodsNumber"}),
        Value(QStringLiteral("Описание первого товара: "),
              {"ESADout_CUGoodsShipment", "ESADout_CUGoods", "GoodsDescription"}),
    };
}

// Each kind: document element, code, title, check enabled, stored, fixed number, condition, summary lines.
std::vector<DocumentKind> MakeKinds()
{
    // The order matters for the two kinds with document element "ESADout_CU", because the first
    // match wins. ТД asks for "ТТ" in CustomsProcedure and must stay ahead of ДТ, which sets no
    // condition and would take every such document. With "ТТ" the first entry applies; with "ИМ",
    // or with no CustomsProcedure at all, the search goes on to ДТ.
    std::vector<DocumentKind> kinds;
    // clang-format off
    kinds.push_back({"ESADout_CU", QStringLiteral("ТД"), QStringLiteral("Тип документа: ТД\n"), true, true, true,
                     {"CustomsProcedure"}, QStringLiteral("ТТ"), DeclarationLines()});
    kinds.push_back({"ESADout_CU", QStringLiteral("ДТ"), QStringLiteral("Тип документа: ДТ\n"), false, false, false,
                     {}, {}, DeclarationLines()});
    kinds.push_back({"DTSout_CU", QStringLiteral("ДТС"), QStringLiteral("Тип документа: ДТС\n"), false, false, false,
                     {}, {},
                     {
                         Party(QStringLiteral("Продавец: "), {"DTSoutSeller"}),
                         Party(QStringLiteral("Покупатель: "), {"DTSoutBuyer"}),
                         // The only line without a line feed: the summary ends right after the number.
                         Value(QStringLiteral("Всего товаров: "), {"DTSout_CUGoodsCustomsCost", "GTDGoodsNumber"},
                               false),
                     }});
    kinds.push_back({"KDTout_CU", QStringLiteral("КДТ"), QStringLiteral("Тип документа: КДТ\n"), false, false, false,
                     {}, {},
                     {
                         Movement({"CustomsProcedure"}, {"CustomsModeCode"}),
                         Value(QStringLiteral("Общая таможенная стоимость: "), {"KDToutGoodsShipment", "TotalCustCost"}),
                         Party(QStringLiteral("Отправитель/экспортер: "), {"KDToutGoodsShipment", "KTDoutConsignor"}),
                         Party(QStringLiteral("Получатель/импортер: "), {"KDToutGoodsShipment", "KTDoutConsignee"}),
                         Party(QStringLiteral("Декларант: "), {"KDToutGoodsShipment", "KTDoutDeclarant"}),
                         Value(QStringLiteral("Всего товаров: "), {"KDToutGoodsShipment", "TotalGoodsNumber"}),
                         Value(QStringLiteral("Описание первого товара: "),
                               {"KDToutGoodsShipment", "KDToutGoods", "GoodsDescription"}),
                     }});
    // The parties are direct children of the document element here, not of the goods shipment, and
    // the cost comes from TotalCustomsAmount.
    kinds.push_back({"KTSout_CU", QStringLiteral("КТС"), QStringLiteral("Тип документа: КТС\n"), false, false, false,
                     {}, {},
                     {
                         Movement({"CustomsProcedure"}, {"CustomsModeCode"}),
                         Party(QStringLiteral("Отправитель/экспортер: "), {"KTSCUConsignor"}),
                         Party(QStringLiteral("Получатель/импортер: "), {"KTSCUConsignee"}),
                         Party(QStringLiteral("Декларант: "), {"KTSCUDeclarant"}),
                         Value(QStringLiteral("Общая таможенная стоимость: "),
                               {"KTSout_CUGoodsShipment", "TotalCustomsAmount"}),
                         Value(QStringLiteral("Всего товаров: "), {"KTSout_CUGoodsShipment", "TotalGoodsNumber"}),
                         Value(QStringLiteral("Описание первого товара: "),
                               {"KTSout_CUGoodsShipment", "KTSoutGoodsItem", "GoodsDescription"}),
                     }});
    // CustomsProcedure gives the second movement code here, after TransitDirectionCode; in the
    // other kinds with a movement line it gives the first.
    kinds.push_back({"CUTIR_Carnet", QStringLiteral("МДП"), QStringLiteral("Тип документа: МДП\n"), true, true, true,
                     {}, {},
                     {
                         Movement({"TransitDirectionCode"}, {"CustomsProcedure"}),
                         Party(QStringLiteral("Отправитель/экспортер: "), {"TIRShipment", "TIRConsignor"}),
                         Party(QStringLiteral("Получатель/импортер: "), {"TIRShipment", "TIRConsignee"}),
                         Value(QStringLiteral("Описание первого товара: "),
                               {"TIRShipment", "TIRGoods", "GoodsDescription"}),
                         // Two blanks before "мест", as the customs form has it.
                         Value(QStringLiteral("Общее число грузовых  мест: "), {"TIRShipment", "TotalPlacesQuantity"}),
                     }});
    // The three flags are independent: this kind is stored, yet its check is disabled and its
    // number is not fixed.
    kinds.push_back({"PI_AutoArrive", QStringLiteral("PIAVTO"),
                     QStringLiteral("Тип документа: Предварительное Информирование АВТО\n"), false, true, false, {}, {},
                     {
                         Party(QStringLiteral("Отправитель: "), {"Consignor"}),
                         Party(QStringLiteral("Получатель: "), {"Consignee"}),
                         Party(QStringLiteral("Перевозчик: "), {"Carrier"}),
                     }});
    // clang-format on
    return kinds;
}

}  // namespace

// The table is not changed after it is built, so references and pointers into it stay valid while
// the program runs. Initialisation of a local static is also thread-safe.
const std::vector<DocumentKind>& DocumentKinds()
{
    static const std::vector<DocumentKind> kinds = MakeKinds();
    return kinds;
}

// An empty code finds nothing because every kind in the table has a code. The codes are unique, so
// the order of the table plays no part here.
const DocumentKind* KindWithCode(const QString& code)
{
    for (const DocumentKind& kind : DocumentKinds()) {
        if (kind.Code == code)
            return &kind;
    }
    return nullptr;
}

bool IsStoredKind(const QString& code)
{
    const DocumentKind* kind = KindWithCode(code);
    return kind != nullptr && kind->Stored;
}

bool HasFixedNumber(const QString& code)
{
    const DocumentKind* kind = KindWithCode(code);
    return kind != nullptr && kind->FixedNumber;
}

// Paths are gathered from every kind with this document element, since the kind that applies is
// known only once the condition value has been read. Duplicates are left in, as PathTrie merges
// equal paths. For "ESADout_CU" the result has 23 paths: one condition, then 11 for each of the
// two kinds (two movement codes, three values and three parties with two names each).
std::vector<ElementPath> PathsReadFor(const char* rootName)
{
    std::vector<ElementPath> paths;
    for (const DocumentKind& kind : DocumentKinds()) {
        if (std::strcmp(kind.RootName, rootName) != 0)
            continue;
        if (!kind.ConditionPath.empty())
            paths.push_back(kind.ConditionPath);
        for (const SummaryLine& line : kind.Lines) {
            if (line.Rule == LineRule::Party) {
                // Both names are needed, because the summary falls back to the second when the
                // first is missing or empty.
                for (const char* name : PartyNameElements) {
                    ElementPath withName = line.Path;
                    withName.push_back(name);
                    paths.push_back(std::move(withName));
                }
            } else {
                paths.push_back(line.Path);
            }
            // Only movement lines fill Second; an empty path would stand for the document element
            // itself.
            if (!line.Second.empty())
                paths.push_back(line.Second);
        }
    }
    return paths;
}

}  // namespace quorvel
