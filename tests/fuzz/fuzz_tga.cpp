// Fuzz target: the TGA reader.
#include "fuzz_reader.h"

TESSALINE_FUZZ_READER(ReadTga)
