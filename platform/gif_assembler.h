// The GIF assembler: takes a whirlgif-style command line and writes one animated GIF.
//   argv: "whirlgif" "-o" OUTPUT "-l" "-time" D FRAME...
// "-l" loops forever. D is the length of the whole animation in tenths of a second; frame k
// (from 0) of N gets max(2, floor((k+1)*10*D/N) - delays already given) hundredths.
// Frame names without a folder are resolved against `baseDir`. Frame files are only read.
#pragma once

#include <filesystem>
#include <string>

// 0 on success, non-zero on failure (with a reason in `error` when given).
int AssembleGif(int argc, const char* const* argv, const std::filesystem::path& baseDir,
                std::string* error = nullptr);
