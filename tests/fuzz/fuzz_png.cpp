// Fuzz target: the PNG reader.
#include "fuzz_reader.h"

TESSALINE_FUZZ_READER(ReadPng)
