/*
 * Converts between the comma-separated attribute value and a list of names. Reading splits and
 * trims; writing checks each name, joins them and sets or removes the attribute. Both use the same
 * path and value limits, so a value written here fits the buffer that reads it.
 */
#include "platform/files/xdg_tags.h"

#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace tarnix::platform {

tarnix::Result<std::vector<std::string>> readXdgNames(std::string_view path) {
    if (path.size() >= kTagPathMax) return tarnix::Error::NameTooLong;
    const std::string cpath(path);
    std::array<std::uint8_t, kTagValueMaxBytes> buf;
    ssize_t n;
    do {
        n = ::lgetxattr(cpath.c_str(), kXdgTagsAttr, buf.data(), buf.size());
    } while (n < 0 && errno == EINTR);
    std::vector<std::string> names;
    if (n < 0) {
        if (errno == ENODATA) return names;
        // The value is larger than the buffer. It is reported instead of cut short, since a
        // partial list written back would lose tags.
        if (errno == ERANGE) return tarnix::Error::FileTooBig;
        if (errno == ENOTSUP) return tarnix::Error::Unavailable;
        return tarnix::errorFromErrno(errno);
    }
    std::string_view value(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
    // Takes one piece per round: "Red,, work" followed by a newline gives "Red", an empty piece
    // that is dropped, and "work". Without a further comma the rest is the last piece and `value`
    // becomes empty.
    while (!value.empty()) {
        const auto comma = value.find(',');
        std::string_view piece = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t' ||
                                  piece.back() == '\n' || piece.back() == '\r'))
            piece.remove_suffix(1);
        if (!piece.empty()) names.emplace_back(piece);
    }
    return names;
}

tarnix::Status writeXdgNames(std::string_view path, std::span<const std::string> names) {
    if (path.size() >= kTagPathMax) return tarnix::Error::NameTooLong;
    std::string value;
    for (const std::string& name : names) {
        // A comma inside a name would read back as two tags. The check comes before any system
        // call, so a bad name leaves the attribute as it was.
        if (name.empty() || name.find_first_of(",\n\r") != std::string::npos)
            return tarnix::Error::InvalidArg;
        if (!value.empty()) value += ',';
        value += name;
    }
    const std::string cpath(path);
    if (value.empty()) {
        // ENODATA means there was nothing to remove, which is already the wanted state.
        if (::lremovexattr(cpath.c_str(), kXdgTagsAttr) == 0 || errno == ENODATA) return {};
        return tarnix::errorFromErrno(errno);
    }
    if (value.size() > kTagValueMaxBytes) return tarnix::Error::FileTooBig;
    if (::lsetxattr(cpath.c_str(), kXdgTagsAttr, value.data(), value.size(), 0) != 0)
        return errno == ENOTSUP ? tarnix::Status{tarnix::Error::Unavailable}
                                : tarnix::errorFromErrno(errno);
    return {};
}

}  // namespace tarnix::platform
