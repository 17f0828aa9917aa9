/*
 * Plays a scripted SQL Server on loopback sockets. One thread accepts connections and starts a
 * thread for each, which goes through pre-login and login and then reads requests, records them
 * and sends back the scripted pieces; an optional further thread answers browser questions over
 * UDP. The test's thread sets rules and reads the records under Lock_, and Changed_ wakes its
 * waits whenever a count or record they look at changes. The destructor stops the threads in a
 * fixed order, as they use the members until they are joined.
 */
#include "tests/sqlserver/support/TdsTestServer.h"

#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace kestrum::testing {

namespace {

// Replies are split by this size and LoginReply announces it to the client, so the two must stay
// the same.
constexpr int PacketSize = 4096;

struct Message {
    std::uint8_t Type = 0;
    QByteArray Payload;
};

// recv() may deliver less than asked for, hence the loop. It blocks without a time limit; the
// destructor ends such a wait by shutting the socket down.
bool ReadAll(int Socket, char* Target, size_t Size)
{
    while (Size > 0) {
        const ssize_t got = ::recv(Socket, Target, Size, 0);
        if (got <= 0)
            return false;
        Target += got;
        Size -= static_cast<size_t>(got);
    }
    return true;
}

bool SendAll(int Socket, const QByteArray& Bytes)
{
    const char* data = Bytes.constData();
    size_t left = static_cast<size_t>(Bytes.size());
    while (left > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and end the whole test process.
        const ssize_t sent = ::send(Socket, data, left, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        left -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads the packets of one message; false when the client has gone.
bool ReadMessage(int Socket, Message& Out)
{
    // Serve passes the same Message for each request, so the previous payload has to go first.
    Out.Payload.clear();
    for (;;) {
        unsigned char header[8];
        if (!ReadAll(Socket, reinterpret_cast<char*>(header), sizeof header))
            return false;
        // The length is big-endian and includes the header: bytes 0x10 0x00 mean 4096, of which
        // 4088 are payload. A value under 8 would wrap around in the unsigned length - 8 below.
        const unsigned length = (static_cast<unsigned>(header[2]) << 8) | header[3];
        if (length < 8)
            return false;
        Out.Type = header[0];
        const qsizetype at = Out.Payload.size();
        Out.Payload.resize(at + length - 8);
        if (!ReadAll(Socket, Out.Payload.data() + at, length - 8))
            return false;
        // The low status bit marks the message's last packet; until it is seen, payloads are
        // appended to one another.
        if ((header[1] & 0x01) != 0)
            return true;
    }
}

// The one transaction descriptor in use: given out as the new value at a begin and named as the
// old value at a commit or rollback, so the two match.
QByteArray Descriptor()
{
    return QByteArray("\x01\x00\x00\x00\x00\x00\x00\x00", 8);
}

QByteArray LoginReply(const TdsLoginRecord& Login, const QString& Refusal)
{
    // A refusal is an error followed by a DONE with the error flag; Serve then ends the
    // connection.
    if (!Refusal.isEmpty())
        return TdsMessageToken(true, {18456, 1, 14, Refusal}) + TdsDoneToken(TdsDoneError);
    const QString database = Login.Database.isEmpty() ? QStringLiteral("master") : Login.Database;
    return TdsEnvChangeText(1, database, QStringLiteral("master"))
           + TdsMessageToken(false, {5701, 2, 0, QStringLiteral("Changed database context to '") + database + QStringLiteral("'.")})
           + TdsEnvChangeBytes(7, QByteArray("\x19\x04\xD0\x00\x00", 5), QByteArray())
           + TdsEnvChangeText(2, QStringLiteral("us_english"), QString()) + TdsLoginAck()
           + TdsEnvChangeText(4, QString::number(PacketSize), QString::number(PacketSize)) + TdsDoneToken(0);
}

// "use [name]" or "use name": the name, or empty for another statement.
QString UsedDatabase(const QString& Statement)
{
    const QString text = Statement.trimmed();
    if (!text.startsWith(QLatin1String("use "), Qt::CaseInsensitive))
        return QString();
    QString name = text.mid(4).trimmed();
    // Undoes bracket quoting: "use [a]]b]" gives "a]]b" without the outer brackets and then "a]b".
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2).replace(QLatin1String("]]"), QLatin1String("]"));
    return name;
}

// The browser's answer about an instance (SVR_RESP), as SQL Server's browser words it.
QByteArray BrowserAnswer(const QString& Instance, quint16 Port)
{
    const QByteArray text = "ServerName;KESTRUMTEST;InstanceName;" + Instance.toLatin1()
                            + ";IsClustered;No;Version;16.0.1000.6;tcp;" + QByteArray::number(Port)
                            + ";np;\\\\KESTRUMTEST\\pipe\\MSSQL$" + Instance.toLatin1() + "\\sql\\query;;";
    // The length goes low byte first, unlike in a TDS packet header: 300 bytes of text are written
    // as 0x2C 0x01.
    return QByteArray(1, '\x05') + char(text.size() & 0xFF) + char(text.size() >> 8) + text;
}

int LoopbackUdpSocket(quint16& Port)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        throw std::runtime_error("socket");
    // The port stays zero, so the kernel picks a free one and getsockname() tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(socket);
        throw std::runtime_error("cannot bind a loopback UDP port");
    }
    Port = ntohs(address.sin_port);
    return socket;
}

}  // namespace

// Binding finds a port that is free, and closing the socket again leaves it without a listener.
quint16 UnusedUdpPort()
{
    quint16 port = 0;
    ::close(LoopbackUdpSocket(port));
    return port;
}

TdsTestServer::TdsTestServer()
{
    Listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Listener_ < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    // The destructor does not run for a constructor that throws, so the socket is closed here
    // before the exception.
    if (::bind(Listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(Listener_, 16) != 0
        || ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(Listener_);
        throw std::runtime_error("cannot listen on a loopback port");
    }
    Port_ = ntohs(address.sin_port);
    // Started last, because the thread uses Listener_ at once.
    Acceptor_ = std::thread([this] { AcceptLoop(); });
}

TdsTestServer::~TdsTestServer()
{
    // Set before the shutdown, so that the accept call it wakes finds the flag and leaves its
    // loop. The acceptor is joined before the connections are touched: after that nothing adds to
    // Sockets_ or Threads_.
    Stopping_ = true;
    ::shutdown(Listener_, SHUT_RDWR);
    Acceptor_.join();
    ::close(Listener_);
    {
        // Serve removes and closes its socket under this lock, so a descriptor still listed is
        // open and has not been reused. The lock must be free again before the joins, since each
        // ending thread takes it.
        const std::lock_guard<std::mutex> guard(Lock_);
        for (const int socket : Sockets_)
            ::shutdown(socket, SHUT_RDWR);
    }
    for (std::thread& thread : Threads_)
        thread.join();
    if (BrowserThread_.joinable())
        BrowserThread_.join();
    if (Browser_ >= 0)
        ::close(Browser_);
}

quint16 TdsTestServer::StartBrowser(const QString& Instance, bool Answers)
{
    quint16 port = 0;
    Browser_ = LoopbackUdpSocket(port);
    BrowserInstance_ = Instance;
    BrowserAnswers_ = Answers;
    // The thread reads the instance and the answer flag without a lock, so both are set before it
    // starts. A second call would assign to a running std::thread, which terminates the process.
    BrowserThread_ = std::thread([this] { BrowserLoop(); });
    return port;
}

void TdsTestServer::BrowserLoop()
{
    while (!Stopping_) {
        pollfd watch{Browser_, POLLIN, 0};
        // The short timeout lets the loop notice Stopping_ without anything having to wake the
        // socket.
        if (::poll(&watch, 1, 20) <= 0)
            continue;
        char question[256];
        sockaddr_storage from{};
        socklen_t size = sizeof from;
        const ssize_t got = ::recvfrom(Browser_, question, sizeof question, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got <= 0)
            continue;
        {
            // Counted before the question is looked at, so questions for another instance, or to a
            // browser that never answers, count too.
            const std::lock_guard<std::mutex> guard(Lock_);
            ++BrowserQuestions_;
        }
        Changed_.notify_all();
        // 0x04, the instance's name, a zero byte: one instance's address.
        const QByteArray asked(question, got);
        // For the instance DEV the question is five bytes, 0x04 'D' 'E' 'V' 0x00, and mid(1, 3)
        // takes out the name.
        if (!BrowserAnswers_ || asked.size() < 2 || asked[0] != '\x04' || !asked.endsWith('\0')
            || QString::fromLatin1(asked.mid(1, asked.size() - 2)).compare(BrowserInstance_, Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray answer = BrowserAnswer(BrowserInstance_, Port_);
        ::sendto(Browser_, answer.constData(), static_cast<size_t>(answer.size()), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
}

bool TdsTestServer::WaitForBrowserQuestions(int Count, int Seconds) const
{
    std::unique_lock<std::mutex> lock(Lock_);
    // The condition is tested before waiting, so questions that came earlier count; at the timeout
    // its last value is returned.
    return Changed_.wait_for(lock, std::chrono::seconds(Seconds), [&] { return BrowserQuestions_ >= Count; });
}

int TdsTestServer::BrowserQuestions() const
{
    const std::lock_guard<std::mutex> guard(Lock_);
    return BrowserQuestions_;
}

QString TdsTestServer::DataSource() const
{
    return QStringLiteral("127.0.0.1,") + QString::number(Port_);
}

void TdsTestServer::Answer(const QString& Text, const TdsReply& Reply, int Times)
{
    const std::lock_guard<std::mutex> guard(Lock_);
    // ReplyFor takes the first match, so inserting at the front lets a test override an earlier,
    // broader rule.
    Rules_.insert(Rules_.begin(), Rule{Text, Reply, Times});
}

void TdsTestServer::RefuseLogins(const QString& Message)
{
    const std::lock_guard<std::mutex> guard(Lock_);
    // Applies to logins read from now on; an empty message accepts them again.
    LoginRefusal_ = Message;
}

void TdsTestServer::HoldLogins()
{
    const std::lock_guard<std::mutex> guard(Lock_);
    HoldLogins_ = true;
}

void TdsTestServer::ReleaseLogins()
{
    {
        const std::lock_guard<std::mutex> guard(Lock_);
        // Held connections look at this flag about every 20 ms, so they go on shortly after, not
        // at once.
        HoldLogins_ = false;
    }
    Changed_.notify_all();
}

bool TdsTestServer::WaitForHeldLogins(int Count, int Seconds) const
{
    std::unique_lock<std::mutex> lock(Lock_);
    return Changed_.wait_for(lock, std::chrono::seconds(Seconds), [&] { return Held_ >= Count; });
}

int TdsTestServer::HeldLogins() const
{
    const std::lock_guard<std::mutex> guard(Lock_);
    return Held_;
}

// Has to watch the flag and the socket together, which a condition variable cannot do, hence the
// short polls. Held_ goes up once and comes down once, whichever way the loop ends.
bool TdsTestServer::WaitWhileHeld(int Socket)
{
    {
        const std::lock_guard<std::mutex> guard(Lock_);
        if (!HoldLogins_)
            return true;
        ++Held_;
    }
    Changed_.notify_all();
    bool released = false;
    while (!Stopping_) {
        {
            const std::lock_guard<std::mutex> guard(Lock_);
            if (!HoldLogins_) {
                released = true;
                break;
            }
        }
        // The client sends nothing before it is answered: anything readable is its leaving.
        pollfd watch{Socket, POLLIN, 0};
        // Zero is the timeout, which leads to another look at the flag; any other result leaves
        // with released still false.
        if (::poll(&watch, 1, 20) != 0)
            break;
    }
    {
        const std::lock_guard<std::mutex> guard(Lock_);
        --Held_;
    }
    Changed_.notify_all();
    return released;
}

std::vector<TdsRequest> TdsTestServer::Requests() const
{
    const std::lock_guard<std::mutex> guard(Lock_);
    // Returns a copy, so the caller can go through it while connections keep recording.
    return Requests_;
}

std::vector<TdsLoginRecord> TdsTestServer::Logins() const
{
    const std::lock_guard<std::mutex> guard(Lock_);
    return Logins_;
}

QStringList TdsTestServer::Statements() const
{
    QStringList statements;
    for (const TdsRequest& request : Requests()) {
        if (request.Type != TdsRequest::Kind::Attention)
            statements << request.Statement();
    }
    return statements;
}

bool TdsTestServer::WaitForRequest(const QString& Text, int Seconds) const
{
    std::unique_lock<std::mutex> lock(Lock_);
    // Searches everything recorded since the server started, so a request that arrived before the
    // call satisfies it.
    return Changed_.wait_for(lock, std::chrono::seconds(Seconds), [&] {
        return std::any_of(Requests_.begin(), Requests_.end(), [&](const TdsRequest& Request) {
            return Request.Statement().contains(Text, Qt::CaseInsensitive);
        });
    });
}

bool TdsTestServer::WaitForDisconnect(int Seconds) const
{
    std::unique_lock<std::mutex> lock(Lock_);
    // Also true at once when no connection has been accepted yet.
    return Changed_.wait_for(lock, std::chrono::seconds(Seconds), [&] { return Open_ == 0; });
}

int TdsTestServer::OpenConnections() const
{
    const std::lock_guard<std::mutex> guard(Lock_);
    return Open_;
}

void TdsTestServer::AcceptLoop()
{
    while (!Stopping_) {
        const int socket = ::accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            if (Stopping_)
                return;
            continue;
        }
        // Held until the thread is started: if Serve ends at once, its cleanup waits for this lock
        // and so finds the socket listed and counted.
        const std::lock_guard<std::mutex> guard(Lock_);
        Sockets_.push_back(socket);
        ++Open_;
        Threads_.emplace_back([this, socket] { Serve(socket); });
    }
}

// Serve calls this before it answers, so once a client has its reply, the request is already in
// Requests().
void TdsTestServer::Record(const TdsRequest& Request)
{
    {
        const std::lock_guard<std::mutex> guard(Lock_);
        Requests_.push_back(Request);
    }
    Changed_.notify_all();
}

TdsReply TdsTestServer::ReplyFor(const TdsRequest& Request)
{
    const QString statement = Request.Statement();
    const std::lock_guard<std::mutex> guard(Lock_);
    for (auto rule = Rules_.begin(); rule != Rules_.end(); ++rule) {
        // A rule with Times 2 counts down to 1 and then 0, after which it is passed over and older
        // rules get their turn; a negative count is left as it is.
        if (rule->Times == 0 || !statement.contains(rule->Text, Qt::CaseInsensitive))
            continue;
        TdsReply reply = rule->Reply;
        if (rule->Times > 0)
            --rule->Times;
        return reply;
    }
    // Reached only when no rule matched, so a script can replace the built-in answer to "use" as
    // well.
    TdsReply reply;
    const QString database = UsedDatabase(statement);
    if (!database.isEmpty())
        reply.Database(database).Info(QStringLiteral("Changed database context to '") + database
                                          + QStringLiteral("'."),
                                      5701);
    return reply.Done();
}

void TdsTestServer::Serve(int Socket)
{
    // Removing and closing the socket in one locked step keeps the destructor from shutting down a
    // descriptor number that has since been given to something else.
    auto finish = [this, Socket] {
        {
            const std::lock_guard<std::mutex> guard(Lock_);
            Sockets_.erase(std::remove(Sockets_.begin(), Sockets_.end(), Socket), Sockets_.end());
            ::close(Socket);
            --Open_;
        }
        Changed_.notify_all();
    };
    try {
        Message message;
        // The order matters: the pre-login is read first and its answer held back, so a held
        // client is one that has connected and is waiting.
        if (!ReadMessage(Socket, message) || message.Type != TdsPreLogin || !WaitWhileHeld(Socket)
            || !SendAll(Socket, TdsPackets(TdsReplyPacket, TdsPreLoginReply(), PacketSize))) {
            finish();
            return;
        }
        if (!ReadMessage(Socket, message) || message.Type != TdsLogin7) {
            finish();
            return;
        }
        const TdsLoginRecord login = ParseLogin7(message.Payload);
        QString refusal;
        {
            const std::lock_guard<std::mutex> guard(Lock_);
            Logins_.push_back(login);
            refusal = LoginRefusal_;
        }
        // The refusal is sent before the connection ends, so the client gets the error and not
        // just a closed socket.
        if (!SendAll(Socket, TdsPackets(TdsReplyPacket, LoginReply(login, refusal), PacketSize)) || !refusal.isEmpty()) {
            finish();
            return;
        }

        while (ReadMessage(Socket, message)) {
            // An attention that arrives between requests is acknowledged too, since the client
            // waits for that DONE.
            if (message.Type == TdsAttention) {
                Record(TdsRequest{TdsRequest::Kind::Attention, {}, {}, false});
                if (!SendAll(Socket, TdsPackets(TdsReplyPacket, TdsDoneToken(TdsDoneAttention), PacketSize)))
                    break;
                continue;
            }
            const TdsRequest request = ParseRequest(message.Type, message.Payload);
            Record(request);

            std::vector<TdsReply::Piece> pieces;
            int attentionDelay = 0;
            if (request.Type == TdsRequest::Kind::Transaction) {
                // Only the environment changes the driver waits for: the server keeps no transaction.
                QByteArray tokens;
                if (request.Text == QLatin1String("BEGIN"))
                    tokens += TdsEnvChangeBytes(8, Descriptor(), QByteArray());
                else
                    tokens += TdsEnvChangeBytes(request.Text == QLatin1String("COMMIT") ? 9 : 10, QByteArray(),
                                                Descriptor());
                // A commit or rollback that starts the next transaction in the same request
                // reports both changes, the end first.
                if (request.BeginsAgain)
                    tokens += TdsEnvChangeBytes(8, Descriptor(), QByteArray());
                pieces.push_back({0, tokens + TdsDoneToken(0)});
            } else {
                const TdsReply reply = ReplyFor(request);
                pieces = reply.Pieces();
                attentionDelay = reply.AttentionDelay();
            }

            bool attention = false;
            bool gone = false;
            for (size_t i = 0; i < pieces.size() && !attention && !gone; ++i) {
                if (pieces[i].PauseBefore > 0) {
                    pollfd watch{Socket, POLLIN, 0};
                    // Polling instead of sleeping lets an attention cut the pause short; the
                    // pieces not yet sent are then dropped.
                    if (::poll(&watch, 1, pieces[i].PauseBefore) > 0) {
                        Message interrupt;
                        if (!ReadMessage(Socket, interrupt)) {
                            gone = true;
                            break;
                        }
                        if (interrupt.Type == TdsAttention) {
                            Record(TdsRequest{TdsRequest::Kind::Attention, {}, {}, false});
                            attention = true;
                            break;
                        }
                    }
                }
                // Only the final piece closes the message. One that hangs up does not, so the
                // client is left with an unfinished answer when the connection ends.
                const bool last = i + 1 == pieces.size() && !pieces[i].HangUp;
                // An empty final piece is still sent, because its packet carries the end mark.
                if (!pieces[i].Tokens.isEmpty() || last)
                    gone = !SendAll(Socket, TdsPackets(TdsReplyPacket, pieces[i].Tokens, PacketSize, last));
                if (pieces[i].HangUp)
                    gone = true;
            }
            if (gone)
                break;
            if (attention && attentionDelay > 0) {
                // Only the socket's end cuts this wait short.
                pollfd hangup{Socket, 0, 0};
                ::poll(&hangup, 1, attentionDelay);
            }
            if (attention && !SendAll(Socket, TdsPackets(TdsReplyPacket, TdsDoneToken(TdsDoneAttention), PacketSize)))
                break;
        }
    } catch (const std::exception&) {
        // A request the server cannot read: the connection ends, as a real server's would.
    }
    // Reached when the loop ends and after an exception; the early returns above have called it
    // themselves, so it runs once per connection.
    finish();
}

}  // namespace kestrum::testing
