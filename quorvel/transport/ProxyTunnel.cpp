#include "transport/ProxyTunnel.h"

#include "transport/Base64.h"
#include "config/Config.h"
#include "transport/HttpText.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

namespace quorvel {

namespace {

// The most of a proxy's reply that is read and shown.
constexpr std::size_t kReplyLimit = 16384;
constexpr std::string_view kProxyHeaderEnd = "\r\n\r\n";

// A text holding the proxy credentials, wiped before its memory goes back.
class SecretText {
public:
    explicit SecretText(std::string text)
        : text_(std::move(text))
    {
    }
    ~SecretText() { OPENSSL_cleanse(text_.data(), text_.size()); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

std::string Credentials(const TPrgConfig& config)
{
    if (config.ProxyUser.empty() || config.ProxyPass.empty())
        return {};
    const SecretText pair(config.ProxyUser + ":" + config.ProxyPass);
    return Base64Encode(pair.str().data(), static_cast<std::int32_t>(pair.str().size()));
}

// The reply as the box shows it. Should a proxy echo the request, the credentials are masked.
QString ReplyForDisplay(std::string reply, const std::string& credentials)
{
    if (!credentials.empty()) {
        for (std::size_t at = reply.find(credentials); at != std::string::npos; at = reply.find(credentials, at))
            reply.replace(at, credentials.size(), "***");
    }
    QString shown = QString::fromLocal8Bit(reply.data(), static_cast<qsizetype>(reply.size()));
    OPENSSL_cleanse(reply.data(), reply.size());
    return shown;
}

// Receives into reply what the socket holds now, without waiting; false when the proxy closed or failed.
bool ReceiveWaiting(net::TcpSocket& socket, std::string& reply, std::size_t limit, bool& ended)
{
    std::array<char, 4096> buffer{};
    while (reply.size() < limit) {
        const long got = socket.Receive(buffer.data(), std::min(buffer.size(), limit - reply.size()));
        if (got == net::TcpSocket::kWouldBlock)
            return true;
        if (got <= 0) {
            ended = true;
            return got == 0;
        }
        reply.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return true;
}

// The Content-Length of a reply's header, when it has one that reads as a number.
std::optional<std::size_t> ProxyReplyLength(std::string_view header)
{
    for (std::size_t at = header.find("\r\n"); at != std::string_view::npos; at = header.find("\r\n", at + 2)) {
        const std::string_view line = header.substr(at + 2, header.find("\r\n", at + 2) - at - 2);
        constexpr std::string_view name = "content-length:";
        if (line.size() <= name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) == name[i];
        if (same)
            return static_cast<std::size_t>(std::max(0, http::LeadingNumber(line.substr(name.size()))));
    }
    return std::nullopt;
}

// Reads the proxy's reply up to the empty line that ends its header, however the segments fall; a refusal's
// body as far as its Content-Length says, or as far as it has come. The reply ends at a zero byte, at the
// proxy's close, or at kReplyLimit. 0, or -4 when the exchange failed before any reply or the proxy stayed
// silent past the idle limit.
std::int32_t ReceiveProxyReply(net::TcpSocket& socket, const IdleWait& idle, std::string& reply)
{
    bool ended = false;
    std::size_t headerEnd = std::string::npos;
    while (!ended && reply.size() < kReplyLimit && headerEnd == std::string::npos) {
        if (!idle.Until(socket, false))
            return -4;
        const std::size_t before = reply.size();
        if (!ReceiveWaiting(socket, reply, kReplyLimit, ended) && reply.empty())
            return -4;
        if (reply.find('\0', before) != std::string::npos)
            break;
        headerEnd = reply.find(kProxyHeaderEnd, before >= 3 ? before - 3 : 0);
    }
    if (headerEnd != std::string::npos && http::NumberAfterFirstBlank(reply) != 200) {
        // A refusal's page is shown with it: the rest the header announced, or what has come with it.
        const std::size_t bodyStart = headerEnd + kProxyHeaderEnd.size();
        const std::optional<std::size_t> length = ProxyReplyLength(std::string_view(reply).substr(0, bodyStart));
        const std::size_t want = length ? std::min(kReplyLimit, bodyStart + *length) : kReplyLimit;
        while (!ended && reply.size() < want && reply.find('\0') == std::string::npos) {
            if (length && !idle.Until(socket, false))
                break;
            const std::size_t before = reply.size();
            ReceiveWaiting(socket, reply, want, ended);
            if (!length || reply.size() == before)
                break;
        }
    }
    // The reply ends at its first zero byte.
    reply.resize(strnlen(reply.data(), reply.size()));
    return 0;
}

}  // namespace

std::int32_t OpenProxyTunnel(net::TcpSocket& socket, const std::string& host, const TPrgConfig& config,
                             const IdleWait& idle, RequestHooks& hooks)
{
    const SecretText credentials(Credentials(config));
    {
        const SecretText request(http::ConnectRequest(host, credentials.str()));
        const std::string& text = request.str();
        for (std::size_t sent = 0; sent < text.size();) {
            const long moved = socket.Send(text.data() + sent, text.size() - sent);
            if (moved == net::TcpSocket::kWouldBlock) {
                if (!idle.Until(socket, true))
                    return -4;
            } else if (moved < 0) {
                return -4;
            } else {
                sent += static_cast<std::size_t>(moved);
            }
        }
    }

    std::string reply;
    const std::int32_t code = ReceiveProxyReply(socket, idle, reply);
    if (code != 0)
        return code;

    // A tunnel is open only once the reply's header has ended: what follows it belongs to the server.
    const auto status = http::NumberAfterFirstBlank(reply);
    const bool whole = reply.find(kProxyHeaderEnd) != std::string::npos;
    if (status && *status == 200 && whole)
        return 0;
    hooks.ShowProxyError(ReplyForDisplay(reply, credentials.str()), ProxyErrorCaption());
    return status && *status != 200 ? -5 : -6;
}

}  // namespace quorvel
