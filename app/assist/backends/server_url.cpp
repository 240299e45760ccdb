#include "assist/backends/server_url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tarnix::assist {
namespace {

std::string trimmedText(std::string_view text) {
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

CurlUrl::CurlUrl() : handle_(curl_url()) {}

CurlUrl::CurlUrl(const CurlUrl& other) : handle_(curl_url_dup(other.get())) {}

CurlUrl& CurlUrl::operator=(const CurlUrl& other) {
    if (this != &other) handle_.reset(curl_url_dup(other.get()));
    return *this;
}

std::optional<std::string> CurlUrl::part(CURLUPart which, unsigned flags) const {
    char* out = nullptr;
    if (curl_url_get(handle_.get(), which, &out, flags) != CURLUE_OK || out == nullptr)
        return std::nullopt;
    std::string value(out);
    curl_free(out);
    return value;
}

std::string CurlUrl::text() const {
    return part(CURLUPART_URL).value_or(std::string());
}

CurlUrl CurlUrl::appending(std::string_view component) const {
    CurlUrl copy(*this);
    std::string path = part(CURLUPART_PATH).value_or("/");
    if (path.empty() || path.back() != '/') path += '/';
    path += component;
    curl_url_set(copy.get(), CURLUPART_PATH, path.c_str(), 0);
    return copy;
}

std::optional<CurlUrl> CurlUrl::resolving(const std::string& location) const {
    CurlUrl copy(*this);
    if (curl_url_set(copy.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return copy;
}

std::string ServerURL::destination() const {
    std::string host = url_.part(CURLUPART_HOST).value_or(std::string());
    if (host.empty()) return text_;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    if (const auto port = url_.part(CURLUPART_PORT)) host += ":" + *port;
    return host;
}

std::optional<ServerURL> serverURL(std::string_view text) {
    std::string trimmed = trimmedText(text);
    if (trimmed.empty()) return std::nullopt;
    CurlUrl url;
    if (curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const std::string scheme = lower(url.part(CURLUPART_SCHEME).value_or(std::string()));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const std::string host = lower(url.part(CURLUPART_HOST).value_or(std::string()));
    if (host != "localhost" && host != "127.0.0.1" && host != "[::1]" && host != "::1")
        return std::nullopt;
    if (url.part(CURLUPART_USER) || url.part(CURLUPART_PASSWORD) || url.part(CURLUPART_OPTIONS))
        return std::nullopt;
    // libcurl reads "http://a@b" with an empty user as no user; the typed
    // text decides.
    const std::size_t start = trimmed.find("://");
    const std::size_t authorityEnd = trimmed.find_first_of("/?#", start + 3);
    if (trimmed.substr(0, authorityEnd).find('@', start) != std::string::npos) return std::nullopt;
    return ServerURL(std::move(trimmed), std::move(url));
}

std::string shownAddress(std::string_view text) {
    const std::size_t scheme = text.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
    const std::size_t at = text.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(text);
    std::string shown(text.substr(0, start));
    shown += "\u2026@";
    shown += text.substr(at + 1);
    return shown;
}

bool isLoopbackPeer(const char* ip) {
    if (ip == nullptr) return false;
    in_addr v4{};
    if (inet_pton(AF_INET, ip, &v4) == 1)
        return (reinterpret_cast<const unsigned char*>(&v4.s_addr))[0] == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, ip, &v6) == 1)
        return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

}  // namespace tarnix::assist
