#pragma once

// The bytes of SQL Server's wire protocol (TDS 7.4) that the test server speaks: the token stream
// of its replies and the requests a client sends. No sockets here; TdsTestServer moves the bytes.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace kestrum::testing {

// Packet types.
enum : std::uint8_t {
    TdsBatch = 0x01,
    TdsRpc = 0x03,
    TdsReplyPacket = 0x04,
    TdsAttention = 0x06,
    TdsLogin7 = 0x10,
    TdsTransactionManager = 0x0E,
    TdsPreLogin = 0x12,
};

// Column types a scripted result set can have.
enum class TdsType {
    Int,
    BigInt,
    NVarChar,
    VarChar,
    Char,
    VarBinary,
    Image,
    DateTime,
    // uniqueidentifier; its value a QUuid or its text
    Guid
};

struct TdsColumn {
    QString Name;
    TdsType Type = TdsType::NVarChar;
    int Size = 0;  // characters or bytes of (n)var/char and varbinary columns; 0 takes the type's largest
};

// A value of a row: a null QVariant is NULL; numbers as qint64, texts as QString, binary data as
// QByteArray, datetime as QDateTime.
using TdsRow = std::vector<QVariant>;

struct TdsMessageText {
    int Number = 0;
    int State = 1;
    int Class = 0;
    QString Text;
};

// One answer of the server, written as its tokens in the order the script adds them. Every piece
// that ends a statement (a result set, a row count, an error) ends with DONE; the last DONE closes
// the answer.
class TdsReply {
public:
    TdsReply& Rows(const std::vector<TdsColumn>& Columns, const std::vector<TdsRow>& Rows);
    TdsReply& RowCount(qint64 Count);
    // A statement that ends without a count (DONE alone).
    TdsReply& Done();
    TdsReply& Info(const QString& Text, int Number = 0, int Class = 0);
    // An informational message with its own number, state and class (0 to 10).
    TdsReply& Info(const TdsMessageText& Message);
    // An error token and the DONE of its failed statement.
    TdsReply& Error(const TdsMessageText& Message);
    // Several errors of one failed statement, then its one DONE, as SQL Server ends a RESTORE or a
    // DBCC that reports many problems.
    TdsReply& Errors(const std::vector<TdsMessageText>& Messages);
    TdsReply& ReturnStatus(int Status);
    TdsReply& ReturnValue(const QString& Name, int Value);
    TdsReply& Database(const QString& NewName, const QString& OldName = QString());
    // Sends what was written so far and waits; an attention arriving then cuts the answer short.
    TdsReply& Pause(int Milliseconds);
    // Acknowledges an attention only after this long, as a server does that must first roll back.
    TdsReply& AnswerAttentionAfter(int Milliseconds);
    int AttentionDelay() const { return AttentionDelay_; }
    // Sends what was written so far as an unfinished answer, then closes the connection: a server
    // or network lost part-way through a result.
    TdsReply& HangUp();

    // The answer cut where it pauses: each piece with the pause before it.
    struct Piece {
        int PauseBefore = 0;
        QByteArray Tokens;
        bool HangUp = false;  // the connection is closed after this piece
    };
    std::vector<Piece> Pieces() const;

private:
    QByteArray& Current();
    void AppendDone(std::uint16_t Status, qint64 Count, std::uint8_t Token = 0xFD);

    std::vector<Piece> Pieces_;
    qsizetype LastDonePiece_ = -1;
    qsizetype LastDoneAt_ = -1;
    int AttentionDelay_ = 0;
    bool HangUp_ = false;
};

// Token pieces written outside a scripted reply.
QByteArray TdsDoneToken(std::uint16_t Status, qint64 Count = 0);
inline constexpr std::uint16_t TdsDoneMore = 0x01;
inline constexpr std::uint16_t TdsDoneError = 0x02;
inline constexpr std::uint16_t TdsDoneCount = 0x10;
inline constexpr std::uint16_t TdsDoneAttention = 0x20;
QByteArray TdsMessageToken(bool IsError, const TdsMessageText& Message);
QByteArray TdsEnvChangeText(std::uint8_t Type, const QString& NewValue, const QString& OldValue);
QByteArray TdsEnvChangeBytes(std::uint8_t Type, const QByteArray& NewValue, const QByteArray& OldValue);
QByteArray TdsLoginAck();

// The pre-login answer: no encryption, no MARS.
QByteArray TdsPreLoginReply();

// Splits a message into packets of at most PacketSize bytes; the last one has EndOfMessage when
// Last is set.
QByteArray TdsPackets(std::uint8_t Type, const QByteArray& Payload, int PacketSize, bool Last = true);

struct TdsLoginRecord {
    QString UserName;
    QString Password;
    QString Database;
    QString AppName;
    quint32 PacketSize = 4096;
};

// Reads a LOGIN7 message. Raises std::runtime_error for a malformed one.
TdsLoginRecord ParseLogin7(const QByteArray& Payload);

struct TdsParameter {
    QString Name;
    std::uint8_t Type = 0;  // the type byte sent
    QVariant Value;         // null: NULL; qint64, double, QString or QByteArray
};

// One request the server received.
struct TdsRequest {
    enum class Kind {
        Batch,
        Rpc,
        Transaction,
        Attention
    };
    Kind Type = Kind::Batch;
    QString Text;  // the batch; the procedure's name ("sp_executesql" for its number); BEGIN, COMMIT or ROLLBACK
    std::vector<TdsParameter> Parameters;
    bool BeginsAgain = false;  // a commit or roll-back that starts the next transaction at once

    // The batch, or the statement of sp_executesql.
    QString Statement() const;
    // The parameter of that name (compared without case); a null QVariant when absent.
    QVariant Parameter(const QString& ParameterName) const;
};

// Reads a SQL batch, an RPC or a transaction-manager request. Raises std::runtime_error for a
// malformed one.
TdsRequest ParseRequest(std::uint8_t PacketType, const QByteArray& Payload);

}  // namespace kestrum::testing
