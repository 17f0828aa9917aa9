/*
 * Runs a TLS server that answers customs requests and can misbehave on demand, so that a client's
 * error handling can be tried. UseCertificate and Listen come before Start, which launches the
 * accept thread; that thread gives each connection a thread of its own running Serve. Serve reads
 * one request, picks an answer (a fixed one, a fault page or the one from NormalAnswer), records
 * the request and sends the answer in the way the fault asks for. Settings, records and the stop
 * flag are shared under mutex_, which is released before network traffic. Stop wakes the waiting
 * threads and joins them.
 */
#include "CustomsServer.h"

#include <libxml/parser.h>
#include <openssl/err.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <ctime>
#include <stdexcept>

namespace customs_test {

namespace {

struct Today {
    int day, month, year;
    std::string stamp;  // "YYYY-MM-DDTHH:MM:SS"
};

Today Now()
{
    // localtime_r fills a struct of the caller's own; plain localtime shares one buffer, which
    // parallel connection threads would overwrite.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // tm counts months from 0 and years from 1900, hence the two corrections.
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, stamp};
}

// What libxml2 says about a document that is not well-formed; empty for a good one.
std::string WellFormednessError(const std::string& body)
{
    // The parser may not fetch anything from the network and prints nothing itself; the message is
    // picked up from xmlGetLastError below.
    xmlDoc* doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc != nullptr) {
        xmlFreeDoc(doc);
        return {};
    }
    const xmlError* error = xmlGetLastError();
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    // libxml2 ends its messages with a newline, which would otherwise land in the middle of the
    // reply.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Sends everything or returns false at the first failed write. Empty data counts as written
// without a call to SSL_write. Callers clear the OpenSSL error queue afterwards.
bool WriteAll(SSL* connection, const std::string& data)
{
    std::size_t at = 0;
    while (at < data.size()) {
        const int wrote = SSL_write(connection, data.data() + at, static_cast<int>(data.size() - at));
        if (wrote <= 0)
            return false;
        at += static_cast<std::size_t>(wrote);
    }
    return true;
}

// The number as a hostile server issues it (and registers it, so that its status can be asked for).
std::string IssuedNumber(const std::string& number, Fault fault)
{
    if (fault == Fault::TagNumber)
        return WithTagCharacters(number);
    if (fault == Fault::HomoglyphNumber)
        return WithHomoglyphs(number);
    return number;
}

}  // namespace

std::optional<Fault> FaultFromName(const std::string& name)
{
    static const std::map<std::string, Fault> names = {
        {"none", Fault::None},
        {"soap-fault", Fault::SoapFault500},
        {"not-xml", Fault::NotXml},
        {"general-error", Fault::GeneralError},
        {"slow", Fault::Slow},
        {"cut", Fault::CutMidResponse},
        {"chunked", Fault::Chunked},
        {"cut-chunked", Fault::CutChunked},
        {"keep-alive", Fault::KeepAlive},
        {"gzip", Fault::Gzip},
        {"tag-number", Fault::TagNumber},
        {"homoglyph-number", Fault::HomoglyphNumber},
    };
    const auto found = names.find(name);
    // An unknown name gives nullopt, which a caller can tell from "none", a valid name for
    // Fault::None.
    return found == names.end() ? std::nullopt : std::optional<Fault>(found->second);
}

// These findings, one error and one warning, are sent only when the GeneralError fault is set for
// the check.
CustomsServer::CustomsServer()
    : checkErrors_{{"Ошибка", "Не заполнен код таможенного органа"},
                   {"Предупреждение", "Вес нетто товара 2 больше веса брутто"}}
{
}

void CustomsServer::UseCertificate(const std::string& certFile, const std::string& keyFile)
{
    // The new context is completed before the lock is taken, so a bad file or a key that does not
    // fit throws and leaves the previous certificate in use. Connections already running keep the
    // context they started with.
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context || SSL_CTX_use_certificate_chain_file(context.get(), certFile.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(context.get()) != 1) {
        ERR_clear_error();
        throw std::runtime_error("cannot use the certificate " + certFile + " with the key " + keyFile);
    }
    const std::lock_guard lock(mutex_);
    context_ = std::move(context);
}

CustomsServer::~CustomsServer()
{
    // Destroying a std::thread that is still joinable ends the process, so the threads must be
    // joined before the members go.
    Stop();
}

int CustomsServer::Listen(const std::string& address, std::uint16_t port)
{
    return socket_.Listen(address, port);
}

void CustomsServer::Start()
{
    // Must not be called while an earlier accept thread is still joinable: assigning over it would
    // call std::terminate.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The flag is set under the mutex so that a thread about to wait in WaitOrStop cannot miss the
// notification. The accept thread is joined first, because it is the one that adds connections.
// The joins run without the mutex, since connection threads lock it on their way to the end and
// would otherwise deadlock with this method.
void CustomsServer::Stop()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (acceptor_.joinable())
        acceptor_.join();
    for (auto& c : connections_)
        c.thread.join();
    connections_.clear();
}

// Applies to requests that look up their fault from now on and lasts until it is replaced or
// cleared. Setting Fault::None has the same effect as having no entry.
void CustomsServer::SetFault(Operation operation, Fault fault)
{
    const std::lock_guard lock(mutex_);
    faults_[operation] = fault;
}

// A fixed answer replaces the content only: faults of delivery such as Slow, Chunked or
// CutMidResponse still apply to it. NormalAnswer is not called then, so no number is issued or
// registered.
void CustomsServer::SetAnswer(Operation operation, Answer answer)
{
    const std::lock_guard lock(mutex_);
    answers_[operation] = std::move(answer);
}

void CustomsServer::SetSlowDelay(std::chrono::milliseconds delay)
{
    const std::lock_guard lock(mutex_);
    slowDelay_ = delay;
}

void CustomsServer::SetBodyLimit(std::size_t bytes)
{
    const std::lock_guard lock(mutex_);
    bodyLimit_ = bytes;
}

// Also counts threads that have finished but have not been collected by JoinFinished yet.
std::size_t CustomsServer::ConnectionThreads() const
{
    const std::lock_guard lock(mutex_);
    return connections_.size();
}

// Waits for the finished flags and joins nothing. The lock is dropped between rounds so that
// connections can get on with their work. The state is checked before the deadline, so a zero
// timeout still makes one check, and a server without connections is idle at once.
bool CustomsServer::WaitUntilIdle(std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (std::all_of(connections_.begin(), connections_.end(),
                            [](const Connection& c) { return c.finished->load(); }))
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Finished threads are moved out under the lock and joined after it is released. The flag is the
// last thing such a thread sets, so the joins are short.
void CustomsServer::JoinFinished()
{
    std::vector<std::thread> ended;
    {
        const std::lock_guard lock(mutex_);
        for (auto c = connections_.begin(); c != connections_.end();) {
            if (c->finished->load()) {
                ended.push_back(std::move(c->thread));
                c = connections_.erase(c);
            } else {
                ++c;
            }
        }
    }
    for (auto& t : ended)
        t.join();
}

// Only faults and fixed answers are dropped; records, received requests, the slow delay and the
// body limit stay.
void CustomsServer::ClearFaults()
{
    const std::lock_guard lock(mutex_);
    faults_.clear();
    answers_.clear();
}

std::vector<ReceivedRequest> CustomsServer::Requests() const
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::optional<std::string> CustomsServer::Document(const std::string& number) const
{
    // The key is the number exactly as issued, including any tag characters or replaced zeros.
    const std::lock_guard lock(mutex_);
    const auto found = records_.find(number);
    return found == records_.end() ? std::nullopt : std::optional<std::string>(found->second.document);
}

bool CustomsServer::WaitOrStop(std::chrono::milliseconds delay)
{
    std::unique_lock lock(mutex_);
    // True means the full delay has passed, false that the server is stopping. The predicate keeps
    // a spurious wake-up from ending the wait early, and a stop that came before the call returns
    // at once.
    return !changed_.wait_for(lock, delay, [this] { return stop_; });
}

// Keeps the connection open for up to 30 seconds. The poll lasts at most 100 ms, so that a stop is
// noticed soon. Data from the client is read and dropped, and only a failed or ended read counts
// as closed.
void CustomsServer::HoldUntilClientCloses(SSL* connection, int fd)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::array<char, 4096> buffer{};
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < giveUp) {
        pollfd readable{fd, POLLIN, 0};
        // The client's close (or anything it sends): the connection has done its work.
        if (::poll(&readable, 1, 100) == 1)
            closed = SSL_read(connection, buffer.data(), static_cast<int>(buffer.size())) <= 0;
        const std::lock_guard lock(mutex_);
        if (stop_)
            break;
    }
    if (OnLog)
        OnLog(closed ? "kept open until the client closed it" : "kept open, the client never closed it");
}

void CustomsServer::AcceptLoop()
{
    // A write to a client that has gone raises SIGPIPE, which would end the whole process when the
    // server runs inside a test program; the failed write is enough. Connection threads inherit it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        // JoinFinished takes mutex_ itself, so the lock for the stop check has to be released
        // before this call.
        JoinFinished();
        const int fd = socket_.Accept(100);
        if (fd < 0)
            continue;
        // The flag is shared by the thread and its entry in connections_, so it stays valid for
        // whichever of them lasts longer.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // Taken before the thread starts, so its entry is in the list before anyone else can look
        // at it. A new thread that needs the mutex waits until then.
        const std::lock_guard lock(mutex_);
        connections_.push_back({std::thread([this, fd, finished] {
                                    Serve(fd);
                                    finished->store(true);
                                }),
                                finished});
    }
}

// Gives the answer of a server that works, apart from altered numbers and the GeneralError fault.
// The lock covers the whole switch, so taking the next number and registering it is one step and
// two parallel requests cannot get the same one.
Answer CustomsServer::NormalAnswer(Operation operation, Fault fault, const std::string& body)
{
    const Today today = Now();
    const std::lock_guard lock(mutex_);
    switch (operation) {
    case Operation::Send: {
        const std::string rid = IssuedNumber(RegistrationNumber(today.day, today.month, today.year, nextSerial_++), fault);
        // The record is kept under the number as sent, so a client that returns it unchanged finds
        // its document. The false marks a document that was sent, as opposed to stored; the status
        // text depends on it.
        records_[rid] = {body, false, today.stamp};
        return {200, "text/xml; charset=utf-8", SendReply(rid)};
    }
    case Operation::Store: {
        const std::string recId = IssuedNumber(std::to_string(nextRecId_++), fault);
        records_[recId] = {body, true, today.stamp};
        return {200, "text/xml; charset=utf-8", StoreReply(recId)};
    }
    case Operation::Check: {
        if (fault == Fault::GeneralError)
            return {200, "text/xml; charset=utf-8", CheckReply("GeneralError", checkErrors_)};
        // With nothing to complain about the error text is empty, and the code "None" with an
        // empty list is returned below.
        if (const std::string error = WellFormednessError(body); !error.empty())
            return {200, "text/xml; charset=utf-8",
                    CheckReply("GeneralError", {{"Критическая", "Документ не является правильным XML: " + error}})};
        return {200, "text/xml; charset=utf-8", CheckReply("None", {})};
    }
    case Operation::Status: {
        // The request body as a whole is the number; even a trailing newline would make the lookup
        // fail. An unknown number is still answered with status 200, and the reply text says that
        // it was not found.
        const auto found = records_.find(body);
        if (found == records_.end())
            return {200, "text/xml; charset=utf-8",
                    StatusReply("Документ не найден", std::nullopt,
                                "Документ с номером \"" + body + "\" на сервере не зарегистрирован")};
        if (found->second.stored)
            return {200, "text/xml; charset=utf-8",
                    StatusReply("Сохранен", found->second.date, "Документ сохранен под номером " + body)};
        return {200, "text/xml; charset=utf-8",
                StatusReply("Зарегистрирован", found->second.date, "Документ зарегистрирован под номером " + body)};
    }
    }
    return {404, "text/html", HtmlErrorPage(404, "unknown operation")};
}

// Handles one connection with a single request, on its own thread. Each return path hands fd to
// CloseConnection or ResetConnection exactly once, and a new path must do the same.
void CustomsServer::Serve(int fd)
{
    // The limit applies to each single read from the socket, not to the request as a whole.
    // Without it a silent client would block its thread, and with it Stop, for good.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::shared_ptr<SSL_CTX> context;
    {
        const std::lock_guard lock(mutex_);
        context = context_;
    }
    // SSL_set_fd does not make the SSL object the owner of the socket, so freeing the object does
    // not close fd. Without a certificate the pointer is null and the connection is closed right
    // away.
    std::unique_ptr<SSL, decltype(&SSL_free)> connection(context ? SSL_new(context.get()) : nullptr, SSL_free);
    if (!connection || SSL_set_fd(connection.get(), fd) != 1 || SSL_accept(connection.get()) != 1) {
        ERR_clear_error();
        CloseConnection(fd);
        return;
    }

    std::size_t bodyLimit = 0;
    {
        const std::lock_guard lock(mutex_);
        // Copied once per connection, so a later SetBodyLimit affects only connections that have
        // not got this far.
        bodyLimit = bodyLimit_;
    }
    // Refuses the request with an error page and keeps nothing of it.
    const auto refuse = [&](int status, const std::string& text) {
        if (OnLog)
            OnLog("refused: " + text + " -> " + std::to_string(status));
        WriteAll(connection.get(), HttpResponse(status, "text/html", HtmlErrorPage(status, text)));
        SSL_shutdown(connection.get());
        ERR_clear_error();
        CloseConnection(fd);
    };

    std::string received;
    std::optional<Request> request;
    std::array<char, 16384> buffer{};
    // Runs until the header and the announced body are there: a 200-byte header with
    // Content-Length 1000 needs 1200 bytes. Without a Content-Length the length is 0 and the
    // request ends with its header.
    while (!request || received.size() < request->headerLength + request->contentLength) {
        const int got = SSL_read(connection.get(), buffer.data(), static_cast<int>(buffer.size()));
        if (got <= 0)
            break;
        const std::size_t before = received.size();
        received.append(buffer.data(), static_cast<std::size_t>(got));
        if (request)
            continue;
        // before is the size ahead of this piece, so only the new bytes and the three in front of
        // them are searched.
        if (!HeaderEnd(received, before)) {
            if (received.size() > kHeaderLimit)
                return refuse(431, "Request header fields too large");
            continue;
        }
        request = ParseRequestHeader(received);
        // Checked again because the last piece can both finish the header and take it over the
        // limit. Body bytes that came along do not count here.
        if (request->headerLength > kHeaderLimit)
            return refuse(431, "Request header fields too large");
        // Validity comes before size, because the number means nothing when the field is
        // malformed. Both checks run before the rest of the body is read, so an oversized body is
        // not collected in memory.
        if (!request->lengthValid)
            return refuse(400, "Bad Content-Length");
        if (request->contentLength > bodyLimit)
            return refuse(413, "Request body too large");
    }
    // A header that never ended, or a body shorter than its Content-Length: nothing is kept or registered.
    if (!request || received.size() < request->headerLength + request->contentLength) {
        ERR_clear_error();
        CloseConnection(fd);
        return;
    }

    ReceivedRequest seen;
    seen.operation = OperationOfPath(request->path);
    seen.path = request->path;
    seen.contentType = request->contentType;
    // Bytes beyond the announced length are cut off and ignored.
    seen.body = received.substr(request->headerLength, request->contentLength);

    Fault fault = Fault::None;
    std::optional<Answer> fixed;
    std::chrono::milliseconds delay{};
    // Fault, fixed answer and delay are copied in one locked step, so the slow parts below run
    // without the mutex. An unknown path has no fault, and its 404 goes out in the ordinary way.
    if (seen.operation) {
        const std::lock_guard lock(mutex_);
        if (const auto f = faults_.find(*seen.operation); f != faults_.end())
            fault = f->second;
        if (const auto a = answers_.find(*seen.operation); a != answers_.end())
            fixed = a->second;
        delay = slowDelay_;
    }

    Answer answer;
    // The order decides: a wrong path or method beats a fixed answer, and a fixed answer beats the
    // faults that replace the content. A wrong method on a known path still meets the delivery
    // faults below.
    if (!seen.operation || request->method != "POST")
        answer = {404, "text/html", HtmlErrorPage(404, "No such page: " + request->path)};
    else if (fixed)
        answer = *fixed;
    else if (fault == Fault::SoapFault500)
        answer = {500, "text/xml; charset=utf-8", SoapFault("Внутренняя ошибка сервера таможенных данных")};
    else if (fault == Fault::NotXml)
        answer = {500, "text/html", HtmlErrorPage(500, "The server encountered an internal error.")};
    else
        answer = NormalAnswer(*seen.operation, fault, seen.body);

    // Called on the connection's thread and without the mutex, so the callback has to cope with
    // several calls at once.
    if (OnLog)
        OnLog(request->method + " " + request->path + " (" + std::to_string(seen.body.size()) + " bytes) -> "
              + std::to_string(answer.status));
    {
        const std::lock_guard lock(mutex_);
        // Recorded before anything is sent, so a client that has its answer can rely on the
        // request being in Requests(). Requests answered with 404 are recorded too.
        requests_.push_back(seen);
    }

    // After the full delay the answer goes out as usual at the end; only a stop in the meantime
    // drops the connection without one.
    if (fault == Fault::Slow && !WaitOrStop(delay)) {
        ResetConnection(fd);
        return;
    }
    if (fault == Fault::Chunked) {
        // The header alone, then each chunk in a record of its own, a little apart.
        bool written = WriteAll(connection.get(), ChunkedHeader(answer.status, answer.contentType));
        for (const std::string& chunk : Chunks(answer.body, 64)) {
            // Once a write fails or the server stops, written stays false and the remaining rounds
            // neither wait nor send.
            written = written && WaitOrStop(std::chrono::milliseconds(5)) && WriteAll(connection.get(), chunk);
        }
        if (written)
            HoldUntilClientCloses(connection.get(), fd);
        ERR_clear_error();
        CloseConnection(fd);
        return;
    }
    if (fault == Fault::CutChunked) {
        // The header and the first half of the chunks, then a clean close: the last chunk never comes.
        const std::vector<std::string> chunks = Chunks(answer.body, 64);
        bool written = WriteAll(connection.get(), ChunkedHeader(answer.status, answer.contentType));
        // A body of 150 bytes gives four pieces, counting the closing one, and two are sent. Half
        // of the list rounded down can never include the closing chunk, whatever the body.
        for (std::size_t i = 0; i < chunks.size() / 2; ++i)
            written = written && WriteAll(connection.get(), chunks[i]);
        if (written)
            SSL_shutdown(connection.get());
        ERR_clear_error();
        CloseConnection(fd);
        return;
    }
    if (fault == Fault::KeepAlive) {
        // The response is complete by its Content-Length, but the connection stays open. A client
        // that reads until the close instead of counting bytes is left waiting.
        if (WriteAll(connection.get(), HttpResponse(answer.status, answer.contentType, answer.body, true)))
            HoldUntilClientCloses(connection.get(), fd);
        ERR_clear_error();
        CloseConnection(fd);
        return;
    }
    const std::string response = fault == Fault::Gzip ? GzipResponse(answer.status, answer.contentType, answer.body)
                                                      : HttpResponse(answer.status, answer.contentType, answer.body);
    if (fault == Fault::CutMidResponse) {
        // Half of header and body together, so with a short body the cut can fall inside the
        // header. No SSL_shutdown follows, so the TLS session has no proper end either.
        WriteAll(connection.get(), response.substr(0, response.size() / 2));
        ResetConnection(fd);
        return;
    }
    // The result is not needed: if the client has gone, closing is all that is left to do, as it
    // is after success.
    WriteAll(connection.get(), response);
    SSL_shutdown(connection.get());
    ERR_clear_error();
    CloseConnection(fd);
}

}  // namespace customs_test
