#pragma once

// Runs one blocking statement on a thread of its own, so that the caller's thread stays free to
// poll every 10 ms and keep its windows alive, whether or not the driver can run statements
// asynchronously itself.

#include "sqlserver/odbc/OdbcApi.h"

#include <QStringList>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace kestrum::odbc {

class Worker {
public:
    // Work receives a sink whose messages are handed over by Poll() on the caller's thread.
    explicit Worker(std::function<void(const InfoSink&)> Work);
    // Waits for the work to end.
    ~Worker();

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Hands the collected messages to Sink; true while the work runs. Once it has ended, the first
    // call raises the error the work ended with, if any.
    bool Poll(const InfoSink& Sink);
    bool Finished() const { return Finished_.load(); }

private:
    std::mutex Lock_;
    QStringList Messages_;
    std::exception_ptr Error_;
    std::atomic<bool> Finished_{false};
    bool Reported_ = false;
    std::thread Thread_;
};

}  // namespace kestrum::odbc
