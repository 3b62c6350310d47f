// Fuzz target: the BMP reader.
#include "fuzz_reader.h"

TESSALINE_FUZZ_READER(ReadBmp)
