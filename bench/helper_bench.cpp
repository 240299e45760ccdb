// helper-bench: the indexing helper as the main program meets it.
//
//   helper-bench DIR [--runs N] [--status N] [--content]
//
// DIR is an application-support folder whose index an earlier
// `tarnix-bench walk ROOT --app-support DIR` wrote. Each run starts
// build/bin/tarnix-helper (beside this program) as a child over pipes and
// takes the time from posix_spawn until its "READY" line arrived (cold
// start: a new process mapping and verifying the snapshot); then sends
// STATUS N times, one at a time, timing each round trip, and ends it with
// QUIT. Without --content the helper runs with --no-content.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The floating-point duration keeps the fraction, so a 25 µs span comes back as 0.025, not 0.
double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The parent's side of one child: `in` is the write end of its standard input, `out` the read end
// of its standard output. There is no destructor; finish() closes both and reaps the process.
struct Helper {
    pid_t pid = -1;
    int in = -1, out = -1;
    // Bytes read beyond the last returned line, kept for the next line() call.
    std::string buf;

    // Blocks until a whole line is buffered and returns it without its newline. On end of file or
    // a read error it returns false and leaves `l` as it was.
    bool line(std::string& l) {
        for (;;) {
            if (auto nl = buf.find('\n'); nl != std::string::npos) {
                l = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                return true;
            }
            char chunk[4096];
            const ssize_t n = ::read(out, chunk, sizeof chunk);
            if (n <= 0) return false;
            buf.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // A short write counts as failure; the requests are a few bytes, which a pipe takes whole.
    bool send(const std::string& s) {
        return ::write(in, s.data(), s.size()) == static_cast<ssize_t>(s.size());
    }
};

std::string selfDir() {
    char p[4096];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", p, sizeof p - 1);
    if (n <= 0) return ".";
    std::string s(p, static_cast<std::size_t>(n));
    return s.substr(0, s.rfind('/'));
}

bool start(Helper& h, const std::string& binary, const std::string& dir, bool content) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child, which would otherwise hold its
    // own input open and never see it end. The dup2 copies on 0 and 1 lose the flag and survive
    // the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> args{binary, "--app-support", dir};
    if (!content) args.emplace_back("--no-content");
    std::vector<char*> av;
    // These pointers lead into `args`, which must not change until the spawn has returned.
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    const int rc = ::posix_spawn(&h.pid, binary.c_str(), &fa, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // With the child's ends closed here, reading `out` reaches end of file once the child exits;
    // finish() relies on that.
    h.in = in[1];
    h.out = out[0];
    return rc == 0;
}

// Drains the remaining output before waiting, so a child still writing can't block on a full pipe.
// Returns the exit status, or -1 if the child didn't exit normally.
int finish(Helper& h) {
    h.send("QUIT\n");
    std::string l;
    while (h.line(l)) {
    }
    ::close(h.in);
    ::close(h.out);
    int st = 0;
    ::waitpid(h.pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: helper-bench DIR [--runs N] [--status N] [--content]\n");
        return 2;
    }
    const std::string dir = argv[1];
    int runs = 5;
    int statuses = 10'000;
    bool content = false;
    for (int i = 2; i < argc; ++i) {
        // An option given last, without its value, falls through to the unknown-argument error.
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--status") && i + 1 < argc) {
            statuses = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--content")) {
            content = true;
        } else {
            std::fprintf(stderr, "helper-bench: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    const std::string binary = selfDir() + "/tarnix-helper";

    std::vector<double> ready;
    std::vector<double> trips;
    std::string statusLine;
    for (int r = 0; r < runs; ++r) {
        Helper h;
        // Taken before start(), so creating the pipes and spawning count towards the time to
        // READY.
        const auto t0 = Clock::now();
        if (!start(h, binary, dir, content)) {
            std::fprintf(stderr, "helper-bench: cannot start %s\n", binary.c_str());
            return 1;
        }
        std::string l;
        if (!h.line(l) || l != "READY") {
            std::fprintf(stderr, "helper-bench: no READY (got '%s', status %d)\n", l.c_str(),
                         finish(h));
            return 1;
        }
        ready.push_back(ms(Clock::now() - t0));
        for (int i = 0; i < statuses; ++i) {
            const auto s0 = Clock::now();
            // The next request waits for this reply, so a trip never includes queueing behind
            // another.
            if (!h.send("STATUS\n") || !h.line(l)) {
                std::fprintf(stderr, "helper-bench: STATUS failed\n");
                return 1;
            }
            // Milliseconds to microseconds.
            trips.push_back(ms(Clock::now() - s0) * 1000.0);
            statusLine = l;
        }
        // A run counts as good only if the helper also exits with 0 after QUIT.
        if (const int st = finish(h); st != 0) {
            std::fprintf(stderr, "helper-bench: helper ended with status %d\n", st);
            return 1;
        }
    }
    std::printf("start to READY (ms, %d runs): min %.1f median %.1f max %.1f\n", runs,
                percentile(ready, 0), percentile(ready, 0.5), percentile(ready, 1));
    std::printf("STATUS round trip (us, %zu trips): p50 %.1f p99 %.1f max %.1f\n", trips.size(),
                percentile(trips, 0.5), percentile(trips, 0.99), percentile(trips, 1));
    std::printf("last reply: %s\n", statusLine.c_str());
    return 0;
}
