/*
 * Checks the text of file sizes from zero to the exabyte range in a fixed locale.
 */
#include "preview/core/file_size_text.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace tarnix::preview {
namespace {

TEST(FileSizeText, OneFormForEverySize) {
    const QLocale previous;
    // fileSizeText formats with the default locale, so it is set to C here and put back at the
    // end.
    QLocale::setDefault(QLocale::c());
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},   {1, "1 byte"},         {999, "999 bytes"},
        {1500, "1.5 kB"}, {5'000'000, "5.0 MB"}, {9'300'000'000'000'000'000ull, "9.3 EB"},
    };
    for (const Case& c : cases) EXPECT_EQ(fileSizeText(c.bytes), QString::fromUtf8(c.text));
    QLocale::setDefault(previous);
}

}  // namespace
}  // namespace tarnix::preview
