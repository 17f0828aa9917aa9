/*
 * Turns a request into its journal row before sending, then turns the server's reply into the rest
 * of that row and the outcome a window shows. ServerSession calls JournalEntryFor first, since the
 * path and hash in the row are used to look for an earlier delivery, and later passes the same row
 * to ReadReply. ReadReply settles transport errors first, then bodies that are not XML, and only
 * then reads the answer by operation. The functions keep no state between calls.
 */
#include "exchange/ServerRequest.h"

#include "journal/Sha256.h"
#include "transport/HttpsRequest.h"
#include "transport/RequestErrors.h"

#include <QFileInfo>
#include <QStringList>

namespace quorvel {

namespace {

JournalOperation JournalOperationOf(ServerOperation operation)
{
    switch (operation) {
    case ServerOperation::Send:
        return JournalOperation::Send;
    case ServerOperation::Check:
        return JournalOperation::Check;
    case ServerOperation::Store:
        return JournalOperation::Store;
    case ServerOperation::Status:
        return JournalOperation::Status;
    }
    // Reached only by a value outside the four enumerators.
    return JournalOperation::Send;
}

// True, with the row and the outcome filled, when a number of the answer may not be used.
bool Unacceptable(const std::vector<QString>& numbers, JournalRecord& entry, RequestOutcome& outcome)
{
    // The first bad number refuses the whole answer, and an empty list passes. Callers test before
    // storing any number, so a refused one reaches neither the row nor the outcome.
    for (const QString& number : numbers) {
        if (!IsAcceptableNumber(number)) {
            entry.ErrorMessage = UnacceptableNumberText();
            outcome.End = RequestEnd::UnacceptableNumber;
            return true;
        }
    }
    return false;
}

QString NoNumberText()
{
    return QStringLiteral("Ответ сервера не содержит номера документа");
}

}  // namespace

JournalRecord JournalEntryFor(const ServerRequest& request, const QByteArray& body)
{
    JournalRecord entry;
    entry.Operation = JournalOperationOf(request.Operation);
    entry.Server = request.Settings.Server;
    // A status is about a number: the journal gives it the document that number belongs to.
    if (request.Operation == ServerOperation::Status) {
        entry.Number = request.Number;
    } else {
        entry.DocumentPath = QFileInfo(request.DocumentPath).absoluteFilePath();
        // The hash covers the bytes as sent: DocumentBody cuts at the first zero byte, so files
        // differing only after it hash alike.
        entry.Sha256 = Sha256Hex(body);
        entry.Kind = request.Kind;
    }
    return entry;
}

RequestOutcome ReadReply(ServerOperation operation, const ServerReply& reply, JournalRecord& entry)
{
    // End starts as Answered, so the successful branches below leave it alone.
    RequestOutcome outcome;
    outcome.Operation = operation;
    // Only negative codes stop here; a reply with HTTP status 500 still has its body parsed.
    if (reply.code < 0) {
        outcome.End = reply.code == kRequestCancelled ? RequestEnd::Cancelled : RequestEnd::Failed;
        outcome.Code = reply.code;
        entry.ErrorCode = reply.code;
        entry.ErrorMessage = RequestErrorText(reply.code);
        // The box says where the request went and what to change; the journal keeps the message of the code.
        outcome.Text = entry.ErrorMessage;
        if (!reply.advice.isEmpty())
            outcome.Text += QLatin1Char('\n') + reply.advice;
        // The server had the whole document: a send or store may be registered although no answer came.
        const bool registers = operation == ServerOperation::Send || operation == ServerOperation::Store;
        // Must follow the copy into outcome.Text, which keeps the plain message. A send cancelled
        // after its body was written ends as Cancelled, yet its row says the outcome is unknown.
        if (registers && reply.bodyWritten)
            entry.ErrorMessage = OutcomeUnknownMessage(entry.ErrorMessage);
        return outcome;
    }
    XmlDocPtr doc = ParseServerResponse(reply.body);
    if (!doc) {
        outcome.End = RequestEnd::NotXml;
        outcome.Code = reply.code;
        outcome.Text = reply.Text();
        entry.ErrorCode = reply.code;
        entry.ErrorMessage = QStringLiteral("Ответ сервера не является документом XML");
        return outcome;
    }
    // root points into doc, which must outlive every read below.
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    switch (operation) {
    case ServerOperation::Send: {
        std::vector<QString> numbers = SendResponseNumbers(root);
        if (Unacceptable(numbers, entry, outcome))
            return outcome;
        if (numbers.empty()) {
            entry.ErrorMessage = NoNumberText();
            outcome.End = RequestEnd::NoNumber;
            return outcome;
        }
        entry.Number = numbers.front();
        // With numbers A and B, Number is A and Result is "A\nB"; a single number leaves Result
        // unset.
        if (numbers.size() > 1) {
            QStringList all;
            for (const QString& number : numbers)
                all << number;
            entry.Result = all.join(QLatin1Char('\n'));
        }
        outcome.Numbers = std::move(numbers);
        return outcome;
    }
    case ServerOperation::Check:
        outcome.Text = CheckResponseText(root);
        // Counted apart from the text: a GeneralError without "Error" elements gives a message but
        // a count of 0.
        entry.CheckErrors = CheckResponseErrorCount(root);
        entry.Result = outcome.Text;
        return outcome;
    case ServerOperation::Store: {
        const std::optional<QString> number = StoreResponseNumber(root);
        if (!number) {
            entry.ErrorMessage = NoNumberText();
            outcome.End = RequestEnd::NoNumber;
            return outcome;
        }
        if (Unacceptable({*number}, entry, outcome))
            return outcome;
        entry.Number = *number;
        outcome.Numbers = {*number};
        return outcome;
    }
    case ServerOperation::Status:
        // May be empty when the answer has none of the expected elements; the request still ends
        // as Answered.
        outcome.Text = StatusResponseText(root);
        entry.Result = outcome.Text;
        return outcome;
    }
    return outcome;
}

}  // namespace quorvel
