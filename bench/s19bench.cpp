// s19bench: what a run of s19check costs, and where the time goes.
//
// For each size it makes a real S-record file with scripts/make-sample.sh,
// then runs s19check and the three reference loops of readloop on it,
// several times each, with standard output to a file. Every run is measured
// as a whole process from outside: wall time around fork and wait4, peak
// resident memory from the rusage that wait4 returns.
//
// With --instructions it instead counts the instructions that s19check and
// the read-and-query loop execute, under valgrind's callgrind: a measure that
// the machine's load does not disturb, for telling what the report costs.
//
// usage: s19bench [--runs N] [--data FILE] LINES...   (LINES: data records per file)
//        s19bench --instructions LINES...

#include "report.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Program
{
    const char *name;
    std::vector<std::string> args;
};

struct Sample
{
    double seconds;
    double peakMiB;
};

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "s19bench: %s\n", message.c_str());
    std::exit(1);
}

struct Child
{
    pid_t pid;
    std::chrono::steady_clock::time_point start;
    std::string name;
};

// Starts args in dir with standard output to out, and standard error to the
// terminal named err when there is one.
Child startProcess(const std::vector<std::string> &args, const fs::path &dir, const fs::path &out,
                   const char *err = nullptr)
{
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    std::transform(args.begin(), args.end(), std::back_inserter(argv),
                   [](const std::string &arg) { return const_cast<char *>(arg.c_str()); });
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        fail("cannot fork");
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        close(fd);
        if (err) {
            const int terminal = open(err, O_WRONLY | O_NOCTTY);
            if (terminal < 0 || dup2(terminal, STDERR_FILENO) < 0)
                _exit(126);
            close(terminal);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return {pid, start, args[0] + " in " + dir.string()};
}

// Waits for child to end and returns what it cost.
Sample finishProcess(const Child &child)
{
    int status = 0;
    rusage usage{};
    if (wait4(child.pid, &status, 0, &usage) != child.pid)
        fail("wait4 failed for " + child.name);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - child.start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(child.name + " failed");
    return {elapsed.count(), double(usage.ru_maxrss) / 1024.0}; // ru_maxrss is in KiB
}

Sample runProcess(const std::vector<std::string> &args, const fs::path &dir, const fs::path &out)
{
    return finishProcess(startProcess(args, dir, out));
}

std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes dir/test.s19 with `lines` S315 records, as scripts/make-sample.sh
// makes them, and returns its size.
std::uintmax_t makeSrec(const fs::path &dir, int lines)
{
    fs::create_directories(dir);
    runProcess({"/bin/sh", SOURCE_DIR "/scripts/make-sample.sh", dir.string(), std::to_string(lines)}, dir,
               dir / "make-sample.out");
    return fs::file_size(dir / "test.s19");
}

// The full path of a program on the PATH; empty when there is none.
std::string onPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return {};
}

// The check must have read every record: timing a failed check means nothing.
void verifyReport(const fs::path &out, int lines)
{
    const std::string report = readAll(out);
    long echoes = 0;
    for (std::size_t at = report.find("\n#"); at != std::string::npos; at = report.find("\n#", at + 1))
        ++echoes;
    const std::string end = std::string("\n") + report::readOK;
    const bool endsOK
        = report.size() >= end.size() && report.compare(report.size() - end.size(), end.size(), end) == 0;
    if (!endsOK || echoes != lines + 1)
        fail("s19check did not pass on " + std::to_string(lines) + " lines; see " + out.string());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Sample median(const std::vector<Sample> &samples)
{
    std::vector<double> seconds;
    std::vector<double> peakMiB;
    for (const Sample &sample : samples) {
        seconds.push_back(sample.seconds);
        peakMiB.push_back(sample.peakMiB);
    }
    return {median(seconds), median(peakMiB)};
}

// A positive whole number, or 0 when text is not one.
int count(const char *text)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (end != text && *end == '\0' && value > 0 && value <= 1000000) ? int(value) : 0;
}

std::string cpuModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown CPU";
}

// The instruction count in a callgrind output file.
double callgrindTotal(const fs::path &file)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("summary: ", 0) == 0)
            return std::stod(line.substr(9));
    }
    fail("no instruction count in " + file.string());
}

// The table of times and memory: every program, `runs` times on each size.
// With data, also one line a program and size there: Qt version, program,
// lines, median seconds, tab-separated, for the plot.
void timeRuns(const std::vector<int> &sizes, int runs, const fs::path &work, std::FILE *data)
{
    const std::vector<Program> programs{
        {"check", {S19CHECK_BIN}},
        {"read+pos", {READLOOP_BIN, "stream-readline-pos"}},
        {"read", {READLOOP_BIN, "stream-readline"}},
        {"read+pos+seek", {READLOOP_BIN, "stream-readline-pos-seek"}},
    };

    std::printf("s19bench: %d runs of each program per size; s19check %s, Qt %s, %ld cores, %s\n", runs,
                BUILD_TYPE_TEXT, QT_VERSION_TEXT, sysconf(_SC_NPROCESSORS_ONLN), cpuModel().c_str());
    std::printf("Median wall time in seconds and peak resident memory in MiB, per whole process.\n\n");
    std::printf("| lines | bytes |");
    for (const Program &program : programs)
        std::printf(" %s s | %s MiB |", program.name, program.name);
    std::printf(" check / read+pos | read+pos / read+pos+seek | growth exponent |\n|---:|---:|");
    for (std::size_t i = 0; i < programs.size(); ++i)
        std::printf("---:|---:|");
    std::printf("---:|---:|---:|\n");

    std::vector<Sample> firstRow;
    std::vector<Sample> previousRow;
    int previousLines = 0;
    double widestSpread = 0; // of the check's runs, relative to their median
    for (const int lines : sizes) {
        const fs::path dir = work / std::to_string(lines);
        const std::uintmax_t bytes = makeSrec(dir, lines);
        std::vector<std::vector<Sample>> samples(programs.size());
        // One run of each program per round, in turn forwards and backwards,
        // so that a drift of the machine's speed hits them all alike.
        for (int run = 0; run < runs; ++run) {
            for (std::size_t i = 0; i < programs.size(); ++i) {
                const std::size_t p = run % 2 ? programs.size() - 1 - i : i;
                const fs::path out = dir / ("out-" + std::to_string(p) + ".txt");
                samples[p].push_back(runProcess(programs[p].args, dir, out));
                if (p == 0)
                    verifyReport(out, lines);
            }
        }
        const auto [fastest, slowest]
            = std::minmax_element(samples[0].begin(), samples[0].end(),
                                  [](const Sample &a, const Sample &b) { return a.seconds < b.seconds; });
        std::vector<Sample> row(samples.size());
        std::transform(samples.begin(), samples.end(), row.begin(),
                       [](const std::vector<Sample> &s) { return median(s); });

        std::printf("| %d | %llu |", lines, static_cast<unsigned long long>(bytes));
        for (const Sample &s : row)
            std::printf(" %.3f | %.1f |", s.seconds, s.peakMiB);
        std::printf(" %.3f | %.1f |", row[0].seconds / row[1].seconds, row[1].seconds / row[3].seconds);
        if (data) {
            for (std::size_t p = 0; p < programs.size(); ++p)
                std::fprintf(data, "%s\t%s\t%d\t%.4f\n", QT_VERSION_TEXT, programs[p].name, lines,
                             row[p].seconds);
            std::fflush(data);
        }
        if (previousRow.empty())
            std::printf(" |\n");
        else
            std::printf(" %.2f |\n",
                        std::log(row[0].seconds / previousRow[0].seconds)
                            / std::log(double(lines) / previousLines));
        std::fflush(stdout);
        widestSpread = std::max(widestSpread, (slowest->seconds - fastest->seconds) / row[0].seconds);
        if (firstRow.empty())
            firstRow = row;
        previousRow = row;
        previousLines = lines;
    }
    std::printf("\nPeak memory of the check from %d to %d lines: %+.1f%%\n", sizes.front(), sizes.back(),
                100.0 * (previousRow[0].peakMiB / firstRow[0].peakMiB - 1.0));
    std::printf("Slowest minus fastest run of the check: up to %.1f%% of its median, the noise that a time "
                "ratio is read against\n",
                100.0 * widestSpread);
}

// A pseudo-terminal whose other end is read, and what came on it kept, until
// every program that writes to it has ended.
class Terminal
{
public:
    Terminal()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            fail("cannot open a pseudo-terminal");
        m_name = ptsname(m_master);
        // Held open here, so that the reader sees no end before the program
        // has opened its side.
        m_slave = open(m_name.c_str(), O_RDWR | O_NOCTTY);
        if (m_slave < 0)
            fail("cannot open " + m_name);
        m_reader = std::thread([this] {
            char buffer[4096];
            for (ssize_t got; (got = read(m_master, buffer, sizeof buffer)) > 0;)
                m_shown.append(buffer, std::size_t(got));
        });
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    ~Terminal()
    {
        if (m_reader.joinable())
            shown();
        close(m_master);
    }
    const char *name() const { return m_name.c_str(); }
    // Once the programs on it have ended: what they wrote.
    const std::string &shown()
    {
        close(m_slave);
        m_reader.join();
        return m_shown;
    }

private:
    int m_master;
    int m_slave;
    std::string m_name;
    std::thread m_reader;
    std::string m_shown;
};

// Instructions executed by the check, by the check with a terminal on its
// standard error (where it draws its status line) and by the read-and-query
// loop, counted by callgrind; they run side by side, as the count does not
// depend on it.
void countInstructions(const std::vector<int> &sizes, const fs::path &work)
{
    const std::string valgrind = onPath("valgrind");
    if (valgrind.empty())
        fail("valgrind is not on the PATH; install it (Debian package valgrind)");
    std::printf("s19bench: instructions counted by callgrind; s19check %s, Qt %s\n\n", BUILD_TYPE_TEXT,
                QT_VERSION_TEXT);
    std::printf(
        "| lines | check instructions | with terminal | read+pos instructions | terminal / check | check / "
        "read+pos |\n|---:|---:|---:|---:|---:|---:|\n");
    for (const int lines : sizes) {
        const fs::path dir = work / std::to_string(lines);
        makeSrec(dir, lines);
        const auto underCallgrind
            = [&](const std::string &name, std::vector<std::string> program, const char *err = nullptr) {
                  program.insert(program.begin(),
                                 {valgrind, "-q", "--tool=callgrind",
                                  "--callgrind-out-file=" + (dir / (name + ".callgrind")).string()});
                  return startProcess(program, dir, dir / (name + ".out"), err);
              };
        Terminal terminal;
        const Child check = underCallgrind("check", {S19CHECK_BIN});
        const Child onTerminal = underCallgrind("terminal", {S19CHECK_BIN}, terminal.name());
        const Child loop = underCallgrind("read+pos", {READLOOP_BIN, "stream-readline-pos"});
        finishProcess(check);
        finishProcess(onTerminal);
        finishProcess(loop);
        verifyReport(dir / "check.out", lines);
        verifyReport(dir / "terminal.out", lines);
        if (terminal.shown().find(" records, ") == std::string::npos)
            fail("s19check drew no status line on the terminal");
        const double checkCount = callgrindTotal(dir / "check.callgrind");
        const double terminalCount = callgrindTotal(dir / "terminal.callgrind");
        const double loopCount = callgrindTotal(dir / "read+pos.callgrind");
        std::printf("| %d | %.0f | %.0f | %.0f | %.5f | %.5f |\n", lines, checkCount, terminalCount,
                    loopCount, terminalCount / checkCount, checkCount / loopCount);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const char *usage = "usage: s19bench [--runs N] [--data FILE] LINES...\n"
                        "       s19bench --instructions LINES...";
    int runs = 3;
    bool instructions = false;
    std::string dataFile;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = count(argv[++i]);
        else if (arg == "--data" && i + 1 < argc)
            dataFile = argv[++i];
        else if (arg == "--instructions")
            instructions = true;
        else if (count(argv[i]) > 0)
            sizes.push_back(count(argv[i]));
        else
            fail(usage);
    }
    if (sizes.empty() || runs < 1)
        fail(usage);
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());

    char dirTemplate[] = "/tmp/s19bench.XXXXXX";
    if (!mkdtemp(dirTemplate))
        fail("cannot make a temporary directory");
    const fs::path work = dirTemplate;
    if (instructions)
        countInstructions(sizes, work);
    else {
        std::FILE *data = dataFile.empty() ? nullptr : std::fopen(dataFile.c_str(), "w");
        if (!dataFile.empty() && !data)
            fail("cannot write " + dataFile);
        timeRuns(sizes, runs, work, data);
        if (data && std::fclose(data) != 0)
            fail("cannot write " + dataFile);
    }
    fs::remove_all(work);
    return 0;
}
