#include "config/XmlEncodings.h"

namespace quorvel {

// libxml2 reads windows-1251 through glibc's iconv.
void PrepareXmlEncodings() {}

}  // namespace quorvel
