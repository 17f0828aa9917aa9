#pragma once

#include <QDateTime>
#include <QString>

// One row of the journal of sent documents: one server operation and what came of it.
namespace quorvel {

enum class JournalOperation {
    Send,
    Store,
    Check,
    Status
};

// The operation's name as the journal stores it: "send", "store", "check", "status".
QString JournalOperationName(JournalOperation operation);
// The operation of a stored name; Send for a name the journal does not know.
JournalOperation JournalOperationFromName(const QString& name);

struct JournalRecord {
    QDateTime When;  // when the operation ended (kept in UTC)
    JournalOperation Operation = JournalOperation::Send;
    QString DocumentPath;  // the document file's full path; empty for a status of a number alone
    QString Sha256;        // SHA-256 of the bytes sent, lower-case hexadecimal
    QString Kind;          // the document kind ("ДТ", "МДП"…)
    QString Server;
    int Port = 443;
    QString Number;        // the registration or record number the operation gave or asked about
    QString Result;        // the status text or the check result
    int CheckErrors = -1;  // errors the check reported; -1 when no check answered
    int ErrorCode = 0;     // a transport error code (negative) or the HTTP status of an unreadable answer
    QString ErrorMessage;  // empty when the operation succeeded

    bool Succeeded() const { return ErrorCode == 0 && ErrorMessage.isEmpty(); }
    // A send or store that ended after the server had the whole document, without its answer (see
    // OutcomeUnknownMessage): the server may have registered it.
    bool OutcomeUnknown() const;
};

// The error message of such an operation; reason: what ended it (the transport's message).
QString OutcomeUnknownMessage(const QString& reason);

}  // namespace quorvel
