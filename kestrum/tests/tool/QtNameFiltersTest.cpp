// The open and save dialogs' filter conversion, without showing a dialog.
#include "tool/gui/QtDialogs.h"

#include <gtest/gtest.h>

using namespace kestrum::tool;

namespace {

// The same cases stand in the other program's tests: its copy of the conversion must agree.
struct NameFilterCase {
    const char* Filter;
    const char* Expected;
};

const NameFilterCase NameFilterCases[] = {
    {"Файлы XML|*.xml", "Файлы XML (*.xml)"},
    {"XML|*.xml;*.ini|Все|*.*", "XML (*.xml *.ini);;Все (*.*)"},
    {"Файл данных|*.MDF|All files (*.*)|*.*", "Файл данных (*.MDF *.mdf);;All files (*.*) (*.*)"},
    {"Отчёт|ОТЧЁТ*.TXT;*.Log", "Отчёт (ОТЧЁТ*.TXT *.Log отчёт*.txt *.log)"},
    {"XML|*.xml|Без шаблона", "XML (*.xml)"},
    {"Без шаблона", ""},
    {"", ""},
};

TEST(QtNameFilters, TableOfCasesSharedByBothPrograms)
{
    for (const NameFilterCase& c : NameFilterCases)
        EXPECT_EQ(QtNameFilters(QString::fromUtf8(c.Filter)), QString::fromUtf8(c.Expected)) << c.Filter;
}

}  // namespace
