#include "transport/ProxyTunnel.h"

#include "transport/Base64.h"
#include "app/config/Config.h"
#include "transport/HttpText.h"
#include "transport/RequestHooks.h"

#include <openssl/crypto.h>

#include <array>
#include <cstring>

namespace quorvel {

namespace {

constexpr std::size_t kReplyLimit = 4096;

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

}  // namespace

std::int32_t OpenProxyTunnel(net::TcpSocket& socket, const std::string& host, const TPrgConfig& config,
                             const IdleWait& idle)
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

    // One receive, once the proxy has said something (or closed).
    std::array<char, kReplyLimit + 1> buffer{};
    long got = net::TcpSocket::kWouldBlock;
    while (got == net::TcpSocket::kWouldBlock) {
        if (!idle.Until(socket, false))
            return -4;
        got = socket.Receive(buffer.data(), kReplyLimit);
    }
    if (got < 0)
        return -4;
    // The reply ends at its first zero byte; whatever else came in this receive is dropped.
    const std::string reply(buffer.data(), strnlen(buffer.data(), static_cast<std::size_t>(got)));

    const auto status = http::NumberAfterFirstBlank(reply);
    if (status && *status == 200)
        return 0;
    CurrentRequestHooks().ShowProxyError(ReplyForDisplay(reply, credentials.str()), ProxyErrorCaption());
    return status ? -5 : -6;
}

}  // namespace quorvel
