/*
 * Turns journal values into text and back, and cuts long texts for display. JournalOperationName
 * is the one source of the stored names: the caption and the reverse lookup compare against its
 * results, so they follow when a stored name changes, while rows already written keep the old one.
 */
#include "journal/JournalRecord.h"

#include <algorithm>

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

// Goes by the message's opening words, so rewording kOutcomeUnknown would stop rows already stored
// from being recognised. A check or status with the same text does not count.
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
    // Reached only by a value outside the enumeration.
    return QStringLiteral("send");
}

QString JournalOperationCaption(const QString& storedName)
{
    if (storedName == JournalOperationName(JournalOperation::Send))
        return QStringLiteral("Отправка");
    if (storedName == JournalOperationName(JournalOperation::Store))
        return QStringLiteral("Сохранение");
    if (storedName == JournalOperationName(JournalOperation::Check))
        return QStringLiteral("Проверка");
    if (storedName == JournalOperationName(JournalOperation::Status))
        return QStringLiteral("Статус");
    return storedName;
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

QString ShortenedText(const QString& text, qint64 fullLength)
{
    // A caller holding just the beginning of a text passes the whole length: 300 characters with
    // fullLength 5000 fit the limit themselves but still get the mark, with 5000 in it.
    const qint64 length = fullLength < 0 ? text.size() : fullLength;
    if (length <= kShownTextLimit && text.size() <= kShownTextLimit)
        return text;
    qsizetype end = std::min<qsizetype>(text.size(), kShownTextLimit);
    // A character outside the basic plane is not split in two.
    if (end > 0 && text[end - 1].isHighSurrogate())
        --end;
    return text.left(end) + QStringLiteral("… [всего символов: %1]").arg(length);
}

}  // namespace quorvel
