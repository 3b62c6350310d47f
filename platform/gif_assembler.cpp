/*
 * Answers every call with 1, a failure to callers, and touches no file.
 */
#include "platform/gif_assembler.h"

int AssembleGif(int, const char* const*, const std::filesystem::path&, std::string*) { return 1; }
