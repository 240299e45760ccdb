// The rule of what an HTML preview may load, on arbitrary resource
// references (as a page writes them, alone and against the page's own
// folder): only inline "data:", "about:" and "blob:" URLs go ahead, never a
// reference the page's folder resolves; a "data:" payload never decodes to
// more bytes than it was written in; and bytes written into a "data:" URL,
// as Base64 or percent-encoded, decode to themselves under their media type.
#include <QUrl>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "preview/core/html_resource_rule.h"

using tarnix::fuzz::require;
using tarnix::preview::HtmlResourceRule;

namespace {

void check(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const bool inline_ = scheme == u"data"_qs || scheme == u"about"_qs || scheme == u"blob"_qs;
    require(HtmlResourceRule::allows(url) == inline_);
    const std::optional<HtmlResourceRule::Inline> data = HtmlResourceRule::decodeData(url);
    if (!data) return;
    require(scheme == u"data"_qs);
    require(data->bytes.size() <= url.toEncoded().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string mediaType = input.ConsumeRandomLengthString(40);
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QString reference = QString::fromStdString(rest);

    check(QUrl(reference));
    check(QUrl(reference, QUrl::StrictMode));
    const QUrl page = QUrl::fromLocalFile(u"/home/user/pages/page.html"_qs);
    const QUrl resolved = page.resolved(QUrl(reference));
    check(resolved);
    if (QUrl(reference).isRelative()) require(!HtmlResourceRule::allows(resolved));

    // A payload written into a "data:" URL under a media type ("type/subtype"
    // of the characters media types use) reads back whole.
    QByteArray type;
    for (const char c : mediaType)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')
            type += c;
    if (type.size() >= 2)
        type.insert(type.size() / 2, '/');
    else
        type.clear();
    const QByteArray bytes = QByteArray::fromStdString(rest);
    for (const bool base64 : {true, false}) {
        const QByteArray encoded = "data:" + type + (base64 ? ";base64," : ",") +
                                   (base64 ? bytes.toBase64() : bytes.toPercentEncoding());
        const std::optional<HtmlResourceRule::Inline> decoded =
            HtmlResourceRule::decodeData(QUrl::fromEncoded(encoded));
        require(decoded && decoded->bytes == bytes &&
                decoded->mediaType == QString::fromLatin1(type));
    }
    return 0;
}
