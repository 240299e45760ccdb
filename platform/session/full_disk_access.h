// The probe of system-wide file access: it lists folders that only such
// access opens and reads the errors, without asking for anything.
//
// Linux has no such permission: a program reads what its user can read, so
// the probe list is empty and the probe answers `notNeeded`. The probe itself
// takes any list (tests give it folders of their own).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::platform {

struct FullDiskAccess {
    enum class Status { granted, denied, unknown, notNeeded };

    // The folders to list, relative to the home folder; none on Linux.
    static std::span<const std::string_view> probeFolders();

    // With no probe folders `notNeeded`. Otherwise the first folder that
    // lists gives `granted`; a missing folder is passed over; an existing one
    // that refuses (EPERM or EACCES) marks a refusal and the probe goes on;
    // any other error is passed over. After every folder: `denied` when one
    // refused, else `unknown`.
    static Status status(const std::string& home,
                         std::span<const std::string_view> folders = probeFolders());
};

}  // namespace tarnix::platform
