// The loopback rule: the assistant talks only to model servers on this
// computer. An address is used only when libcurl's URL parser reads it as an
// http or https URL whose host is localhost, 127.0.0.1 or ::1 and that
// carries no user name, password or login options. The parsed handle is the
// one every request is made with (CURLOPT_CURLU), so the check and the
// connection never read the address differently.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix::assist {

// An owned libcurl URL handle.
class CurlUrl {
  public:
    CurlUrl();
    CurlUrl(const CurlUrl& other);
    CurlUrl& operator=(const CurlUrl& other);
    CurlUrl(CurlUrl&&) noexcept = default;
    CurlUrl& operator=(CurlUrl&&) noexcept = default;
    ~CurlUrl() = default;

    CURLU* get() const { return handle_.get(); }
    // One part as libcurl gives it, or nothing when the URL has none.
    std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const;
    // The whole URL as libcurl writes it.
    std::string text() const;
    // This URL with `component` appended to its path after one "/".
    CurlUrl appending(std::string_view component) const;
    // `location` resolved against this URL (absolute or relative), or nothing.
    std::optional<CurlUrl> resolving(const std::string& location) const;

  private:
    struct Free {
        void operator()(CURLU* h) const { curl_url_cleanup(h); }
    };
    std::unique_ptr<CURLU, Free> handle_;
};

// A model server address that passed the loopback rule.
class ServerURL {
  public:
    // The text as typed, trimmed: shown in messages as {address}.
    const std::string& text() const { return text_; }
    const CurlUrl& url() const { return url_; }
    // "127.0.0.1:11434", "[::1]:1234", "localhost".
    std::string destination() const;

  private:
    friend std::optional<ServerURL> serverURL(std::string_view);
    ServerURL(std::string text, CurlUrl url) : text_(std::move(text)), url_(std::move(url)) {}
    std::string text_;
    CurlUrl url_;
};

// The text trimmed of white space and line breaks when it obeys the loopback
// rule, else nothing.
std::optional<ServerURL> serverURL(std::string_view text);

// The address as it may be shown or spoken: a user-info part before the host
// (a password among it) becomes "…@".
std::string shownAddress(std::string_view text);

// Whether a connected peer is on this computer: 127.0.0.0/8 or ::1.
bool isLoopbackPeer(const char* ip);

}  // namespace tarnix::assist
