// The server program as the run command starts it: options, certificate files, the ready file, an answer over
// TLS, faults chosen on the command line, and stopping on SIGTERM.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CustomsServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// posix_spawn takes the environment as an argument; passing this one gives the program the same
// environment as the test.
extern char** environ;

namespace {

// A directory of its own for each test, removed with everything in it at the end of the scope,
// also when an assertion leaves the test early.
class TempDir {
public:
    TempDir()
    {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/customs_testserver_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// A self-signed certificate and its key as PEM files.
void WriteSelfSigned(const std::string& certPath, const std::string& keyPath)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago to an hour ahead, so the start does not lie in the future when the
    // certificate is used at once.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("test"), -1, -1, 0);
    // Issuer equals subject and the certificate is signed with its own key, which makes it
    // self-signed. The signature covers the fields set above, so signing comes last.
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    FILE* c = std::fopen(certPath.c_str(), "w");
    PEM_write_X509(c, cert);
    std::fclose(c);
    FILE* k = std::fopen(keyPath.c_str(), "w");
    PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(k);
    X509_free(cert);
    EVP_PKEY_free(key);
}

// Owns a child process while pid is positive. Wait collects it and gives up ownership; the
// destructor kills and collects one that a failed assertion left running.
struct Program {
    pid_t pid = -1;
    int Wait()
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Once collected, the number may be given to another process, so the destructor must not
        // signal it.
        pid = -1;
        // Follows the shell's convention: a program ended by SIGTERM (15) gives 143, so it cannot
        // be mistaken for a clean exit with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~Program()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Takes args by value because it adds the program's path in front and hands out pointers into the
// strings, which have to live until posix_spawn returns. The child's output goes to /dev/null, so
// tests see only its exit code, its ready file and its answers.
void Start(Program& program, std::vector<std::string> args)
{
    args.insert(args.begin(), CUSTOMS_TESTSERVER);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&program.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
}

// Tries 100 times, 50 ms apart, so for about five seconds. A file that is missing or still empty
// yields no number and is tried again; 0 means the program never became ready.
int ReadyPort(const std::string& readyFile)
{
    for (int i = 0; i < 100; ++i) {
        std::ifstream in(readyFile);
        int port = 0;
        if (in >> port)
            return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// Sends request as it stands over TLS and returns everything the server answers (the certificate is not checked:
// this is about the program, not about trust). closeAfter: say close_notify after the request, so that a
// server still waiting for more of the body sees the end.
std::string Exchange(int port, const std::string& request, bool closeAfter = false)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    sockaddr any{};
    std::memcpy(&any, &peer, sizeof peer);
    if (::connect(fd, &any, sizeof peer) != 0) {
        ::close(fd);
        // A failed connection looks the same as an empty answer, so callers that expect an answer
        // check for its text.
        return {};
    }
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    SSL_set_fd(ssl.get(), fd);
    std::string answer;
    if (SSL_connect(ssl.get()) == 1) {
        SSL_write(ssl.get(), request.data(), static_cast<int>(request.size()));
        // A single call sends close_notify without waiting for the server's, and the loop below
        // still reads what the server sends.
        if (closeAfter)
            SSL_shutdown(ssl.get());
        char buffer[4096];
        int got;
        // The answer ends where the server ends the connection; Content-Length is not looked at. A
        // server that kept the connection open would hold the test here.
        while ((got = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

// One POST over TLS.
std::string Post(int port, const std::string& path, const std::string& body)
{
    return Exchange(port, "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size())
                              + "\r\n\r\n" + body);
}

}  // namespace

TEST(CustomsTestServerProgram, RefusesBadOptionsAndUnusableCertificates)
{
    TempDir dir;
    // In order: nothing given, no key, an unknown fault, an unknown option. Each is refused while
    // the command line is checked, so the certificate files need not exist.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {"--cert", dir.path + "/c.pem"},
             {"--cert", "c", "--key", "k", "--fault", "send=explode"},
             {"--cert", "c", "--key", "k", "--bogus", "1"},
         }) {
        Program program;
        Start(program, args);
        EXPECT_EQ(program.Wait(), 2);
    }
    Program program;
    // This command line is complete, so the program gets as far as loading the certificate; that
    // throws, and the exit code is 1 instead of 2.
    Start(program, {"--cert", dir.path + "/missing.pem", "--key", dir.path + "/missing.key", "--port", "0"});
    EXPECT_EQ(program.Wait(), 1);
}

TEST(CustomsTestServerProgram, AnswersOverTlsWithTheFaultsItWasGivenAndStopsOnSigterm)
{
    TempDir dir;
    WriteSelfSigned(dir.path + "/server.pem", dir.path + "/server.key");
    Program program;
    // The fault applies to check alone, so the other three operations must still give their normal
    // answers.
    Start(program, {"--cert", dir.path + "/server.pem", "--key", dir.path + "/server.key", "--address", "127.0.0.1",
                    "--port", "0", "--ready-file", dir.path + "/ready", "--fault", "check=general-error"});
    const int port = ReadyPort(dir.path + "/ready");
    ASSERT_GT(port, 0);

    const std::string sent = Post(port, "/quorvel/", "<ESADout_CU/>");
    EXPECT_EQ(sent.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << sent;
    const std::size_t rid = sent.find("<rid>");
    ASSERT_NE(rid, std::string::npos) << sent;
    // The 5 is the length of "<rid>". With the tag at 100 and "</rid>" at 128, 23 characters are
    // taken, the length of a number such as 10005000/050326/0000001.
    const std::string number = sent.substr(rid + 5, sent.find("</rid>") - rid - 5);

    // The number just issued is sent as a bare body, which shows that requests on separate
    // connections share the same records.
    EXPECT_NE(Post(port, "/quorvel/status.php", number).find("<status>Зарегистрирован</status>"), std::string::npos);
    EXPECT_NE(Post(port, "/quorvel/FlcCheck.php", "<ESADout_CU/>").find(">GeneralError<"), std::string::npos);
    // Stored documents have a counter of their own starting at 1001, so the registration above
    // does not shift it.
    EXPECT_NE(Post(port, "/quorvel/storetocou.php", "<CUTIR_Carnet/>").find("<RecID>1001</RecID>"), std::string::npos);
    EXPECT_EQ(Post(port, "/other", "").rfind("HTTP/1.1 404", 0), 0u);

    ::kill(program.pid, SIGTERM);
    // Exit code 0 shows that the program took the signal and stopped in order; being ended by it
    // would give 143.
    EXPECT_EQ(program.Wait(), 0);
}

TEST(CustomsTestServerProgram, RefusesRequestsOutsideItsBoundsAndRegistersNoShortBody)
{
    TempDir dir;
    WriteSelfSigned(dir.path + "/server.pem", dir.path + "/server.key");
    Program program;
    Start(program, {"--cert", dir.path + "/server.pem", "--key", dir.path + "/server.key", "--address", "127.0.0.1",
                    "--port", "0", "--ready-file", dir.path + "/ready"});
    const int port = ReadyPort(dir.path + "/ready");
    ASSERT_GT(port, 0);

    // Left without its empty line, so that each case can add headers of its own.
    const std::string head = "POST /quorvel/ HTTP/1.1\r\nHost: x\r\n";
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    };
    // The limits are 268435456 bytes of body and 65536 of header, so 300000000 and 70000 lie just
    // beyond them. Only four body bytes are sent with the large length, so the 413 has to come
    // from the announced length. The last case has no empty line, so the 431 cannot wait for the
    // end of the header.
    const Case cases[] = {
        {"length with other text", head + "Content-Length: 12abc\r\n\r\n<a/>", "HTTP/1.1 400"},
        {"length past any body", head + "Content-Length: 99999999999999999999\r\n\r\n<a/>", "HTTP/1.1 400"},
        {"two lengths", head + "Content-Length: 4\r\nContent-Length: 5\r\n\r\n<a/>", "HTTP/1.1 400"},
        {"body over the limit", head + "Content-Length: 300000000\r\n\r\n<a/>", "HTTP/1.1 413"},
        {"endless header", head + "X-Filler: " + std::string(70000, 'h') + "\r\n\r\n", "HTTP/1.1 431"},
        {"header that never ends", head + "X-Filler: " + std::string(70000, 'h'), "HTTP/1.1 431"},
    };
    // rfind with position 0 tests whether the answer starts with the status.
    for (const Case& c : cases)
        EXPECT_EQ(Exchange(port, c.request).rfind(c.status, 0), 0U) << c.what;

    // A body cut short is answered with nothing and registers nothing: the first number is still the first.
    EXPECT_EQ(Exchange(port, head + "Content-Length: 100\r\n\r\n<ESADout_CU/>", true), "");
    // Serials start at 1, so 0000001 here proves that neither the refused requests nor the short
    // one used a number.
    const std::string sent = Post(port, "/quorvel/", "<ESADout_CU/>");
    EXPECT_NE(sent.find("/0000001</rid>"), std::string::npos) << sent;

    ::kill(program.pid, SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
}

// Runs the server inside the test process, because the thread count and the recorded requests can
// be read only from the object.
TEST(CustomsTestServerProgram, ThreadsOfFinishedConnectionsAreJoinedAsItGoes)
{
    TempDir dir;
    WriteSelfSigned(dir.path + "/server.pem", dir.path + "/server.key");
    customs_test::CustomsServer server;
    // Port 0 takes any free port, so tests running at the same time do not collide.
    ASSERT_EQ(server.Listen("127.0.0.1", 0), 0);
    server.UseCertificate(dir.path + "/server.pem", dir.path + "/server.key");
    server.Start();
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(Post(server.Port(), "/quorvel/status.php", "1").rfind("HTTP/1.1 200", 0), 0U) << i;
    // Each of the 30 connections has ended; the accepting thread joins them between two waits for the next.
    // Polled with a generous deadline: a busy machine only makes it later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Leaving the loop at the deadline is not yet a failure; the check after it decides.
    while (server.ConnectionThreads() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(server.ConnectionThreads(), 0U);
    // Joining a thread must not drop what its connection recorded, so all 30 requests are still
    // there.
    EXPECT_EQ(server.Requests().size(), 30U);
}
