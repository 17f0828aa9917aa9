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

// A real answer's header is a few hundred bytes.
constexpr std::size_t kMaxReplyHeaderBytes = 64 * 1024;

}  // namespace quorvel
