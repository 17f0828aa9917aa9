#include "DbConnection.h"

#include <chrono>
#include <thread>

namespace kestrum {

void DbConnection::Cancel()
{
    try {
        while (IsExecuting())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } catch (...) {
        // Its end is what was asked for; how it ended is not.
    }
}

}  // namespace kestrum
