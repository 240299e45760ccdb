// The helper's main function: command line, policy, bridge library, the
// attached engine, READY, the command loop and the shut-down.
//
// Standard output carries only protocol lines; every diagnostic goes to
// standard error, with control bytes of outside text escaped, so that no file
// or folder name can make a line the main program would read as protocol
// (in service mode standard error is the same pipe as standard output).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnix::helper {

// The executable folder ending that selects service mode.
inline constexpr std::string_view kServiceDirSuffix = "/app.tarnix.helper.xpc/Contents/MacOS";

// Runs one life of the helper with `args` (program name at index 0).
// Success after QUIT, the end of input, an input failure, a failed TEXT body,
// --help or --version; a named error otherwise (NoSnapshot or
// CorruptSnapshot when there is no usable index yet, after its message).
// Usage errors and the fatal texts end the process from here with their
// status.
Status run(std::span<const std::string> args);

// The worker main the bridge's service calls once per request: 2 when argc
// is below 1, else run's result as a status (0, 3 for no index, 1 otherwise),
// without an "error:" line.
int serviceMain(int argc, char** argv);

// The process entry: service mode when the executable's folder ends with
// kServiceDirSuffix, else one run as the main program's child.
int processMain(int argc, char** argv);

// The engine's log callback with --verbose: "[level] message" on standard
// error, control bytes escaped.
void logCb(void* ctx, std::int32_t level, const char* message);

// The engine's log callback otherwise: error lines only (a store that cannot
// be kept, a commit that fails), as "tarnix-helper: message", which the main
// program writes to its own log; control bytes escaped.
void errorLogCb(void* ctx, std::int32_t level, const char* message);

}  // namespace tarnix::helper
