#pragma once

// Runs a benchmark step as its own process, so that its time and its peak
// resident memory (ru_maxrss of wait4) are its own.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace pelnar::bench {

struct Run {
    double seconds = 0;
    long maxRssKb = 0;
    double cpuSeconds = 0; // user and system
    long switches = 0;     // voluntary and involuntary context switches
    int status = -1;
};

inline Run spawn(const QStringList& args) {
    QList<QByteArray> bytes;
    for (const QString& a : args)
        bytes.append(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    Run r;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return r;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.seconds = t.nsecsElapsed() / 1e9;
    r.maxRssKb = usage.ru_maxrss;
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.switches = usage.ru_nvcsw + usage.ru_nivcsw;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace pelnar::bench
