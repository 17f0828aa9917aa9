/*
 * Builds, in memory, the byte stream a TDS server sends and decodes the requests a client sends
 * back. Small Put helpers append little-endian fields to a byte array; the token functions and
 * TdsReply use them, with the type description and the value of a column written by a matching
 * pair of helpers. TdsReply collects tokens into pieces split at pauses and remembers where its
 * latest DONE lies, so that Pieces() can settle which DONE closes the answer only once the script
 * is complete. TdsPackets then cuts finished bytes into framed packets. In the other direction a
 * bounds-checked Reader walks a payload for ParseLogin7 and ParseRequest, and input that is too
 * short raises std::runtime_error.
 */
#include "tests/sqlserver/support/TdsText.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestrum::testing {

namespace {

// Cyrillic_General_CI_AS, as a Russian office's server has it: 8-bit texts are windows-1251.
const QByteArray Collation = QByteArray("\x19\x04\xD0\x00\x00", 5);
constexpr std::uint32_t ImageMaxSize = 0x7FFFFFFF;

// The wider writers all come down to this one. Only the low eight bits are kept, so a count passed
// here has to fit the field it is written to: 300 would go out as 0x2C.
void PutU8(QByteArray& Out, unsigned Value)
{
    Out.append(static_cast<char>(Value & 0xFF));
}

// Low byte first: 0x1234 is written as 34 12. Fields that the protocol wants high byte first, in
// packet headers and the pre-login table, are therefore written by hand and not with this.
void PutU16(QByteArray& Out, unsigned Value)
{
    PutU8(Out, Value);
    PutU8(Out, Value >> 8);
}

void PutU32(QByteArray& Out, std::uint32_t Value)
{
    PutU16(Out, Value & 0xFFFF);
    PutU16(Out, Value >> 16);
}

void PutU64(QByteArray& Out, std::uint64_t Value)
{
    PutU32(Out, static_cast<std::uint32_t>(Value & 0xFFFFFFFFu));
    PutU32(Out, static_cast<std::uint32_t>(Value >> 32));
}

// Writes one UTF-16 code unit at a time. A character outside the basic plane becomes two units and
// four bytes, which agrees with the counts taken from QString::size().
QByteArray Ucs2(const QString& Text)
{
    QByteArray bytes;
    bytes.reserve(Text.size() * 2);
    for (const QChar c : Text)
        PutU16(bytes, c.unicode());
    return bytes;
}

QString FromUcs2(const QByteArray& Bytes)
{
    // The loop needs two bytes for each unit, so an odd byte at the end is dropped, not read past.
    QString text;
    text.reserve(Bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < Bytes.size(); i += 2)
        text += QChar(static_cast<char16_t>(static_cast<std::uint8_t>(Bytes[i])
                                            | (static_cast<std::uint8_t>(Bytes[i + 1]) << 8)));
    return text;
}

QByteArray Ansi(const QString& Text)
{
    // Whether Qt knows this code page depends on how it was built. Without it the text goes
    // through Latin-1, here and in FromAnsi alike, and Cyrillic letters do not survive.
    QStringEncoder encoder("windows-1251");
    return encoder.isValid() ? QByteArray(encoder(Text)) : Text.toLatin1();
}

QString FromAnsi(const QByteArray& Bytes)
{
    QStringDecoder decoder("windows-1251");
    return decoder.isValid() ? QString(decoder(Bytes)) : QString::fromLatin1(Bytes);
}

// B_VARCHAR: a count of characters in one byte, then UCS-2.
void PutBVarChar(QByteArray& Out, const QString& Text)
{
    // The count is in UTF-16 units, not bytes: "ab" gives 02 and then four bytes. The text may
    // have at most 255 units, because the count is one byte while the whole text is appended.
    PutU8(Out, static_cast<unsigned>(Text.size()));
    Out += Ucs2(Text);
}

// US_VARCHAR: the count in two bytes.
void PutUsVarChar(QByteArray& Out, const QString& Text)
{
    PutU16(Out, static_cast<unsigned>(Text.size()));
    Out += Ucs2(Text);
}

// A token with a two-byte length after its type.
void PutSized(QByteArray& Out, std::uint8_t Token, const QByteArray& Body)
{
    PutU8(Out, Token);
    PutU16(Out, static_cast<unsigned>(Body.size()));
    Out += Body;
}

// Size counts characters for NVarChar and bytes for the others. NVarChar of 50 gives 100 bytes; a
// Size of 0 gives 8000 bytes for either kind, as 2 * 4000 or 8000.
int MaxBytes(const TdsColumn& Column)
{
    switch (Column.Type) {
    case TdsType::NVarChar:
        return 2 * (Column.Size > 0 ? Column.Size : 4000);
    default:
        return Column.Size > 0 ? Column.Size : 8000;
    }
}

// Describes a column as the metadata does. The type byte chosen here fixes the length prefix the
// client expects before each value, so a change needs the same change in PutValue.
void PutTypeInfo(QByteArray& Out, const TdsColumn& Column)
{
    switch (Column.Type) {
    case TdsType::Int:
    case TdsType::BigInt:
        // Both integer widths use the nullable integer type and differ only in the size after it.
        // The fixed-width types have no length byte in the value and so could not carry NULL.
        PutU8(Out, 0x26);
        PutU8(Out, Column.Type == TdsType::Int ? 4 : 8);
        break;
    case TdsType::NVarChar:
    case TdsType::VarChar:
    case TdsType::Char:
        PutU8(Out, Column.Type == TdsType::NVarChar ? 0xE7 : Column.Type == TdsType::VarChar ? 0xA7
                                                                                             : 0xAF);
        PutU16(Out, static_cast<unsigned>(MaxBytes(Column)));
        Out += Collation;
        break;
    case TdsType::VarBinary:
        PutU8(Out, 0xA5);
        PutU16(Out, static_cast<unsigned>(MaxBytes(Column)));
        break;
    case TdsType::Image:
        PutU8(Out, 0x22);
        PutU32(Out, ImageMaxSize);
        PutU8(Out, 1);  // the table name, in one part
        PutUsVarChar(Out, QStringLiteral("t"));
        break;
    case TdsType::DateTime:
        PutU8(Out, 0x6F);
        PutU8(Out, 8);
        break;
    case TdsType::Guid:
        PutU8(Out, 0x24);
        PutU8(Out, 16);
        break;
    }
}

// Writes one value behind the prefix its type calls for: one length byte for integers, datetime
// and GUID, two bytes for character and binary types, a text pointer for image. NULL is a zero
// length, except for the two-byte types, where zero means an empty value and 0xFFFF means NULL.
void PutValue(QByteArray& Out, const TdsColumn& Column, const QVariant& Value)
{
    // In Qt 6 a QVariant holding a null QString or QByteArray is not itself null, so it is sent as
    // an empty value. Only a QVariant without a value becomes NULL.
    const bool null = !Value.isValid() || Value.isNull();
    switch (Column.Type) {
    case TdsType::Int:
    case TdsType::BigInt:
        if (null) {
            PutU8(Out, 0);
        } else if (Column.Type == TdsType::Int) {
            PutU8(Out, 4);
            PutU32(Out, static_cast<std::uint32_t>(Value.toLongLong()));
        } else {
            PutU8(Out, 8);
            PutU64(Out, static_cast<std::uint64_t>(Value.toLongLong()));
        }
        break;
    case TdsType::NVarChar:
    case TdsType::VarChar:
    case TdsType::Char:
    case TdsType::VarBinary: {
        if (null) {
            PutU16(Out, 0xFFFF);
            break;
        }
        QByteArray bytes = Column.Type == TdsType::NVarChar    ? Ucs2(Value.toString())
                           : Column.Type == TdsType::VarBinary ? Value.toByteArray()
                                                               : Ansi(Value.toString());
        // Fixed-width text is padded with spaces as the server stores it: "ab" in a Char column of
        // 5 gets three. With a Size of 0 the padding goes up to 8000 bytes.
        if (Column.Type == TdsType::Char && bytes.size() < MaxBytes(Column))
            bytes.append(MaxBytes(Column) - bytes.size(), ' ');
        // Checked on the encoded bytes, not on characters, since the metadata promised the client
        // this maximum.
        if (bytes.size() > MaxBytes(Column))
            throw std::invalid_argument("value longer than its column");
        PutU16(Out, static_cast<unsigned>(bytes.size()));
        Out += bytes;
        break;
    }
    case TdsType::Image: {
        if (null) {
            PutU8(Out, 0);
            break;
        }
        const QByteArray bytes = Value.toByteArray();
        // An image value starts with the length of its text pointer. The pointer and time stamp
        // are filler, but their 16 and 8 bytes must be there, or the client would take the data's
        // length from the wrong place.
        PutU8(Out, 16);
        Out.append(16, '\x01');  // text pointer
        Out.append(8, '\x00');   // time stamp
        PutU32(Out, static_cast<std::uint32_t>(bytes.size()));
        Out += bytes;
        break;
    }
    case TdsType::DateTime: {
        if (null) {
            PutU8(Out, 0);
            break;
        }
        // A datetime is a signed count of days from 1 January 1900, negative before it, and then
        // the time of day in 1/300 second. Date and time are taken as the QDateTime holds them,
        // with no change of time zone.
        const QDateTime moment = Value.toDateTime();
        const QDate base(1900, 1, 1);
        const auto days = static_cast<std::int32_t>(base.daysTo(moment.date()));
        const qint64 ms = moment.time().msecsSinceStartOfDay();
        PutU8(Out, 8);
        PutU32(Out, static_cast<std::uint32_t>(days));
        // Adding 500 rounds to the nearest tick: 5 ms gives (1500 + 500) / 1000 = 2. The product
        // needs 64 bits, as a full day is 86400000 * 300, far over the 32-bit range.
        PutU32(Out, static_cast<std::uint32_t>((ms * 300 + 500) / 1000));
        break;
    }
    case TdsType::Guid: {
        if (null) {
            PutU8(Out, 0);
            break;
        }
        // A text that is not a GUID gives a null QUuid and is sent as sixteen zero bytes, not as
        // NULL.
        const QUuid uuid = Value.userType() == QMetaType::QUuid ? Value.toUuid() : QUuid::fromString(Value.toString());
        // On the wire as Windows keeps a GUID: its first three fields little-endian.
        const QByteArray bytes = uuid.toRfc4122();
        PutU8(Out, 16);
        // toRfc4122 gives the bytes in the order they are printed, so 00112233-4455-6677 goes out
        // as 33 22 11 00 55 44 77 66. The last eight bytes keep their order.
        for (const int i : {3, 2, 1, 0, 5, 4, 7, 6})
            Out.append(bytes[i]);
        Out += bytes.mid(8);
        break;
    }
    }
}

}  // namespace

// The token is always 13 bytes: type, two of status, two of command, eight of count.
// TdsReply::Pieces() relies on that length and on the status following the type byte.
QByteArray TdsDoneToken(std::uint16_t Status, qint64 Count)
{
    QByteArray out;
    PutU8(out, 0xFD);
    PutU16(out, Status);
    PutU16(out, 0xC1);  // current command: SELECT
    PutU64(out, static_cast<std::uint64_t>(Count));
    return out;
}

QByteArray TdsMessageToken(bool IsError, const TdsMessageText& Message)
{
    QByteArray body;
    PutU32(body, static_cast<std::uint32_t>(Message.Number));
    PutU8(body, static_cast<unsigned>(Message.State));
    PutU8(body, static_cast<unsigned>(Message.Class));
    PutUsVarChar(body, Message.Text);
    PutBVarChar(body, QStringLiteral("TDSTEST"));
    PutBVarChar(body, QString());
    PutU32(body, 1);
    QByteArray out;
    PutSized(out, IsError ? 0xAA : 0xAB, body);
    return out;
}

// For changes whose values are text: lengths count characters. TdsEnvChangeBytes has the same
// layout but counts bytes, so the two cannot stand in for each other.
QByteArray TdsEnvChangeText(std::uint8_t Type, const QString& NewValue, const QString& OldValue)
{
    QByteArray body;
    PutU8(body, Type);
    PutBVarChar(body, NewValue);
    PutBVarChar(body, OldValue);
    QByteArray out;
    PutSized(out, 0xE3, body);
    return out;
}

QByteArray TdsEnvChangeBytes(std::uint8_t Type, const QByteArray& NewValue, const QByteArray& OldValue)
{
    QByteArray body;
    PutU8(body, Type);
    PutU8(body, static_cast<unsigned>(NewValue.size()));
    body += NewValue;
    PutU8(body, static_cast<unsigned>(OldValue.size()));
    body += OldValue;
    QByteArray out;
    PutSized(out, 0xE3, body);
    return out;
}

QByteArray TdsLoginAck()
{
    QByteArray body;
    PutU8(body, 1);
    body.append("\x74\x00\x00\x04", 4);  // TDS 7.4
    PutBVarChar(body, QStringLiteral("Microsoft SQL Server"));
    body.append("\x0A\x32\x06\x40", 4);  // 10.50.1600
    QByteArray out;
    PutSized(out, 0xAD, body);
    return out;
}

QByteArray TdsPreLoginReply()
{
    // VERSION, ENCRYPTION (not supported), INSTOPT, THREADID, MARS (off), then their data.
    const QByteArray data[] = {QByteArray("\x0A\x32\x06\x40\x00\x00", 6), QByteArray("\x02", 1),
                               QByteArray("\x00", 1), QByteArray(), QByteArray("\x00", 1)};
    // Has to equal the number of entries in data, whose order matters too: the index is written as
    // the option's token.
    const int options = 5;
    QByteArray head;
    QByteArray tail;
    // Data begins behind the table: five entries of five bytes and the terminator, so at 26.
    // VERSION takes 26 to 31, ENCRYPTION is at 32, INSTOPT at 33, and the empty THREADID shares
    // offset 34 with MARS.
    unsigned offset = options * 5 + 1;
    for (int i = 0; i < options; ++i) {
        PutU8(head, static_cast<unsigned>(i));
        // Offset and length are high byte first here, unlike the token stream. The length's high
        // byte is a plain zero, as no option is longer than six bytes.
        head.append(static_cast<char>((offset >> 8) & 0xFF));
        head.append(static_cast<char>(offset & 0xFF));
        head.append(static_cast<char>(0));
        head.append(static_cast<char>(data[i].size()));
        tail += data[i];
        offset += static_cast<unsigned>(data[i].size());
    }
    // Ends the option table; it is the extra byte counted in the first offset.
    PutU8(head, 0xFF);
    return head + tail;
}

QByteArray TdsPackets(std::uint8_t Type, const QByteArray& Payload, int PacketSize, bool Last)
{
    // PacketSize includes the eight header bytes and must be greater than 8, as otherwise no
    // payload fits and the loop makes no headway. With 512 there is room for 504, so 1000 bytes
    // become packets of 504 and 496.
    const qsizetype room = PacketSize - 8;
    QByteArray out;
    qsizetype pos = 0;
    std::uint8_t number = 1;
    // The body runs at least once, so an empty payload still gives one packet, a bare header of
    // length 8.
    do {
        const qsizetype size = std::min(room, Payload.size() - pos);
        const bool end = pos + size >= Payload.size();
        const auto length = static_cast<unsigned>(size + 8);
        PutU8(out, Type);
        // With Last unset even the final packet is left unmarked, so the client goes on waiting
        // for more of the same message.
        PutU8(out, end && Last ? 1 : 0);
        // The length covers the header and is high byte first.
        out.append(static_cast<char>((length >> 8) & 0xFF));
        out.append(static_cast<char>(length & 0xFF));
        PutU16(out, 0);
        // Numbering starts at 1 in each call and wraps from 255 to 0, as the field is a single
        // byte.
        PutU8(out, number++);
        PutU8(out, 0);
        out += Payload.mid(pos, size);
        pos += size;
    } while (pos < Payload.size());
    return out;
}

// TdsReply ---------------------------------------------------------------------------------------

QByteArray& TdsReply::Current()
{
    // The first piece is made only when something is written, so an empty list means an empty
    // script. The returned reference lasts until Pause adds a piece, which may move the vector's
    // storage.
    if (Pieces_.empty())
        Pieces_.emplace_back();
    return Pieces_.back().Tokens;
}

// Every DONE is written with its "more" bit set, because at this point nobody knows whether
// another statement follows. Its piece and offset are noted so that Pieces() can find it again;
// each later DONE overwrites that note.
void TdsReply::AppendDone(std::uint16_t Status, qint64 Count, std::uint8_t Token)
{
    QByteArray& out = Current();
    LastDonePiece_ = static_cast<qsizetype>(Pieces_.size()) - 1;
    // Has to be taken before the token is appended, as it is the offset of the token's first byte.
    LastDoneAt_ = out.size();
    QByteArray done = TdsDoneToken(Status | TdsDoneMore, Count);
    // The DONE variants share one layout, so swapping the type byte is enough; ReturnStatus uses
    // this for 0xFE.
    done[0] = static_cast<char>(Token);
    out += done;
}

TdsReply& TdsReply::Rows(const std::vector<TdsColumn>& Columns, const std::vector<TdsRow>& Rows)
{
    QByteArray& out = Current();
    PutU8(out, 0x81);
    PutU16(out, static_cast<unsigned>(Columns.size()));
    for (const TdsColumn& column : Columns) {
        PutU32(out, 0);       // user type
        PutU16(out, 0x0009);  // nullable, updatable unknown
        PutTypeInfo(out, column);
        PutBVarChar(out, column.Name);
    }
    for (const TdsRow& row : Rows) {
        PutU8(out, 0xD1);
        // A row shorter than the column list is filled up with NULL, and surplus values are
        // ignored, so the bytes always match the metadata.
        for (size_t i = 0; i < Columns.size(); ++i)
            PutValue(out, Columns[i], i < row.size() ? row[i] : QVariant());
    }
    AppendDone(TdsDoneCount, static_cast<qint64>(Rows.size()));
    return *this;
}

TdsReply& TdsReply::RowCount(qint64 Count)
{
    AppendDone(TdsDoneCount, Count);
    return *this;
}

TdsReply& TdsReply::Done()
{
    AppendDone(0, 0);
    return *this;
}

// Adds a message with state 1 and no DONE. If nothing after it ends a statement, Pieces() moves
// the last DONE behind it or supplies one.
TdsReply& TdsReply::Info(const QString& Text, int Number, int Class)
{
    Current() += TdsMessageToken(false, {Number, 1, Class, Text});
    return *this;
}

TdsReply& TdsReply::Info(const TdsMessageText& Message)
{
    Current() += TdsMessageToken(false, Message);
    return *this;
}

// The messages share one DONE, so the client sees a single failed statement. An empty list still
// writes that DONE with its error bit.
TdsReply& TdsReply::Errors(const std::vector<TdsMessageText>& Messages)
{
    for (const TdsMessageText& message : Messages)
        Current() += TdsMessageToken(true, message);
    AppendDone(TdsDoneError, 0);
    return *this;
}

TdsReply& TdsReply::Error(const TdsMessageText& Message)
{
    Current() += TdsMessageToken(true, Message);
    AppendDone(TdsDoneError, 0);
    return *this;
}

TdsReply& TdsReply::ReturnStatus(int Status)
{
    QByteArray& out = Current();
    PutU8(out, 0x79);
    PutU32(out, static_cast<std::uint32_t>(Status));
    // 0xFE marks the end of a procedure, where an ordinary statement ends with 0xFD.
    AppendDone(0, 0, 0xFE);
    return *this;
}

TdsReply& TdsReply::ReturnValue(const QString& Name, int Value)
{
    QByteArray& out = Current();
    PutU8(out, 0xAC);
    PutU16(out, 1);
    PutBVarChar(out, Name);
    PutU8(out, 1);  // an output parameter
    PutU32(out, 0);
    PutU16(out, 0x0009);
    // A nameless column lets the column writers produce both type and value, so the two agree. The
    // parameter's own name was written before it. No DONE follows: another call or Pieces()
    // provides it.
    const TdsColumn column{QString(), TdsType::Int, 0};
    PutTypeInfo(out, column);
    PutValue(out, column, Value);
    return *this;
}

TdsReply& TdsReply::Database(const QString& NewName, const QString& OldName)
{
    Current() += TdsEnvChangeText(1, NewName, OldName);
    return *this;
}

TdsReply& TdsReply::Pause(int Milliseconds)
{
    // Makes sure there is a piece before the pause. A script that begins with Pause gets an empty
    // first piece and then one carrying the delay.
    Current();
    Pieces_.push_back(Piece{Milliseconds, {}});
    return *this;
}

TdsReply& TdsReply::AnswerAttentionAfter(int Milliseconds)
{
    AttentionDelay_ = Milliseconds;
    return *this;
}

TdsReply& TdsReply::HangUp()
{
    // Guarantees a piece for Pieces() to mark, as it calls back() on the list without looking. The
    // mark goes on the last piece of the finished script, so tokens added after this call are
    // still sent before the connection closes.
    Current();
    HangUp_ = true;
    return *this;
}

std::vector<TdsReply::Piece> TdsReply::Pieces() const
{
    // Works on a copy, so the script stays as it was: Pieces() can be called repeatedly, and more
    // can be added in between.
    std::vector<Piece> pieces = Pieces_;
    if (HangUp_) {
        // Every DONE keeps its "more" bit: the client waits for the rest, which never comes.
        pieces.back().HangUp = true;
        return pieces;
    }
    // No statement was ended, for example with messages only or nothing at all. A plain DONE is
    // added so that the client sees the answer finish.
    if (LastDonePiece_ < 0) {
        if (pieces.empty())
            pieces.emplace_back();
        pieces.back().Tokens += TdsDoneToken(0);
        return pieces;
    }
    // The last DONE ends the answer: it has no "more" bit. Tokens after it (a message) stay before it.
    QByteArray& tokens = pieces[static_cast<size_t>(LastDonePiece_)].Tokens;
    // The status is little-endian, so the byte after the type holds the "more" bit. A row count's
    // 0x11 becomes 0x10.
    tokens[LastDoneAt_ + 1] = static_cast<char>(tokens[LastDoneAt_ + 1] & ~TdsDoneMore);
    // The DONE is last only if its piece is the last one and ends right after its 13 bytes.
    if (LastDonePiece_ + 1 < static_cast<qsizetype>(pieces.size()) || tokens.size() > LastDoneAt_ + 13) {
        // Something follows the last DONE: move that DONE to the very end.
        const QByteArray done = tokens.mid(LastDoneAt_, 13);
        // Done() followed by Pause(500) has its DONE moved to the second piece, so it arrives
        // after the pause. Removal comes before the append because both may act on the same array.
        tokens.remove(LastDoneAt_, 13);
        pieces.back().Tokens += done;
    }
    return pieces;
}

// Requests ---------------------------------------------------------------------------------------

namespace {

// A forward cursor over a payload, with each read checked against the end. It keeps a reference,
// not a copy, so the array must outlive it.
class Reader {
public:
    explicit Reader(const QByteArray& Bytes, qsizetype Pos = 0)
        : Bytes_(Bytes)
        , Pos_(Pos)
    {
    }

    bool AtEnd() const { return Pos_ >= Bytes_.size(); }
    qsizetype Pos() const { return Pos_; }

    // Also fails when the cursor was started beyond the end, even for a count of 0. ParseLogin7
    // depends on this for offsets taken from the message.
    void Need(qsizetype Count) const
    {
        if (Count < 0 || Pos_ + Count > Bytes_.size())
            throw std::runtime_error("TDS request ends too early");
    }
    std::uint8_t U8()
    {
        Need(1);
        return static_cast<std::uint8_t>(Bytes_[Pos_++]);
    }
    std::uint16_t U16()
    {
        // The low byte is read in a statement of its own, since C++ does not fix which operand of
        // | is evaluated first. The wider reads do the same.
        const unsigned low = U8();
        return static_cast<std::uint16_t>(low | (U8() << 8));
    }
    std::uint32_t U32()
    {
        const std::uint32_t low = U16();
        return low | (static_cast<std::uint32_t>(U16()) << 16);
    }
    std::uint64_t U64()
    {
        const std::uint64_t low = U32();
        return low | (static_cast<std::uint64_t>(U32()) << 32);
    }
    QByteArray Bytes(qsizetype Count)
    {
        Need(Count);
        const QByteArray bytes = Bytes_.mid(Pos_, Count);
        Pos_ += Count;
        return bytes;
    }
    QString BVarChar() { return FromUcs2(Bytes(2 * static_cast<qsizetype>(U8()))); }
    QString UsVarChar() { return FromUcs2(Bytes(2 * static_cast<qsizetype>(U16()))); }

private:
    const QByteArray& Bytes_;
    qsizetype Pos_;
};

// The total includes its own four bytes: 22 means 18 more to skip. The check against 4 also keeps
// the unsigned subtraction from wrapping.
void SkipAllHeaders(Reader& In)
{
    const std::uint32_t total = In.U32();
    if (total < 4)
        throw std::runtime_error("bad ALL_HEADERS");
    In.Bytes(total - 4);
}

// A partly length-prefixed value (PLP): chunks until one of length zero.
QVariant ReadPlp(Reader& In, bool Unicode, bool Text)
{
    // The total serves only to recognise NULL, which is all ones. The chunks decide the real
    // length, so a sender may leave it unknown.
    const std::uint64_t total = In.U64();
    if (total == 0xFFFFFFFFFFFFFFFFull)
        return QVariant();
    QByteArray bytes;
    for (;;) {
        const std::uint32_t chunk = In.U32();
        if (chunk == 0)
            break;
        bytes += In.Bytes(chunk);
    }
    if (!Text)
        return bytes;
    return Unicode ? FromUcs2(bytes) : FromAnsi(bytes);
}

// Reads the type's description and then the value. It has to consume exactly the bytes of both,
// because the next parameter begins where this one stops.
QVariant ReadParameterValue(Reader& In, std::uint8_t Type)
{
    // Size 0 is NULL. The two- and four-byte cases pass through a signed type so the sign
    // survives: 0xFFFF becomes -1, not 65535. One byte stays unsigned, and other sizes come back
    // as raw bytes.
    auto integer = [&In](unsigned Size) -> QVariant {
        switch (Size) {
        case 0:
            return QVariant();
        case 1:
            return static_cast<qint64>(In.U8());
        case 2:
            return static_cast<qint64>(static_cast<std::int16_t>(In.U16()));
        case 4:
            return static_cast<qint64>(static_cast<std::int32_t>(In.U32()));
        case 8:
            return static_cast<qint64>(In.U64());
        default:
            return In.Bytes(Size);
        }
    };
    switch (Type) {
    case 0x30:  // tinyint
    case 0x32:  // bit
        return integer(1);
    case 0x34:  // smallint
        return integer(2);
    case 0x38:  // int
        return integer(4);
    case 0x7F:  // bigint
        return integer(8);
    case 0x26:    // intn
    case 0x68: {  // bitn
        // The first byte is the declared maximum, the second the length of this value.
        In.U8();
        return integer(In.U8());
    }
    case 0x6D: {  // floatn
        In.U8();
        const unsigned size = In.U8();
        if (size == 0)
            return QVariant();
        // Only the eight-byte form is turned into a double; other sizes are handed over as raw
        // bytes.
        if (size == 8) {
            const std::uint64_t bits = In.U64();
            double value = 0;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        return In.Bytes(size);
    }
    case 0x6A:    // decimal
    case 0x6C: {  // numeric
        // Skips maximum length, precision and scale. The value is returned undecoded, so its scale
        // is lost to the caller.
        In.U8();
        In.U8();
        In.U8();
        const unsigned size = In.U8();
        return size == 0 ? QVariant() : QVariant(In.Bytes(size));
    }
    case 0x24:    // guid
    case 0x6E:    // moneyn
    case 0x6F: {  // datetimen
        In.U8();
        const unsigned size = In.U8();
        return size == 0 ? QVariant() : QVariant(In.Bytes(size));
    }
    case 0xA5:    // varbinary
    case 0xAD:    // binary
    case 0xA7:    // varchar
    case 0xAF:    // char
    case 0xE7:    // nvarchar
    case 0xEF: {  // nchar
        const bool text = Type != 0xA5 && Type != 0xAD;
        const bool unicode = Type == 0xE7 || Type == 0xEF;
        const unsigned maxSize = In.U16();
        if (text)
            In.Bytes(5);  // collation
        // A maximum of 0xFFFF announces the (max) types, whose value comes in chunks. The same
        // number in the length field below means NULL.
        if (maxSize == 0xFFFF)
            return ReadPlp(In, unicode, text);
        const unsigned size = In.U16();
        if (size == 0xFFFF)
            return QVariant();
        const QByteArray bytes = In.Bytes(size);
        if (!text)
            return bytes;
        return unicode ? FromUcs2(bytes) : FromAnsi(bytes);
    }
    case 0x22:    // image
    case 0x23:    // text
    case 0x63: {  // ntext
        // Skips the maximum size. Unlike the image column PutValue writes, a parameter has no text
        // pointer or time stamp before its length.
        In.U32();
        if (Type != 0x22)
            In.Bytes(5);
        const std::uint32_t size = In.U32();
        if (size == 0xFFFFFFFF)
            return QVariant();
        const QByteArray bytes = In.Bytes(size);
        if (Type == 0x22)
            return bytes;
        return Type == 0x63 ? FromUcs2(bytes) : FromAnsi(bytes);
    }
    default:
        // The length of an unknown type cannot be told, so nothing behind it could be read
        // correctly.
        throw std::runtime_error("parameter of an unknown type " + std::to_string(Type));
    }
}

QString ProcedureOfNumber(unsigned Number)
{
    // The number is the index: the null entry at 0 keeps sp_cursor at 1 and sp_executesql at 10.
    // Numbers outside the table come back as text, such as "#16".
    static const char* const names[] = {nullptr, "sp_cursor", "sp_cursoropen", "sp_cursorprepare",
                                        "sp_cursorexecute", "sp_cursorprepexec", "sp_cursorunprepare",
                                        "sp_cursorfetch", "sp_cursoroption", "sp_cursorclose",
                                        "sp_executesql", "sp_prepare", "sp_execute", "sp_prepexec",
                                        "sp_prepexecrpc", "sp_unprepare"};
    if (Number >= 1 && Number < std::size(names))
        return QString::fromLatin1(names[Number]);
    return QStringLiteral("#%1").arg(Number);
}

}  // namespace

TdsLoginRecord ParseLogin7(const QByteArray& Payload)
{
    if (Payload.size() < 94)
        throw std::runtime_error("LOGIN7 too short");
    // Starts behind the message's length and version, four bytes each.
    Reader header(Payload, 8);
    TdsLoginRecord login;
    login.PacketSize = header.U32();
    // The fixed part holds a pair for each text: an offset from the start of the payload and a
    // length in characters. An offset of 94 with length 3 reads bytes 94 to 99.
    auto field = [&Payload](qsizetype At) {
        Reader in(Payload, At);
        const unsigned offset = in.U16();
        const unsigned chars = in.U16();
        Reader value(Payload, offset);
        return value.Bytes(2 * static_cast<qsizetype>(chars));
    };
    login.UserName = FromUcs2(field(40));
    QByteArray password = field(44);
    // The client swaps the two halves of each byte and then applies XOR with 0xA5, so this undoes
    // the XOR first. The letter a, 0x61, arrives as 0xB3: the XOR gives 0x16, the swap 0x61. It
    // must happen before the bytes are read as UTF-16.
    for (char& byte : password) {
        const auto b = static_cast<std::uint8_t>(static_cast<std::uint8_t>(byte) ^ 0xA5);
        byte = static_cast<char>(((b << 4) & 0xF0) | (b >> 4));
    }
    login.Password = FromUcs2(password);
    login.AppName = FromUcs2(field(48));
    login.Database = FromUcs2(field(68));
    return login;
}

TdsRequest ParseRequest(std::uint8_t PacketType, const QByteArray& Payload)
{
    Reader in(Payload);
    TdsRequest request;
    switch (PacketType) {
    case TdsBatch:
        SkipAllHeaders(in);
        request.Type = TdsRequest::Kind::Batch;
        request.Text = FromUcs2(in.Bytes(Payload.size() - in.Pos()));
        return request;
    case TdsTransactionManager: {
        SkipAllHeaders(in);
        request.Type = TdsRequest::Kind::Transaction;
        const unsigned kind = in.U16();
        // The rest of a begin request, such as the isolation level, is not read.
        if (kind == 5) {
            request.Text = QStringLiteral("BEGIN");
            return request;
        }
        if (kind != 7 && kind != 8)
            throw std::runtime_error("transaction request " + std::to_string(kind));
        request.Text = kind == 7 ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK");
        in.Bytes(in.U8());  // the transaction's name
        // The flags may be missing, which leaves BeginsAgain false. If bit 0 is set, details of
        // the next transaction may follow; they are left unread.
        if (!in.AtEnd())
            request.BeginsAgain = (in.U8() & 1) != 0;
        return request;
    }
    case TdsRpc: {
        SkipAllHeaders(in);
        request.Type = TdsRequest::Kind::Rpc;
        const unsigned nameLength = in.U16();
        // 0xFFFF in place of a name's length says that a procedure number follows. Translating it
        // lets callers treat both forms alike.
        if (nameLength == 0xFFFF)
            request.Text = ProcedureOfNumber(in.U16());
        else
            request.Text = FromUcs2(in.Bytes(2 * static_cast<qsizetype>(nameLength)));
        in.U16();  // option flags
        while (!in.AtEnd()) {
            // Only looks at the byte without moving on, because for a parameter it is the length
            // of the name, which BVarChar has yet to read.
            const std::uint8_t next = static_cast<std::uint8_t>(Payload[in.Pos()]);
            if (next == 0x80 || next == 0xFF || next == 0xFE)
                break;  // another RPC of the batch: the tests send one
            TdsParameter parameter;
            parameter.Name = in.BVarChar();
            in.U8();  // status flags
            parameter.Type = in.U8();
            parameter.Value = ReadParameterValue(in, parameter.Type);
            request.Parameters.push_back(parameter);
        }
        return request;
    }
    default:
        // Pre-login, login and attention packets end up here too, so the caller has to deal with
        // them before.
        throw std::runtime_error("unexpected packet type " + std::to_string(PacketType));
    }
}

QString TdsRequest::Statement() const
{
    // The statement is the first parameter by position, whatever its name. Other procedures,
    // sp_prepexec among them, give just their name.
    if (Type == Kind::Rpc && Text.compare(QLatin1String("sp_executesql"), Qt::CaseInsensitive) == 0
        && !Parameters.empty())
        return Parameters.front().Value.toString();
    return Text;
}

// The first match wins. A parameter sent as NULL and one that is absent look the same. Names are
// compared as the client sent them, including any leading @.
QVariant TdsRequest::Parameter(const QString& ParameterName) const
{
    for (const TdsParameter& parameter : Parameters) {
        if (parameter.Name.compare(ParameterName, Qt::CaseInsensitive) == 0)
            return parameter.Value;
    }
    return QVariant();
}

}  // namespace kestrum::testing
