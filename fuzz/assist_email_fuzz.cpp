// The assistant's e-mail reader on arbitrary bytes (broken headers, unending
// multipart nesting, bad Base64 and quoted-printable, hostile HTML): it must
// never crash or hang, and a message it accepts keeps the text shape the
// assistant reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "assist/reading/email_message_parser.h"
#include "assist/sources/text_units.h"

using namespace tarnix::assist;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto message = EmailMessageParser::parse(bytes);
    if (message && !message->text().startsWith(u"Subject: "_qs)) std::abort();
    // The HTML reducer on the bytes as text, too.
    const QString stripped = EmailMessageParser::stripHTML(QString::fromUtf8(bytes));
    if (trimmedSpaces(stripped).size() != stripped.size()) std::abort();
    return 0;
}
