// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: the metafile reader (WMF and EMF).
#include "fuzz_reader.h"

TESSALINE_FUZZ_READER(ReadWmf)
