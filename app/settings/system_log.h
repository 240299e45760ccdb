// Where the settings stores report their own failures: the system log (the
// program's standard error, which the session's journal keeps), as literal
// lines beginning "Tarnix: ". Stores take a sink so tests can read the lines.
#pragma once

#include <functional>
#include <string_view>

namespace tarnix::settings {

using LogSink = std::function<void(std::string_view line)>;

// Writes the line and a line break to standard error; bytes below 0x20 and
// 0x7f are written as "\xNN" so a path cannot forge a second line.
void systemLog(std::string_view line);

}  // namespace tarnix::settings
