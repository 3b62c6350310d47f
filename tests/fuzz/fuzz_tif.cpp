// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: the TIFF reader.
#include "fuzz_reader.h"

TESSALINE_FUZZ_READER(ReadTif)
