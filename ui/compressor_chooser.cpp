// Placeholder until the compressor chooser lands.
#include "ui/prompts.h"

bool Prompts::ChooseCompressor(QWidget*, CompressorChoice&) {
    return false;
}
