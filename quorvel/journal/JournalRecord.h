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
// The operation as the journal window and its export show it ("Отправка", "Статус"…); a name the journal
// does not know (written by a later version) is shown as stored rather than as another operation.
QString JournalOperationCaption(const QString& storedName);

struct JournalRecord {
    qint64 Id = 0;   // the row's number in the journal; 0 until it is written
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
    // Every field the same (the times as instants).
    bool operator==(const JournalRecord&) const = default;
    // A send or store that ended after the server had the whole document, without its answer (see
    // OutcomeUnknownMessage): the server may have registered it.
    bool OutcomeUnknown() const;
};

// The error message of such an operation; reason: what ended it (the transport's message).
QString OutcomeUnknownMessage(const QString& reason);

// Lists and windows show at most this many characters of a text from a server; the journal keeps the text
// whole in the operation's row, the one place it is stored.
constexpr int kShownTextLimit = 300;

// The text as lists show it: whole when it fits, else its first kShownTextLimit characters followed by
// "… [всего символов: N]", N being fullLength (the text's own length when negative).
QString ShortenedText(const QString& text, qint64 fullLength = -1);

}  // namespace quorvel
