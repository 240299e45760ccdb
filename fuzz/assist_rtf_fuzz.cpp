// The assistant's RTF reader on arbitrary bytes (unbalanced and deep groups,
// cut control words, huge \bin and \uc counts, bytes of any code page): it
// must never crash or hang, and RTF it reads gives no more UTF-16 units than
// it has bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "assist/reading/rtf_reader.h"

using namespace tarnix::assist;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        "{\\rtf1" + QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> text = RtfReader::plainText(bytes);
    if (!text || text->size() > bytes.size()) std::abort();
    return 0;
}
