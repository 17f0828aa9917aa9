#include "journal/JournalRecord.h"

namespace quorvel {

QString JournalOperationName(JournalOperation operation)
{
    switch (operation) {
    case JournalOperation::Send:
        return QStringLiteral("send");
    case JournalOperation::Store:
        return QStringLiteral("store");
    case JournalOperation::Check:
        return QStringLiteral("check");
    case JournalOperation::Status:
        return QStringLiteral("status");
    }
    return QStringLiteral("send");
}

JournalOperation JournalOperationFromName(const QString& name)
{
    for (JournalOperation operation :
         {JournalOperation::Send, JournalOperation::Store, JournalOperation::Check, JournalOperation::Status}) {
        if (JournalOperationName(operation) == name)
            return operation;
    }
    return JournalOperation::Send;
}

}  // namespace quorvel
