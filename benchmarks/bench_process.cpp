// The program as a whole: `tarvelo --snapshot` (start-up, the welcome message passed, one
// refresh, the picture and its description written, the end) timed from spawn to exit, with the
// peak resident memory of the process (measured by GNU time, package `time`), on the competition
// and on the season database.
#include "support.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace tarvelo;
using namespace tarvelo::bench;

namespace {

struct Outcome {
    double seconds = 0;
    double maxRssMiB = 0;
    int status = -1;
};

// GNU time, which forks the program from its own small process. The peak resident memory that
// wait4 reports for a child spawned straight from this process is no use: the child starts as a
// vfork of this process, and the kernel carries this process's peak over into the child's at
// its exec.
constexpr char kGnuTime[] = "/usr/bin/time";

// Runs the board in the snapshot mode in the dataset's directory, which holds its profile.
Outcome runSnapshot(const Dataset& data) {
    const std::string program = kGnuTime;
    const std::string prefix = QDir(data.dir).filePath(QStringLiteral("snapshot")).toStdString();
    const std::string peakFile =
        QDir(data.dir).filePath(QStringLiteral("snapshot.maxrss")).toStdString();
    std::vector<std::string> arguments = {
        program, "-f", "%M", "-o", peakFile, TARVELO_EXECUTABLE, "--snapshot", prefix};
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "SARMELANTO_INI_DIR=", 19) != 0 &&
            std::strncmp(*variable, "QT_QPA_PLATFORM=", 16) != 0)
            environment.emplace_back(*variable);
    }
    environment.push_back("SARMELANTO_INI_DIR=" + data.dir.toStdString());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, data.dir.toLocal8Bit().constData());
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile peak(QString::fromStdString(peakFile));
    if (!peak.open(QIODevice::ReadOnly))
        throw std::runtime_error("no peak memory from " + program);
    // The last line is the peak in kilobytes; a line before it tells a failed status.
    const QList<QByteArray> lines = peak.readAll().trimmed().split('\n');
    bool ok = false;
    const long long kilobytes = lines.constLast().trimmed().toLongLong(&ok);
    if (!ok)
        throw std::runtime_error("unreadable peak memory: " + lines.constLast().toStdString());
    outcome.maxRssMiB = static_cast<double>(kilobytes) / 1024.0;
    return outcome;
}

void BM_StartupSnapshotProcess(benchmark::State& state) {
    const Dataset* data = nullptr;
    if (!setUp(state, [&] {
            data = &dataset(static_cast<Scale>(state.range(0)));
            resetBoardCfg(*data);
        }))
        return;
    double maxRss = 0;
    for (auto _ : state) {
        Outcome outcome;
        if (!setUp(state, [&] { outcome = runSnapshot(*data); }))
            break;
        if (outcome.status != 0) {
            state.SkipWithError(
                ("the snapshot ended with status " + std::to_string(outcome.status)).c_str());
            break;
        }
        state.SetIterationTime(outcome.seconds);
        maxRss = std::max(maxRss, outcome.maxRssMiB);
    }
    state.counters["maxrss_MiB"] = maxRss;
}
BENCHMARK(BM_StartupSnapshotProcess)
    ->ArgName("season")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
