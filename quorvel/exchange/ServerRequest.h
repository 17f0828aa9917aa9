#pragma once

#include "config/Config.h"
#include "exchange/ServerExchange.h"
#include "journal/JournalRecord.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// One server request as a window asks for it, and what came of it as the window shows it.
namespace quorvel {

// Everything the request needs travels with it: the settings as they were when it was asked for.
struct ServerRequest {
    ServerOperation Operation = ServerOperation::Send;
    QString DocumentPath;  // send, check, store: the file whose bytes are sent
    QString Kind;          // the document's kind, for the journal
    QString Number;        // status: the number asked about
    TPrgConfig Settings;
};

enum class RequestEnd {
    Answered,            // the answer was read: Numbers (send, store) or Text (check, status)
    Raised,              // an error shown as the program shows any error (Text): the document could not be read
                         // (nothing was sent), or the request ran out of memory
    Declined,            // the user chose not to send the same bytes again; nothing was sent
    Failed,              // the transport failed: Code, and Text its message
    Cancelled,           // the user cancelled, or the window closed: Code and Text as for a failure
    NotXml,              // the answer is not XML: Text, the answer as it came
    UnacceptableNumber,  // a number of the answer may not be used: nothing of the answer is shown
    NoNumber,            // a send or store answer without a number: nothing is shown
};

struct RequestOutcome {
    std::uint64_t Id = 0;  // the request's, as the session's Post gave it
    ServerOperation Operation = ServerOperation::Send;
    RequestEnd End = RequestEnd::Answered;
    std::int32_t Code = 0;
    QString Text;
    std::vector<QString> Numbers;
    std::optional<QString> ProxyReply;  // the proxy's refusal (its reply, empty when it said nothing), shown first
    QString JournalTrouble;             // the journal's first trouble of the run, to be told before the outcome
};

// The journal's row of the request about to send body (a status row is about its number alone).
JournalRecord JournalEntryFor(const ServerRequest& request, const QByteArray& body);

// Reads the reply as the operation expects it, puts into the journal's row what came of it and gives the
// outcome the window shows.
RequestOutcome ReadReply(ServerOperation operation, const ServerReply& reply, JournalRecord& entry);

}  // namespace quorvel

Q_DECLARE_METATYPE(quorvel::RequestOutcome)
