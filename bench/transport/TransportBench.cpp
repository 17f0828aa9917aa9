// Posts a large body to a local TLS server with HttpsRequest and with curl, directly and through tinyproxy,
// on the same routes in the same run, and prints the median times, their ratio and the peak memory.
//
//   transport_bench [body megabytes = 50] [runs = 5]
//
// Needs root (the server must listen on port 443), /usr/bin/tinyproxy, curl and /usr/bin/time.
#include "transport/HttpsRequest.h"
#include "transport/RequestHooks.h"
#include "tests/transport/support/Loopback.h"
#include "tests/transport/support/TestPki.h"
#include "tests/transport/support/Tinyproxy.h"
#include "tests/transport/support/TlsTestServer.h"

#include "config/Config.h"

#include <QString>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Times the same POST through HttpsRequest and through a curl child process, first directly and
// then through the proxy. main sets up a temporary folder, a listener, a certificate, the server,
// the proxy and the body file, and only then takes the memory baseline that the final breakdown
// subtracts. Within a route the two clients take turns, so a change in machine load touches both.
// Failures are counted rather than ending the run, and the count decides the exit code.
extern char** environ;

using namespace quorvel;
using namespace quorvel::testing;

namespace {

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-secret";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The kernel keeps this as a high-water mark, in kilobytes on Linux. It does not fall when memory
// is freed, so only differences between calls made in order mean anything.
long PeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Takes the size from the end position and allocates once, so no growing buffer adds to the
// measured peak.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::string data(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}

// One curl run: wall time and curl's peak memory. /usr/bin/time reports the latter: a child spawned from
// this process would be charged with this process's peak.
struct CurlRun {
    // The defaults are what a failed spawn returns: no time, no peak and ok false.
    double seconds = 0;
    long peakKb = 0;
    bool ok = false;
};

CurlRun RunCurl(const std::vector<std::string>& curlArgs, const std::string& peakFile)
{
    std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
    args.insert(args.end(), curlArgs.begin(), curlArgs.end());
    // These pointers lead into the strings of args, so args must not change or go away before the
    // spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, "/usr/bin/time", nullptr, nullptr, argv.data(), environ) != 0)
        return {};
    int status = 0;
    // Waiting comes before reading the peak file, because time writes it only after curl has
    // ended.
    waitpid(pid, &status, 0);
    const double seconds = Seconds(Clock::now() - start);
    long peakKb = 0;
    std::ifstream(peakFile) >> peakKb;
    // time passes on the exit status of the command it ran, so this reflects curl's own result.
    return {seconds, peakKb, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Sorts its own copy, leaving the caller's order alone. With an even count it takes the upper
// middle value: 1, 2, 3, 4 gives 3. The list must not be empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 50;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const long startPeakKb = PeakKb();

    char dirTemplate[] = "/tmp/transport-bench-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;
    const std::string caFile = dir + "/ca.pem";
    const std::string bodyFile = dir + "/body.xml";

    Listener listener;
    if (const int error = ListenOnOwn443(listener, "transport-bench"); error != 0) {
        std::fprintf(stderr, "cannot listen on port 443 of a loopback address: %s%s\n", std::strerror(error),
                     error == EACCES ? " (run as root)" : "");
        return 77;
    }
    const TestPki pki;
    // Written before the first request; curl gets the same file through --cacert.
    pki.WriteCaFile(caFile);
    ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    ::setenv("SSL_CERT_DIR", dir.c_str(), 1);
    const std::string reply = TlsTestServer::HttpReply(200, "<?xml version=\"1.0\"?><Result>ok</Result>");
    TlsTestServer server(listener, pki.Issue({{listener.Address()}, {}}), {reply, true, true, false});
    Tinyproxy proxy(dir, kUser, kPassword);

    {
        // Written a megabyte at a time, so that the peak measured later is the request's own.
        std::string chunk(1 << 20, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>('a' + i % 26);
        // The stream closes at the end of this block, which flushes the body to disk before anyone
        // reads it.
        std::ofstream out(bodyFile, std::ios::binary);
        for (long i = 0; i < megabytes; ++i)
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    // The baseline for the last line of the report; anything allocated before this point is not
    // charged to the requests.
    const long setupPeakKb = PeakKb();

    const std::string url = listener.Address() + "/quorvel/";
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    std::printf("body %ld MB, %d runs each, server https://%s (TLS 1.3 by default), tinyproxy %s\n", megabytes,
                runs, url.c_str(), proxyUrl.c_str());
    std::printf("%-8s %12s %12s %8s %14s %14s\n", "route", "ours s", "curl s", "ratio", "ours peak MB",
                "curl peak MB");

    int failures = 0;
    long oursPeakKb = 0;
    for (const bool viaProxy : {false, true}) {
        // Starts each route from default settings, so the direct one runs without a proxy.
        PRG_Config = TPrgConfig{};
        if (viaProxy) {
            PRG_Config.UseProxy = true;
            PRG_Config.ProxyServer = "127.0.0.1";
            PRG_Config.ProxyPort = proxy.Port();
            PRG_Config.ProxyUser = kUser;
            PRG_Config.ProxyPass = kPassword;
        }
        // The empty Expect header stops curl from asking for a 100 Continue before it sends a
        // large body, and --data-binary sends the file's bytes unchanged.
        std::vector<std::string> curlArgs = {"curl", "-sS", "-o", "/dev/null", "--cacert", caFile, "-H", "Expect:",
                                             "-H", "Content-Type: text/xml; charset=utf-8", "--data-binary",
                                             "@" + bodyFile, "https://" + url};
        if (viaProxy) {
            curlArgs.insert(curlArgs.end(), {"-x", proxyUrl, "--proxy-user", std::string(kUser) + ":" + kPassword});
        }
        std::vector<double> ours, curls;
        long curlPeakKb = 0;
        for (int i = 0; i < runs; ++i) {
            // As the sender does it: read the document whole, then one request.
            const auto start = Clock::now();
            // Reading is inside the timed span because curl's time also includes reading the file.
            const std::string body = ReadFile(bodyFile);
            QString response;
            RequestHooks hooks;
            // The length is passed as a 32-bit signed number, so the body can be at most 2047 MB.
            const std::int32_t result
                = HttpsRequest(body.data(), static_cast<std::int32_t>(body.size()), "POST", url, response,
                               QStringLiteral("text/xml; charset=utf-8"), {}, PRG_Config, hooks);
            ours.push_back(Seconds(Clock::now() - start));
            if (result != 200) {
                std::fprintf(stderr, "HttpsRequest returned %d\n", result);
                ++failures;
            }
            const CurlRun curl = RunCurl(curlArgs, dir + "/curl-peak");
            curls.push_back(curl.seconds);
            curlPeakKb = std::max(curlPeakKb, curl.peakKb);
            if (!curl.ok) {
                std::fprintf(stderr, "curl failed\n");
                ++failures;
            }
        }
        // This peak covers the process so far, so the proxy row includes the direct runs, whereas
        // curl's peak starts again for each route.
        oursPeakKb = PeakKb();
        const double o = Median(ours);
        const double c = Median(curls);
        // A ratio above 1 means HttpsRequest was slower: 0.6 s against 0.5 s prints 1.20.
        std::printf("%-8s %12.3f %12.3f %8.2f %14.1f %14.1f\n", viaProxy ? "proxy" : "direct", o, c, o / c,
                    oursPeakKb / 1024.0, curlPeakKb / 1024.0);
    }
    // Two routes with two clients each make 4 exchanges per run, 20 for the default 5 runs.
    const auto exchanges = server.WaitForExchanges(static_cast<std::size_t>(4 * runs));
    for (const auto& e : exchanges) {
        // Compares bytes with megabytes shifted by 20 bits: 50 becomes 52428800.
        if (e.bodyBytes != static_cast<std::size_t>(megabytes) << 20) {
            std::fprintf(stderr, "the server received %zu body bytes\n", e.bodyBytes);
            ++failures;
        }
    }
    const long responseKb = static_cast<long>(reply.size() / 1024);
    // The last figure is what the requests needed beyond the body and the response. With 20480 kB
    // ready, 73728 kB afterwards and a 50 MB body (51200 kB), 2048 kB remain, printed as 2.0 MB.
    std::printf("our process: peak %.1f MB at start, %.1f MB with server, proxy and file ready, %.1f MB after the "
                "requests = ready + %ld MB body + %ld kB response + %.1f MB\n",
                startPeakKb / 1024.0, setupPeakKb / 1024.0, oursPeakKb / 1024.0, megabytes, responseKb,
                (oursPeakKb - setupPeakKb - (megabytes << 10) - responseKb) / 1024.0);
    // The files go first, since rmdir removes only an empty folder.
    std::remove(bodyFile.c_str());
    std::remove(caFile.c_str());
    std::remove((dir + "/tinyproxy.conf").c_str());
    std::remove((dir + "/tinyproxy.log").c_str());
    std::remove((dir + "/curl-peak").c_str());
    ::rmdir(dir.c_str());
    return failures == 0 ? 0 : 1;
}
