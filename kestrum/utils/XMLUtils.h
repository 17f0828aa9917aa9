#pragma once

#include "utils/XmlDocument.h"

#include <QString>

namespace kestrum {

// Loads an XML file into XML after expanding the path macros of its name. True when loaded.
// A missing or unreadable file gives false, or with RaiseOnError a MyException whose text is Message,
// followed (AddDetails) by what went wrong and the parser's messages. No XML: MyException "XML=nil".
bool LoadXML(TXmlDocument* XML, const QString& FileName, bool RaiseOnError, const QString& Message,
             bool AddDetails);

}  // namespace kestrum
