#include "utils/platform/XmlEncodings.h"

#include <libxml/parser.h>

namespace kestrum::platform {

// glibc's iconv gives libxml2 windows-1251.
void PrepareXmlEncodings()
{
    xmlInitParser();
}

}  // namespace kestrum::platform
