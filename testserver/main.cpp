// The customs-data test server: answers Quorvel's send, check, store and status requests over HTTPS.
//
//   customs-testserver --cert server.pem --key server.key [--address 127.0.0.1] [--port 443]
//                      [--ready-file PATH] [--fault OPERATION=FAULT]... [--delay-ms N]
//
// OPERATION is send, check, store or status; FAULT is soap-fault, not-xml, general-error (check), slow, cut,
// chunked, cut-chunked, keep-alive, gzip, tag-number or homoglyph-number (the last two for send and store).
// Runs until it receives SIGINT or SIGTERM.
#include "CustomsServer.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Returns the exit code for a wrong command line, so that main can end with "return Usage(...)".
int Usage(const char* message)
{
    std::cerr << "customs-testserver: " << message << "\n"
              << "usage: customs-testserver --cert FILE --key FILE [--address A] [--port P] [--ready-file F]\n"
              << "                          [--fault send|check|store|status=soap-fault|not-xml|general-error|slow|cut|\n"
              << "                                   chunked|cut-chunked|keep-alive|gzip|tag-number|homoglyph-number]\n"
              << "                          [--delay-ms N]\n";
    return 2;
}

}  // namespace

// Exit codes: 0 after a stop signal, 1 for an exception such as an unusable certificate, 2 for a
// wrong command line, 3 when the address cannot be bound.
int main(int argc, char* argv[])
{
    std::string cert, key, address = "127.0.0.1", readyFile;
    int port = 443;
    long delayMs = 3000;
    std::vector<std::pair<customs_test::Operation, customs_test::Fault>> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Every option takes a value, so a last argument without one is refused before its name is
        // looked at.
        if (i + 1 >= argc)
            return Usage(("missing value after " + option).c_str());
        const std::string value = argv[++i];
        if (option == "--cert")
            cert = value;
        else if (option == "--key")
            key = value;
        else if (option == "--address")
            address = value;
        else if (option == "--port")
            port = std::atoi(value.c_str());
        else if (option == "--ready-file")
            readyFile = value;
        else if (option == "--delay-ms")
            delayMs = std::atol(value.c_str());
        else if (option == "--fault") {
            // For "check=slow" eq is 5, which gives "check" and "slow". Without "=" the whole text
            // is taken as the operation and fault stays empty, so the value is refused below.
            const std::size_t eq = value.find('=');
            const auto operation = customs_test::OperationFromName(value.substr(0, eq));
            const auto fault = eq == std::string::npos ? std::nullopt : customs_test::FaultFromName(value.substr(eq + 1));
            if (!operation || !fault)
                return Usage(("unknown fault " + value).c_str());
            faults.emplace_back(*operation, *fault);
        } else
            return Usage(("unknown option " + option).c_str());
    }
    if (cert.empty() || key.empty())
        return Usage("--cert and --key are required");
    // Checked before the cast to 16 bits, which would turn 65536 into 0. Port 0 is allowed and
    // asks the system for a free port.
    if (port < 0 || port > 65535)
        return Usage("the port must be 0 to 65535");

    // Stopped by a signal: wait for it in this thread while the server runs on its own.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any server thread exists, because threads inherit the mask. In a thread that
    // had not blocked it, SIGTERM would end the process before sigwait could take it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed would otherwise end the process; ignored, the
    // signal leaves only a failed write.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        customs_test::CustomsServer server;
        server.UseCertificate(cert, key);
        if (const int error = server.Listen(address, static_cast<std::uint16_t>(port)); error != 0) {
            std::cerr << "customs-testserver: cannot listen on " << address << ":" << port << ": "
                      << std::strerror(error) << "\n";
            if (error == EACCES && port < 1024)
                std::cerr << "customs-testserver: ports below 1024 need root: run it with sudo, or give the program "
                             "the right once with: sudo setcap cap_net_bind_service=+ep "
                          << argv[0] << "\n";
            return 3;
        }
        for (const auto& [operation, fault] : faults)
            server.SetFault(operation, fault);
        server.SetSlowDelay(std::chrono::milliseconds(delayMs));
        // Set before Start, so no connection thread can call it during the assignment. std::endl
        // flushes, so a line shows at once even in a pipe.
        server.OnLog = [](const std::string& line) { std::cout << line << std::endl; };
        server.Start();
        std::cout << "customs-testserver: serving https://" << address << ":" << server.Port() << "/quorvel/"
                  << std::endl;
        // Written only once the socket listens, with the real port even for --port 0. The
        // temporary stream is closed at the end of the statement, so the content is on file before
        // the wait below.
        if (!readyFile.empty())
            std::ofstream(readyFile) << server.Port() << "\n";
        int received = 0;
        // A signal that arrived since the mask was set is still pending and is taken here at once.
        sigwait(&stopSignals, &received);
        server.Stop();
    } catch (const std::exception& e) {
        std::cerr << "customs-testserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
