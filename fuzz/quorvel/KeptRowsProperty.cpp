// The file of journal rows kept aside: the reader on any bytes, and the writer's file read back exactly.
#include "QuorvelProperties.h"

#include "../FuzzCheck.h"

#include "journal/KeptRows.h"
#include "journal/Sha256.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>

namespace quorvel::fuzz {

using fuzzcheck::Expect;

namespace {

// The start of a text for a failure message.
std::string KeptShown(const QByteArray& bytes)
{
    return bytes.left(600).toStdString() + (bytes.size() > 600 ? "..." : "");
}

// The bytes as the body of a file whose header is right: what the checksum lets through reaches the JSON reading.
QByteArray WithRightHeader(const QByteArray& body)
{
    const QByteArray made = KeptRowsBytes(KeptRows{QStringLiteral("0b5b7e36-52a4-4f8e-9d6c-2f3b7a1c9e40"), {}});
    return made.left(made.indexOf(' ')) + " 1 " + Sha256Hex(body).toLatin1() + '\n' + body;
}

// A file accepted is written again the same: the same id and rows when read back.
void ExpectReadBackTheSame(const KeptRows& kept, const QByteArray& from)
{
    QString error;
    const std::optional<KeptRows> again = ReadKeptRows(KeptRowsBytes(kept), error);
    Expect(again.has_value(), "rows read from a file are not read back once written: " + error.toStdString() + "\n"
                                  + KeptShown(from));
    Expect(again->Id == kept.Id && again->Rows == kept.Rows, "rows read back differ from " + KeptShown(from));
}

// Rows made from the input: texts of any UTF-16 code units (lone surrogates and zeros too), any 32-bit
// numbers, any time the journal can hold or none.
KeptRows RowsFrom(std::string_view input)
{
    const auto byte = [&input](std::size_t i) { return i < input.size() ? static_cast<unsigned char>(input[i]) : 0u; };
    const auto word = [&byte](std::size_t i) {
        return static_cast<std::uint32_t>(byte(i)) | static_cast<std::uint32_t>(byte(i + 1)) << 8
               | static_cast<std::uint32_t>(byte(i + 2)) << 16 | static_cast<std::uint32_t>(byte(i + 3)) << 24;
    };
    KeptRows kept{QStringLiteral("6f1c0c1e-3b7a-4d55-9a43-0c6a4e2b9f11"), {}};
    JournalRecord r;
    r.Id = static_cast<qint64>(word(0)) << 21;  // up to 2^53
    r.Port = static_cast<int>(word(4));
    r.CheckErrors = static_cast<int>(word(8));
    r.ErrorCode = static_cast<int>(word(12));
    r.Operation = static_cast<JournalOperation>(byte(16) % 4);
    // Milliseconds from 1970 to the end of year 9999, or no time.
    const qint64 ms = (static_cast<qint64>(word(17)) << 12 | byte(21)) % 253402300800000;
    r.When = byte(22) == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    QString units;
    for (std::size_t i = 24; i + 1 < input.size(); i += 2)
        units += QChar(static_cast<char16_t>(byte(i) | byte(i + 1) << 8));
    QString* texts[] = {&r.DocumentPath, &r.Sha256, &r.Kind, &r.Server, &r.Number, &r.Result, &r.ErrorMessage};
    const qsizetype part = units.size() / 7 + 1;
    for (qsizetype i = 0; i < 7; ++i)
        *texts[i] = units.mid(i * part, part);
    kept.Rows = {r, JournalRecord{}, r};
    return kept;
}

}  // namespace

void CheckKeptRows(std::string_view input)
{
    const QByteArray bytes(input.data(), static_cast<qsizetype>(input.size()));
    for (const QByteArray& file : {bytes, WithRightHeader(bytes)}) {
        QString error;
        const std::optional<KeptRows> kept = ReadKeptRows(file, error);
        Expect(kept.has_value() != !error.isEmpty(), "a file neither read nor refused with a reason: " + KeptShown(file));
        if (kept)
            ExpectReadBackTheSame(*kept, file);
    }
    const KeptRows made = RowsFrom(input);
    const QByteArray written = KeptRowsBytes(made);
    QString error;
    const std::optional<KeptRows> back = ReadKeptRows(written, error);
    Expect(back.has_value(), "the writer's file is refused: " + error.toStdString() + "\n" + KeptShown(written));
    Expect(back->Id == made.Id && back->Rows == made.Rows, "the writer's file reads back otherwise: " + KeptShown(written));
}

}  // namespace quorvel::fuzz
