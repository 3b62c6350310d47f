#include "convert/avi_writer.h"

struct CAviWriter::State {
    std::string path;
    std::string error = "not implemented";
};

AviRate AviRateFromFrameRate(double) { return {}; }
std::vector<AviCodecChoice> AvailableAviCodecs() { return {}; }
CAviWriter::CAviWriter(std::string outputPath, int, int) : m_state(std::make_unique<State>()) {
    m_state->path = std::move(outputPath);
}
CAviWriter::~CAviWriter() = default;
int CAviWriter::Open(const AviCompressorChooser&, const BITMAPINFOHEADER&, AviRate) { return 0; }
bool CAviWriter::AddFrame(const void*, size_t) { return false; }
bool CAviWriter::IsReady() const { return false; }
int CAviWriter::GetFrameCount() const { return 0; }
const std::string& CAviWriter::GetLastError() const { return m_state->error; }
