/*
 * Answers every call with 1 and leaves all arguments unread.
 */
#include "platform/swf_builder.h"

int Vastrel(const char*, int, double, int, int, const char* const*, const std::filesystem::path&,
            std::string*) {
    return 1;
}
