// One run of a program the user installed (a launcher plug-in): started from
// a descriptor that was opened and vetted beforehand, so what was checked is
// what runs; with exactly the environment given and nothing inherited; in a
// process group of its own under a reaper of its own (a child subreaper);
// fed its standard input and drained of its output under a time limit. When
// the program exits, or the run passes the limit or is stopped, everything
// it started ends, so no descendant outlives it, not even one that left for
// a session of its own (setsid).
//
//   BoundedRunSpec spec{...};
//   BoundedRunResult r = runBounded(spec, stopToken);   // blocks: call it on a worker
//   if (r.launchError) ...; else if (r.timedOut) ...; else use r.output, r.status
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnix::platform {

struct BoundedRunSpec {
    int executable = -1;            // open descriptor of the program (not consumed)
    int workingFolder = -1;         // open descriptor of the folder to run in (not consumed)
    std::string argv0;              // the program's own name in its argument list
    std::vector<std::string> args;  // the arguments after argv0
    std::vector<std::string> env;   // "NAME=value" entries: the whole environment
    // Bytes written to standard input, which is then closed; none: standard
    // input is closed at once (the program reads end of file).
    std::optional<std::string> input;
    std::chrono::milliseconds limit{10000};
    // After the limit: terminate, then kill the group when this has passed.
    std::chrono::milliseconds grace{100};
    std::size_t outputCap = 1048576;  // bytes kept; the rest is read and dropped
};

struct BoundedRunResult {
    std::optional<int> launchError;  // errno of a failed start; nothing else is set then
    bool timedOut = false;           // the limit passed (or the run was stopped)
    int status = 0;                  // exit code, or 128 + the signal that ended it
    std::string output;              // standard output and standard error together
};

// Blocks until the program has ended and its output is drained (after it
// exits, what it wrote last is still read), or until the limit or `stop`
// ends the group.
BoundedRunResult runBounded(const BoundedRunSpec& spec, std::stop_token stop = {});

}  // namespace tarnix::platform
