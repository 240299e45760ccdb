/* Compiles the C interface header as C: its layout asserts run in C too. */
#include "tarnix.h"

#include <stddef.h>

size_t tarnix_c_sizeof_config(void) {
    return sizeof(tarnix_config);
}
size_t tarnix_c_sizeof_status(void) {
    return sizeof(tarnix_status);
}
size_t tarnix_c_sizeof_hit(void) {
    return sizeof(tarnix_hit);
}
size_t tarnix_c_sizeof_hits(void) {
    return sizeof(tarnix_hits);
}
size_t tarnix_c_sizeof_span(void) {
    return sizeof(tarnix_span);
}
size_t tarnix_c_sizeof_file_info(void) {
    return sizeof(tarnix_file_info);
}

/* Calls that must be harmless with null from a C caller. */
int tarnix_c_null_calls(void) {
    tarnix_file_info info = {0};
    tarnix_err err = TARNIX_OK;
    tarnix_engine_free(NULL);
    tarnix_string_free(NULL);
    tarnix_file_info_free(NULL);
    tarnix_file_info_free(&info);
    if (tarnix_engine_new(NULL, NULL, NULL, &err) != NULL) return -1;
    return (int)err;
}
