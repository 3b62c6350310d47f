// Fuzz target: the ICO reader.
#include "fuzz_reader.h"

TESSALINE_FUZZ_READER(ReadIco)
