/*
 * Loads an XML file for callers who choose between a false result and an exception carrying their
 * own message. The path is expanded first, then checked to be a file, and only then handed to the
 * document, whose parser messages feed the exception text.
 */
#include "utils/XMLUtils.h"

#include "utils/MyException.h"
#include "utils/MyUtils.h"

#include <QFileInfo>

namespace kestrum {

namespace {

// Avoids a leading blank line when the caller gave no message.
QString WithDetail(const QString& Message, const QString& Detail)
{
    return Message.isEmpty() ? Detail : Message + QStringLiteral("\r\n") + Detail;
}

}  // namespace

bool LoadXML(TXmlDocument* XML, const QString& FileName, bool RaiseOnError, const QString& Message,
             bool AddDetails)
{
    // A null document throws even when RaiseOnError is false.
    if (XML == nullptr)
        throw MyException(QStringLiteral("LoadXML"), QStringLiteral("XML=nil"));
    const QString fileName = ExpandPathMacros(FileName);
    const QString quoted = QStringLiteral("Файл по пути \"") + fileName + QLatin1Char('"');

    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) {
        if (!RaiseOnError)
            return false;
        throw MyException(QString(), AddDetails ? WithDetail(Message, quoted + QStringLiteral(" не найден")) : Message);
    }
    if (XML->LoadFromFile(fileName))
        return true;
    if (!RaiseOnError)
        return false;
    // ErrorText still holds the messages of the load that has just failed. Without AddDetails the
    // text is exactly Message, even if that is empty.
    throw MyException(QString(), AddDetails ? WithDetail(Message, quoted + QStringLiteral(" не удалось прочитать.\r\n")
                                                                      + XML->ErrorText())
                                            : Message);
}

}  // namespace kestrum
