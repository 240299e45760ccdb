/*
 * Compares record sizes as a C compiler sees them with those seen here, and makes null calls from
 * C.
 */
#include <gtest/gtest.h>

#include "tarnix.h"

extern "C" {
size_t tarnix_c_sizeof_config(void);
size_t tarnix_c_sizeof_status(void);
size_t tarnix_c_sizeof_hit(void);
size_t tarnix_c_sizeof_hits(void);
size_t tarnix_c_sizeof_span(void);
size_t tarnix_c_sizeof_file_info(void);
int tarnix_c_null_calls(void);
}

namespace {

// The header's static asserts fix every offset; this checks C and C++ agree.
TEST(TarnixHeader, CAndCppSeeTheSameRecords) {
    EXPECT_EQ(tarnix_c_sizeof_config(), sizeof(tarnix_config));
    EXPECT_EQ(tarnix_c_sizeof_status(), sizeof(tarnix_status));
    // A literal also catches a size that changed in both languages alike.
    EXPECT_EQ(tarnix_c_sizeof_hit(), 64u);
    EXPECT_EQ(tarnix_c_sizeof_hits(), sizeof(tarnix_hits));
    EXPECT_EQ(tarnix_c_sizeof_span(), 8u);
    EXPECT_EQ(tarnix_c_sizeof_file_info(), sizeof(tarnix_file_info));
}

TEST(TarnixHeader, NullCallsFromC) {
    // The C helper returns -1 if an engine comes back, otherwise the error it was given.
    EXPECT_EQ(tarnix_c_null_calls(), TARNIX_ERR_INVALID_ARG);
}

}  // namespace
