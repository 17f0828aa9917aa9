#include "journal/JournalRecord.h"

namespace quorvel {

namespace {

// Opens the message; the journal finds such operations by it (no column of their own).
const QString kOutcomeUnknown = QStringLiteral("Исход неизвестен: ");

}  // namespace

QString OutcomeUnknownMessage(const QString& reason)
{
    return kOutcomeUnknown + QStringLiteral("документ передан серверу полностью, ответ не получен (%1). "
                                            "Сервер мог зарегистрировать документ.")
                                 .arg(reason);
}

bool JournalRecord::OutcomeUnknown() const
{
    return (Operation == JournalOperation::Send || Operation == JournalOperation::Store)
           && ErrorMessage.startsWith(kOutcomeUnknown);
}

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
