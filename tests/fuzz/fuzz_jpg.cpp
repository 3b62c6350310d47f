// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: the JPEG reader.
#include "fuzz_reader.h"

TESSALINE_FUZZ_READER(ReadJpg)
