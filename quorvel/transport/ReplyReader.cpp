#include "transport/ReplyReader.h"

#include "transport/HttpText.h"
#include "transport/RequestErrors.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace quorvel::http {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
// A chunk's size line: the hexadecimal size and any extensions. Real ones are a few bytes.
constexpr std::size_t kMaxChunkLine = 4096;
// More hexadecimal digits than this cannot be a size any bound here allows.
constexpr std::size_t kMaxChunkSizeDigits = 16;

bool IsFieldBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsFieldBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsFieldBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

// The comma-separated elements of a field value, trimmed and lower-cased; empty elements are dropped.
void AppendListElements(std::string_view value, std::vector<std::string>& elements)
{
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view element = TrimBlanks(value.substr(0, comma));
        if (!element.empty())
            elements.push_back(Lowered(element));
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
}

bool IsCompression(const std::string& coding)
{
    for (const char* name : {"gzip", "x-gzip", "deflate", "compress", "x-compress", "br", "zstd"}) {
        if (coding == name)
            return true;
    }
    return false;
}

// What the header says about the body.
struct Framing {
    std::vector<std::string> transferCodings;
    std::vector<std::string> contentCodings;
    std::vector<std::string> lengths;  // every Content-Length value, as written
    bool malformed = false;            // a field line without a name and colon
};

Framing ReadFraming(std::string_view header)
{
    Framing framing;
    // The status line is not a field.
    std::size_t at = header.find("\r\n");
    while (at != std::string_view::npos && at + 2 < header.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = header.find("\r\n", start);
        const std::string_view line = header.substr(start, end - start);
        at = end;
        if (line.empty())
            break;
        // A folded continuation line belongs to the field before; none of the fields read here may be folded.
        if (IsFieldBlank(line.front()))
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 || IsFieldBlank(line[colon - 1])) {
            framing.malformed = true;
            continue;
        }
        const std::string name = Lowered(line.substr(0, colon));
        const std::string_view value = TrimBlanks(line.substr(colon + 1));
        if (name == "transfer-encoding")
            AppendListElements(value, framing.transferCodings);
        else if (name == "content-encoding")
            AppendListElements(value, framing.contentCodings);
        else if (name == "content-length")
            AppendListElements(value.empty() ? std::string_view("-") : value, framing.lengths);
    }
    return framing;
}

// The decimal value of a Content-Length, saturating far above any bound; empty when it is not all digits.
std::optional<std::size_t> DecimalLength(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value > (std::size_t{1} << 48) ? value : value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

ReplyReader::ReplyReader(std::size_t maxBody)
    : maxBody_(maxBody)
{
}

ReplyReader::Progress ReplyReader::Fail(std::int32_t code)
{
    stage_ = Stage::Failed;
    error_ = code;
    return Progress::Failed;
}

ReplyReader::Progress ReplyReader::Now() const
{
    if (stage_ == Stage::Done)
        return Progress::Complete;
    if (stage_ == Stage::Failed)
        return Progress::Failed;
    return Progress::More;
}

ReplyReader::Progress ReplyReader::Take(std::string_view piece)
{
    if (stage_ == Stage::Done || stage_ == Stage::Failed)
        return Now();
    const std::size_t before = text_.size();
    text_.append(piece);
    // Only the new bytes and the three before them can complete the empty line: linear in the header.
    if (stage_ == Stage::Header)
        return ReadHeader(before >= 3 ? before - 3 : 0);
    return ReadBody();
}

ReplyReader::Progress ReplyReader::ReadBody()
{
    switch (stage_) {
    case Stage::Length:
        if (text_.size() >= length_) {
            // Whatever follows the body is no part of this response.
            text_.resize(length_);
            stage_ = Stage::Done;
        }
        return Now();
    case Stage::UntilClose:
        if (text_.size() > maxBody_)
            return Fail(kReplyTooLarge);
        return Now();
    case Stage::ChunkSize:
    case Stage::ChunkData:
    case Stage::ChunkEnd:
    case Stage::Trailer:
        return DecodeChunks();
    default:
        return Now();
    }
}

ReplyReader::Progress ReplyReader::Closed()
{
    switch (stage_) {
    case Stage::Done:
    case Stage::Failed:
        return Now();
    case Stage::UntilClose:
        stage_ = Stage::Done;
        return Now();
    case Stage::Header:
        // Nothing at all, or bytes that never made a header: no HTTP response.
        return Fail(-11);
    default:
        // The server closed before the length it announced, or before the last chunk.
        return Fail(kReplyIncomplete);
    }
}

ReplyReader::Progress ReplyReader::ReadHeader(std::size_t searchFrom)
{
    for (;;) {
        const std::size_t end = text_.find(kHeaderEnd, searchFrom);
        if (end == std::string::npos) {
            if (headerBytes_ + text_.size() > kMaxReplyHeaderBytes)
                return Fail(kReplyHeaderTooLong);
            return Now();
        }
        const std::size_t length = end + kHeaderEnd.size();
        headerBytes_ += length;
        if (headerBytes_ > kMaxReplyHeaderBytes + kHeaderEnd.size())
            return Fail(kReplyHeaderTooLong);
        const std::string_view header(text_.data(), length);
        const std::optional<std::int32_t> status = NumberAfterFirstBlank(header.substr(0, header.find("\r\n")));
        // A negative status would read as one of the request's own error codes.
        if (!status || *status < 0)
            return Fail(-11);
        if (header.find('\0') != std::string_view::npos)
            return Fail(kReplyMalformed);
        status_ = *status;
        // An interim response (100 Continue and the like) comes before the real one: it is passed over.
        if (status_ >= 100 && status_ <= 199) {
            text_.erase(0, length);
            searchFrom = 0;
            continue;
        }
        const Progress started = StartBody(header);
        // The header goes from the front of the buffer: the body is never copied whole.
        text_.erase(0, length);
        // A response without a body ends at its header: what follows belongs to no response.
        if (started == Progress::Complete)
            text_.clear();
        if (started != Progress::More)
            return started;
        return ReadBody();
    }
}

ReplyReader::Progress ReplyReader::StartBody(std::string_view header)
{
    const Framing framing = ReadFraming(header);
    if (framing.malformed)
        return Fail(kReplyMalformed);
    for (const std::string& coding : framing.contentCodings) {
        if (coding != "identity")
            return Fail(kReplyCompressed);
    }
    // These answers never carry a body, whatever the header says.
    if (status_ == 204 || status_ == 304) {
        stage_ = Stage::Done;
        return Now();
    }
    if (!framing.transferCodings.empty()) {
        std::vector<std::string> codings;
        std::copy_if(framing.transferCodings.begin(), framing.transferCodings.end(), std::back_inserter(codings),
                     [](const std::string& coding) { return coding != "identity"; });
        if (codings.size() == 1 && codings.front() == "chunked") {
            stage_ = Stage::ChunkSize;
            return Now();
        }
        if (std::any_of(codings.begin(), codings.end(), IsCompression))
            return Fail(kReplyCompressed);
        if (!codings.empty())
            return Fail(kReplyMalformed);
    }
    if (!framing.lengths.empty()) {
        const std::optional<std::size_t> length = DecimalLength(framing.lengths.front());
        const bool agree = std::all_of(framing.lengths.begin(), framing.lengths.end(),
                                       [&](const std::string& other) { return DecimalLength(other) == length; });
        if (!length || !agree)
            return Fail(kReplyMalformed);
        if (*length > maxBody_)
            return Fail(kReplyTooLarge);
        length_ = *length;
        stage_ = length_ == 0 ? Stage::Done : Stage::Length;
        return Now();
    }
    stage_ = Stage::UntilClose;
    return Now();
}

std::size_t ReplyReader::LineEnd(std::size_t from) const
{
    return text_.find('\n', from);
}

ReplyReader::Progress ReplyReader::DecodeChunks()
{
    while (stage_ != Stage::Done && stage_ != Stage::Failed) {
        if (stage_ == Stage::ChunkData) {
            const std::size_t available = std::min(remaining_, text_.size() - raw_);
            if (available == 0)
                break;
            if (raw_ != decoded_)
                std::memmove(text_.data() + decoded_, text_.data() + raw_, available);
            decoded_ += available;
            raw_ += available;
            remaining_ -= available;
            if (remaining_ == 0)
                stage_ = Stage::ChunkEnd;
            continue;
        }
        if (stage_ == Stage::ChunkEnd) {
            // Each chunk's data ends with a line end of its own (a bare line feed is taken as one).
            if (raw_ == text_.size() || (text_[raw_] == '\r' && raw_ + 1 == text_.size()))
                break;
            if (text_[raw_] == '\n')
                raw_ += 1;
            else if (text_.compare(raw_, 2, "\r\n") == 0)
                raw_ += 2;
            else
                return Fail(kReplyMalformed);
            stage_ = Stage::ChunkSize;
            continue;
        }
        // The part of the line already looked through is not looked through again: linear however it trickles.
        const std::size_t end = LineEnd(raw_ + lineScanned_);
        const std::size_t lineLimit = stage_ == Stage::Trailer ? kMaxReplyHeaderBytes : kMaxChunkLine;
        if (end == std::string::npos) {
            lineScanned_ = text_.size() - raw_;
            // The limit counts the line without its line end; a carriage return may yet be part of that.
            if (text_.size() - raw_ > lineLimit + 1)
                return Fail(stage_ == Stage::Trailer ? kReplyHeaderTooLong : kReplyMalformed);
            break;
        }
        lineScanned_ = 0;
        std::string_view line(text_.data() + raw_, end - raw_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        raw_ = end + 1;
        if (stage_ == Stage::Trailer) {
            trailerBytes_ += line.size() + 2;
            if (trailerBytes_ > kMaxReplyHeaderBytes)
                return Fail(kReplyHeaderTooLong);
            if (line.empty())
                stage_ = Stage::Done;
            continue;
        }
        // The size in hexadecimal, then perhaps blanks and extensions after a semicolon, which mean nothing here.
        std::size_t digits = 0;
        std::size_t size = 0;
        for (; digits < line.size() && HexDigit(line[digits]) >= 0; ++digits) {
            if (digits == kMaxChunkSizeDigits)
                return Fail(kReplyMalformed);
            size = size * 16 + static_cast<std::size_t>(HexDigit(line[digits]));
        }
        const std::string_view after = TrimBlanks(line.substr(digits));
        if (digits == 0 || (!after.empty() && after.front() != ';') || line.size() > kMaxChunkLine)
            return Fail(kReplyMalformed);
        if (size > maxBody_ - decoded_)
            return Fail(kReplyTooLarge);
        remaining_ = size;
        stage_ = size == 0 ? Stage::Trailer : Stage::ChunkData;
    }
    // The bytes worked through leave the buffer; what is left of the raw ones moves down behind the body.
    text_.erase(decoded_, raw_ - decoded_);
    raw_ = decoded_;
    if (stage_ == Stage::Done)
        text_.resize(decoded_);
    return Now();
}

std::string ReplyReader::TakeBody()
{
    // A zero byte ends the text, as it always has.
    if (const std::size_t zero = text_.find('\0'); zero != std::string::npos)
        text_.resize(zero);
    std::string body = std::move(text_);
    text_.clear();
    return body;
}

}  // namespace quorvel::http
