// Fuzz target: the WBMP reader.
#include "fuzz_reader.h"

TESSALINE_FUZZ_READER(ReadWbmp)
