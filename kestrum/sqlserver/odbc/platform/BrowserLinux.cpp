// The SQL Server Browser asked for an instance's port over UDP, in a wait that a stop ends at once:
// the sockets and a wake-up descriptor are watched together by poll().
#include "sqlserver/odbc/platform/OdbcPlatform.h"

#include "sqlserver/db/DatabaseError.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace kestrum::odbc {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DefaultLookupSeconds = 15;
constexpr auto ResendEvery = std::chrono::seconds(1);
// A host with more addresses than this is asked at its first ones.
constexpr std::size_t MaxAddresses = 8;

// Owns one file descriptor and closes it at the end of its life; a negative one, from a failed
// call, is left alone.
class Descriptor {
public:
    explicit Descriptor(int Fd)
        : Fd_(Fd)
    {
    }
    ~Descriptor()
    {
        if (Fd_ >= 0)
            ::close(Fd_);
    }
    // The source is left with -1, so a descriptor moved into the address list, or moved again when
    // the list grows, is closed only once.
    Descriptor(Descriptor&& Other) noexcept
        : Fd_(std::exchange(Other.Fd_, -1))
    {
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;

    int Get() const { return Fd_; }

private:
    int Fd_;
};

// One address of the host: its socket, not connected, so that an answer from another address of a
// cluster still counts; IP_RECVERR brings the port-unreachable answer to it all the same.
struct BrowserAddress {
    Descriptor Socket;
    sockaddr_storage Address{};
    socklen_t Size = 0;
    bool Refused = false;
};

struct AddressListDeleter {
    void operator()(addrinfo* List) const { ::freeaddrinfo(List); }
};

DatabaseError LookupError(const QString& Line)
{
    return DatabaseError(QStringLiteral("Не удалось подключиться к серверу баз данных.\r\n") + Line);
}

QString InstanceOnHost(const NamedInstance& Named)
{
    return QStringLiteral("Экземпляр \"") + Named.Instance + QStringLiteral("\" на сервере \"") + Named.Host + QLatin1Char('"');
}

QString PortHint(const NamedInstance& Named)
{
    return QStringLiteral(" Укажите сервер с портом экземпляра: \"") + Named.Host + QStringLiteral(",порт\".");
}

// Opens a socket for each usable IPv4 or IPv6 address of the host, up to MaxAddresses. Resolved
// tells a failed name lookup from a host whose addresses gave no socket. Addresses that are
// skipped do not count towards the limit.
std::vector<BrowserAddress> AddressesOf(const NamedInstance& Named, quint16 BrowserPort, bool& Resolved)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray host = Named.Host.toUtf8();
    const QByteArray service = QByteArray::number(BrowserPort);
    Resolved = ::getaddrinfo(host.constData(), service.constData(), &hints, &found) == 0;
    // found stays null when the lookup fails, and unique_ptr does not call its deleter for null.
    const std::unique_ptr<addrinfo, AddressListDeleter> list(found);
    std::vector<BrowserAddress> addresses;
    for (const addrinfo* address = found; Resolved && address != nullptr && addresses.size() < MaxAddresses;
         address = address->ai_next) {
        const bool v6 = address->ai_family == AF_INET6;
        if ((!v6 && address->ai_family != AF_INET) || address->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        // Non-blocking, because ReadAnswers() reads until nothing is left and must then return to
        // the wait instead of hanging in recv().
        Descriptor socket(::socket(address->ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (socket.Get() < 0)
            continue;
        const int on = 1;
        ::setsockopt(socket.Get(), v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_RECVERR : IP_RECVERR, &on, sizeof on);
        BrowserAddress entry{std::move(socket)};
        std::memcpy(&entry.Address, address->ai_addr, address->ai_addrlen);
        entry.Size = address->ai_addrlen;
        addresses.push_back(std::move(entry));
    }
    return addresses;
}

// Tells a lasting error from a passing one. An empty queue, an interrupted call or a shortage of
// buffers says nothing about the address, so it goes on being asked; any other error takes it out
// of the search.
bool Unanswerable(int Error)
{
    return Error != EAGAIN && Error != EWOULDBLOCK && Error != EINTR && Error != ENOBUFS && Error != ENOMEM;
}

// Reads what waits on the socket: the port when an answer about the instance came. A refusal or an
// unreachable address marks it refused.
std::optional<quint16> ReadAnswers(BrowserAddress& Browser, const NamedInstance& Named)
{
    char buffer[MaxBrowserReply + 1];
    // Reads on past answers that do not fit, since several may be queued. The loop ends with a
    // port, with an exception, or when recv() fails: an empty queue leaves the address in use, a
    // lasting error marks it refused.
    for (;;) {
        const ssize_t size = ::recv(Browser.Socket.Get(), buffer, sizeof buffer, MSG_TRUNC);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            if (Unanswerable(errno))
                Browser.Refused = true;
            return std::nullopt;
        }
        // Longer than any answer about one instance (MSG_TRUNC tells the whole size): not read.
        if (static_cast<std::size_t>(size) > static_cast<std::size_t>(MaxBrowserReply))
            continue;
        const std::optional<quint16> port = InstancePortFromReply(QByteArrayView(buffer, size), Named.Instance);
        if (!port)
            continue;
        // Port 0 is a definite answer, the instance has no TCP port, so the search ends at once
        // rather than waiting for the time-out.
        if (*port == 0)
            throw LookupError(InstanceOnHost(Named) + QStringLiteral(" не принимает подключения по TCP."));
        return port;
    }
}

}  // namespace

// Asks all addresses of the host at once and returns the first port that comes back. Each round
// checks for a stop, sends the question when it is due, gives up if every address refused or the
// time is over, and then sleeps in poll() until an answer, a stop or the next due time.
std::optional<quint16> AskBrowserForPort(const NamedInstance& Named, quint16 BrowserPort, int TimeoutSeconds,
                                         const std::stop_token& Stop)
{
    bool resolved = false;
    std::vector<BrowserAddress> addresses = AddressesOf(Named, BrowserPort, resolved);
    // An empty result means only that there was nobody to ask. A Browser that refuses or stays
    // silent raises an error instead.
    if (!resolved || addresses.empty())
        return std::nullopt;
    const Descriptor wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (wake.Get() < 0)
        throw LookupError(QStringLiteral("Служба SQL Server Browser не опрошена: ") + QString::fromLocal8Bit(std::strerror(errno)));
    // Must be declared after wake: it is then destroyed first, and its destructor waits for a
    // callback running on another thread, so the write never meets a closed descriptor. If the
    // stop was requested earlier, the callback runs right here.
    const std::stop_callback onStop(Stop, [&wake] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake.Get(), &one, sizeof one);
    });

    const QByteArray query = InstanceQuery(Named.Instance);
    const int seconds = TimeoutSeconds > 0 ? TimeoutSeconds : DefaultLookupSeconds;
    // The time is counted from here, after the host name has been resolved.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    // Due immediately, so the first round sends without waiting. With a time-out of 3 seconds the
    // question goes out at about 0, 1 and 2 seconds.
    Clock::time_point nextQuery = Clock::now();
    std::vector<pollfd> watched;
    for (;;) {
        if (Stop.stop_requested())
            throw LookupError(QStringLiteral("Подключение прервано."));
        const Clock::time_point now = Clock::now();
        if (now >= nextQuery) {
            // Sent again every second: a question or its answer may be lost on the way.
            for (BrowserAddress& browser : addresses) {
                if (!browser.Refused
                    && ::sendto(browser.Socket.Get(), query.constData(), static_cast<std::size_t>(query.size()), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&browser.Address), browser.Size)
                           < 0
                    && Unanswerable(errno))
                    browser.Refused = true;
            }
            nextQuery = now + ResendEvery;
        }
        // No need to wait for the deadline once nobody is left to answer. The list is not empty
        // here, so all_of cannot be true for lack of elements.
        if (std::all_of(addresses.begin(), addresses.end(), [](const BrowserAddress& Browser) { return Browser.Refused; }))
            throw LookupError(InstanceOnHost(Named) + QStringLiteral(" не найден: служба SQL Server Browser не отвечает (порт UDP ")
                              + QString::number(BrowserPort) + QStringLiteral(" закрыт или недоступен).") + PortHint(Named));
        if (now >= deadline)
            throw LookupError(InstanceOnHost(Named) + QStringLiteral(" не найден: служба SQL Server Browser не ответила за ")
                              + QString::number(seconds) + QStringLiteral(" с (порт UDP ") + QString::number(BrowserPort)
                              + QStringLiteral(").") + PortHint(Named));

        // Entry 0 is the wake-up descriptor and entry i + 1 belongs to addresses[i]. Refused
        // addresses keep their entry, or the indexes used after poll() would shift.
        watched.assign(1, pollfd{wake.Get(), POLLIN, 0});
        for (const BrowserAddress& browser : addresses)
            // A refused socket keeps its error queued: not watched any more (poll skips -1).
            watched.push_back(pollfd{browser.Refused ? -1 : browser.Socket.Get(), POLLIN, 0});
        // Sleeps until the next question or the deadline, whichever is nearer: 1000 ms right after
        // sending, 300 ms if the deadline is that close. Rounding up matters: 0.4 ms cut down to 0
        // would make poll() return at once and the loop spin until the time came.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min(nextQuery, deadline) - now);
        if (::poll(watched.data(), watched.size(), static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 1))) < 0) {
            if (errno == EINTR)
                continue;
            throw LookupError(QStringLiteral("Служба SQL Server Browser не опрошена: ") + QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (watched[0].revents != 0)
            continue;  // the stop, seen at the top
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            // Any event counts, not only POLLIN: an error on the socket is reported as POLLERR,
            // and it is recv() in ReadAnswers() that fetches it and marks the address refused.
            if (watched[i + 1].revents == 0)
                continue;
            if (const std::optional<quint16> port = ReadAnswers(addresses[i], Named))
                return port;
        }
    }
}

}  // namespace kestrum::odbc
