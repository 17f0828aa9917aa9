/*
 * Runs the system's tinyproxy as a child process on POSIX systems. The constructor makes up to
 * three attempts, each of which picks a port, writes the configuration, spawns the program and
 * polls until the port accepts a connection. pid_ is positive only while there is a child to reap,
 * and Stop relies on that.
 */
#include "tests/transport/support/Tinyproxy.h"

#include "tests/transport/support/Loopback.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quorvel::testing {

namespace {

// The port is free only at this moment; another process can take it before tinyproxy binds, which
// the constructor answers with a new attempt. 0 means no port was found.
std::uint16_t FreePort()
{
    Listener probe;
    return probe.Listen("127.0.0.1", 0) == 0 ? probe.Port() : 0;
}

bool Accepts(std::uint16_t port)
{
    Socket probe = Socket::Open();
    return probe.Valid() && probe.Connect("127.0.0.1", port);
}

}  // namespace

const char* Tinyproxy::Unavailable()
{
    return nullptr;
}

Tinyproxy::Tinyproxy(const std::string& dir, const std::string& user, const std::string& password)
    : dir_(dir)
    , log_(dir + "/tinyproxy.log")
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (StartOnFreePort(user, password))
            return;
    }
    std::ifstream log(LogFile());
    const std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    throw std::runtime_error("tinyproxy did not start:\n" + output);
}

Tinyproxy::~Tinyproxy()
{
    Stop();
}

// Returns false only with the child already reaped, since the destructor does not run when the
// constructor throws.
bool Tinyproxy::StartOnFreePort(const std::string& user, const std::string& password)
{
    port_ = FreePort();
    // The configuration support/tinyproxy.sh writes for the Windows tests: keep the two alike.
    const std::string config = dir_ + "/tinyproxy.conf";
    {
        // The inner block closes the file so that its contents are written out before the child
        // reads them.
        std::ofstream out(config, std::ios::trunc);
        out << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 16\nConnectPort 443\n"
            << "BasicAuth " << user << " " << password << "\nLogLevel Connect\n";
    }

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, LogFile().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits the caller's blocked signals; with SIGTERM blocked it would not react to
    // Stop's first request, so it starts with an empty mask.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::string program = kProgram, foreground = "-d", configFlag = "-c", configPath = config;
    char* argv[] = {program.data(), foreground.data(), configFlag.data(), configPath.data(), nullptr};
    const int rc = posix_spawn(&pid_, kProgram, &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start ") + kProgram + ": " + std::strerror(rc));
    }

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (Accepts(port_))
            return true;
        int status = 0;
        // An early exit is noticed here rather than after the full ten seconds.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // the port was taken meanwhile, most likely
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void Tinyproxy::Stop()
{
    // kill with -1 would signal every process this user may signal, so nothing is sent without a
    // child.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // waitpid returns 0 while the child still runs; after five seconds SIGKILL ends it and a
    // blocking wait reaps it.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

}  // namespace quorvel::testing
