#pragma once

#include "tests/transport/support/Loopback.h"
#include "transport/RequestHooks.h"
#include "tests/transport/support/TestPki.h"

#include "config/Config.h"

#include <QString>

#include <algorithm>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::testing {

struct ShownBox {
    QString text;
    QString caption;
};

// Records what a request tells its runner instead of showing anything.
class RecordingHooks final : public RequestHooks {
public:
    void PieceMoved() override
    {
        ++pendingCalls;
        if (onPending)
            onPending();
    }
    void Waiting() override
    {
        ++waitingCalls;
        if (onWaiting)
            onWaiting();
    }
    void ReplyBuffered(std::size_t bytes) override { largestReply = std::max(largestReply, bytes); }
    void ShowProxyError(const QString& replyText, const QString& caption) override
    {
        boxes.push_back({replyText, caption});
    }

    int pendingCalls = 0;
    int waitingCalls = 0;
    std::vector<ShownBox> boxes;
    std::function<void()> onPending;  // what happens after a piece moved
    std::function<void()> onWaiting;  // the same while the request waits for its peer
    std::size_t largestReply = 0;     // the most bytes of an answer held at once
};

// The authority of the tests' certificates, made once per process and trusted through SSL_CERT_FILE
// (SSL_CERT_DIR points at an empty folder, so nothing else is trusted on Linux; on Windows the request also
// trusts the system's ROOT store, which holds no authority of the tests).
const TestPki& TestAuthority();
const std::string& TestAuthorityFile();

// Each test starts with no proxy, recording hooks of its own and the test authority trusted. Its requests take
// their settings from PRG_Config, which the test sets.
class TransportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // POSTs body to url as text/xml.
    std::int32_t Post(const std::string& url, const std::string& body, QString& response,
                      const QString& soapAction = {});
    void UseProxy(const std::string& server, std::uint16_t port, const std::string& user, const std::string& pass);

    RecordingHooks hooks;

private:
    TPrgConfig savedConfig_;
};

// Adds a listening socket on port 443 of a loopback address of the test's own. Skipped when binding port 443
// is not permitted (not root).
class OwnServerTest : public TransportTest {
protected:
    void SetUp() override;

    std::string Url(const std::string& path) const { return listener.Address() + path; }
    // A certificate of the test authority for this address.
    Identity ValidIdentity() const;

    Listener listener;
};

}  // namespace quorvel::testing
