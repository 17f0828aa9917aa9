#pragma once

// Wall and CPU time of a piece of work, alone or as the median of several runs, for the journal's benchmarks.
#include <QElapsedTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

namespace quorvel::bench {

inline double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Times {
    double wall;
    double cpu;
};

inline Times Once(const std::function<void()>& work)
{
    QElapsedTimer timer;
    const double cpu0 = CpuMs();
    timer.start();
    work();
    return {static_cast<double>(timer.nsecsElapsed()) / 1e6, CpuMs() - cpu0};
}

inline Times Median(int runs, const std::function<void()>& work)
{
    std::vector<double> walls, cpus;
    for (int run = 0; run < runs; ++run) {
        const Times t = Once(work);
        walls.push_back(t.wall);
        cpus.push_back(t.cpu);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[static_cast<std::size_t>(runs / 2)], cpus[static_cast<std::size_t>(runs / 2)]};
}

}  // namespace quorvel::bench
