// Writes a large goods declaration (ESADout_CU, procedure ИМ 40) with the given number of goods items,
// shaped like the documents the sender opens, for timing the summary against other XML readers.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Streams an XML declaration to the output path item by item, so memory use does not grow with the
// number of goods. main checks the arguments, writes the header and the shipment-level fields,
// calls WriteGoods for each number from 1 to the requested count, then closes the two elements it
// left open. The varying values come from the item number and loop counters alone, with no clock
// or random source, so the same count gives the same file and timings stay comparable.
void WriteGoods(std::ofstream& out, int n)
{
    // The remainders keep the amounts in a fixed range. They are taken before the addition: item 1
    // has an invoiced cost of 1000 + 7 = 1007.00, and item 7143 wraps to 1000 + 50001 % 50000 =
    // 1001.00. Both weights use the same remainder, so gross stays 0.450 above net, 11.250 against
    // 10.800 for item 1.
    out << "    <ESADout_CUGoods>\n"
        << "      <GoodsNumeric>" << n << "</GoodsNumeric>\n"
        << "      <GoodsDescription>ИЗДЕЛИЯ ИЗ ПЛАСТМАСС ДЛЯ ХРАНЕНИЯ ПРОДУКТОВ, КОНТЕЙНЕРЫ С КРЫШКАМИ, АРТИКУЛ "
        << 100000 + n << "</GoodsDescription>\n"
        << "      <GoodsDescription>ИЗГОТОВИТЕЛЬ NINGBO BRIGHTWAY HOUSEWARES CO., LTD, ТОВАРНЫЙ ЗНАК BRIGHTWAY</GoodsDescription>\n"
        << "      <GrossWeightQuantity>" << 10 + n % 900 << ".250</GrossWeightQuantity>\n"
        << "      <NetWeightQuantity>" << 9 + n % 900 << ".800</NetWeightQuantity>\n"
        << "      <InvoicedCost>" << 1000 + n * 7 % 50000 << ".00</InvoicedCost>\n"
        << "      <CustomsCost>" << 95000 + n * 13 % 900000 << ".45</CustomsCost>\n"
        << "      <StatisticalCost>" << 1200 + n % 8000 << ".10</StatisticalCost>\n"
        << "      <GoodsTNVEDCode>3924100000</GoodsTNVEDCode>\n"
        << "      <OriginCountryCode>CN</OriginCountryCode>\n"
        << "      <ESADout_CUPackagePalleteInformation>\n"
        << "        <cmn:InfoKindCode>0</cmn:InfoKindCode>\n"
        << "        <cmn:CargoDescriptionPackage>" << 1 + n % 40 << "</cmn:CargoDescriptionPackage>\n"
        << "        <cmn:PackingInformation><cmn:PackingCode>CT</cmn:PackingCode><cmn:PakingQuantity>"
        << 1 + n % 40 << "</cmn:PakingQuantity></cmn:PackingInformation>\n"
        << "      </ESADout_CUPackagePalleteInformation>\n";
    // d must stay a single digit: it completes the day (10 to 15) and the mode code (00011 to
    // 05011), and the document number leaves one decimal place for it. Item 1 gets 2024010 to
    // 2024015, and item 2 starts at 2024020.
    for (int d = 0; d < 6; ++d) {
        out << "      <ESADout_CUPresentedDocument>\n"
            << "        <cmn:PrDocumentName>ДОКУМЕНТ К ТОВАРУ " << n << "/" << d << "</cmn:PrDocumentName>\n"
            << "        <cmn:PrDocumentNumber>" << 2024000 + n * 10 + d << "</cmn:PrDocumentNumber>\n"
            << "        <cmn:PrDocumentDate>2024-03-1" << d << "</cmn:PrDocumentDate>\n"
            << "        <PresentedDocumentModeCode>0" << d << "011</PresentedDocumentModeCode>\n"
            << "      </ESADout_CUPresentedDocument>\n";
    }
    // Gives codes 2010, 2020 and 2030 with rates 5, 10 and 15. TaxBase repeats the CustomsCost
    // expression, 95013.45 for item 1, so the two have to change together.
    for (int p = 0; p < 3; ++p) {
        out << "      <ESADout_CUCustomsPaymentCalculation>\n"
            << "        <PaymentModeCode>" << 2010 + p * 10 << "</PaymentModeCode>\n"
            << "        <PaymentAmount>" << 500 + n * (p + 3) % 90000 << ".17</PaymentAmount>\n"
            << "        <PaymentCurrencyCode>643</PaymentCurrencyCode>\n"
            << "        <TaxBase>" << 95000 + n * 13 % 900000 << ".45</TaxBase>\n"
            << "        <Rate>" << 5 + p * 5 << "</Rate>\n"
            << "      </ESADout_CUCustomsPaymentCalculation>\n";
    }
    out << "    </ESADout_CUGoods>\n";
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " OUTPUT.xml GOODS_ITEMS\n";
        return 2;
    }
    // Text that does not start with a number gives 0, and the declaration then holds no goods
    // items.
    const int goods = std::atoi(argv[2]);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<ESADout_CU xmlns=\"urn:quorvel:samples:ESADout_CU:1.0\" xmlns:cmn=\"urn:quorvel:samples:CommonTypes:1.0\">\n"
        << "  <cmn:DocumentID>7C0E2B4A-51D3-4F8B-A6E2-0B9D3C5F1A27</cmn:DocumentID>\n"
        << "  <CustomsProcedure>ИМ</CustomsProcedure>\n"
        << "  <CustomsModeCode>40</CustomsModeCode>\n"
        << "  <ESADout_CUGoodsShipment>\n"
        << "    <TotalGoodsNumber>" << goods << "</TotalGoodsNumber>\n"
        << "    <TotalCustCost>98765432.10</TotalCustCost>\n"
        << "    <ESADout_CUConsignor><cmn:OrganizationName>NINGBO BRIGHTWAY HOUSEWARES CO., LTD</cmn:OrganizationName>"
        << "</ESADout_CUConsignor>\n"
        << "    <ESADout_CUConsignee><cmn:ShortName>ООО \"СЕВЕРНЫЙ ДОМ\"</cmn:ShortName></ESADout_CUConsignee>\n"
        << "    <ESADout_CUDeclarant><cmn:ShortName>ООО \"БАЛТИЙСКИЙ БРОКЕР\"</cmn:ShortName></ESADout_CUDeclarant>\n";
    for (int n = 1; n <= goods; ++n)
        WriteGoods(out, n);
    out << "  </ESADout_CUGoodsShipment>\n</ESADout_CU>\n";
    // The stream stays failed once a write has failed, so this one test also reports errors met
    // inside WriteGoods.
    return out ? 0 : 1;
}
