#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::http {

// Reads a server's response as its pieces come, in one buffer and without sockets: the header, then the body
// as the header frames it. A body with a Content-Length ends after that many bytes and a chunked one after its
// last chunk, whether or not the server closes; a body with neither ends when the server closes. Chunks are
// decoded in place, so the buffer holds the body decoded so far and at most one piece more.
class ReplyReader {
public:
    enum class Progress {
        More,      // the response is not complete yet
        Complete,  // the body is whole: read no further
        Failed     // ErrorCode says why
    };

    // maxBody: the largest body taken (decoded); a longer one fails with kReplyTooLarge.
    explicit ReplyReader(std::size_t maxBody);

    // The next bytes from the server, as they came.
    Progress Take(std::string_view piece);
    // The server closed its side (with or without TLS close_notify).
    Progress Closed();

    // The status code of the final response, once its header has been read.
    std::int32_t Status() const { return status_; }
    // The request's error code once Failed (see RequestErrors.h; -11 for a reply that is no HTTP response).
    std::int32_t ErrorCode() const { return error_; }
    // Bytes held in the buffer now.
    std::size_t Held() const { return text_.size(); }
    // The body once Complete, up to its first zero byte, handed out without a copy.
    std::string TakeBody();

private:
    enum class Stage {
        Header,
        Length,      // a body of length_ bytes
        ChunkSize,   // the line that gives the next chunk's size
        ChunkData,   // remaining_ more bytes of the current chunk
        ChunkEnd,    // the line end after a chunk's data
        Trailer,     // the trailer fields after the last chunk, up to their empty line
        UntilClose,  // a body without framing
        Done,
        Failed
    };

    Progress Fail(std::int32_t code);
    Progress Now() const;
    // Reads the header once its empty line has come; the bytes after it go on as the body.
    Progress ReadHeader(std::size_t searchFrom);
    // Goes on with the body bytes in the buffer, as its stage says.
    Progress ReadBody();
    // Chooses how the body ends, from the fields of the header text.
    Progress StartBody(std::string_view header);
    // Works through the raw bytes after the decoded body: chunk lines, data and trailers.
    Progress DecodeChunks();
    // The end of a line starting at from (the position of its line feed), within the raw bytes.
    std::size_t LineEnd(std::size_t from) const;

    std::size_t maxBody_;
    std::string text_;
    Stage stage_ = Stage::Header;
    std::int32_t status_ = 0;
    std::int32_t error_ = 0;
    std::size_t headerBytes_ = 0;  // of the interim responses and the final one, all bounded together
    std::size_t length_ = 0;       // Length: the body's whole length
    std::size_t decoded_ = 0;      // chunked: bytes of body decoded at the front of text_
    std::size_t raw_ = 0;          // chunked: where the bytes not yet worked through begin
    std::size_t remaining_ = 0;    // ChunkData: bytes of the chunk still to come
    std::size_t lineScanned_ = 0;  // chunked: bytes of the pending line already searched for its end
    std::size_t trailerBytes_ = 0;
};

}  // namespace quorvel::http
