// Fuzz target: the PCX reader.
#include "fuzz_reader.h"

TESSALINE_FUZZ_READER(ReadPcx)
