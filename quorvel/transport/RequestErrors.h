#pragma once

#include <cstddef>
#include <cstdint>

// The request's own error codes beyond those of the connection steps (-1 to -11), and the bounds behind them.
namespace quorvel {

// The response header did not end within kMaxReplyHeaderBytes.
constexpr std::int32_t kReplyHeaderTooLong = -12;
// The response body grew past the configured limit ("MaxReply").
constexpr std::int32_t kReplyTooLarge = -13;
// The whole request took longer than the configured limit ("RequestLimit").
constexpr std::int32_t kRequestTooLong = -14;
// The user cancelled the request.
constexpr std::int32_t kRequestCancelled = -15;
// -16 to -18 come only after the request's body was written whole.
// The response breaks HTTP/1.1's rules for its length or its chunks (or its header fields).
constexpr std::int32_t kReplyMalformed = -16;
// The server closed before the length its header announced, or before the last chunk.
constexpr std::int32_t kReplyIncomplete = -17;
// The response came compressed, although the request accepts no compression.
constexpr std::int32_t kReplyCompressed = -18;

// A real answer's header is a few hundred bytes.
constexpr std::size_t kMaxReplyHeaderBytes = 64 * 1024;

}  // namespace quorvel
