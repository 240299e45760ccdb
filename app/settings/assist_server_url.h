// The rule every address of a local model server obeys: the assistant talks
// only to servers on this computer. An address is used only when it parses
// as an http or https URL whose host is localhost, 127.0.0.1 or ::1 and
// that carries no user name or password.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnix::settings {

// The text trimmed of white space and line breaks when it is such an
// address, else nothing.
std::optional<std::string> loopbackServerURL(std::string_view text);

}  // namespace tarnix::settings
