// SPDX-License-Identifier: GPL-2.0-or-later
// The one way the engine reports a failure below its public classes: a code that callers
// branch on and a message that people read.
//
// Callers decide by the code ("another reader may take these bytes" against "this file is
// broken"), never by searching the message. The message is complete on its own, names the
// file or the format, and is what a front end shows. A default-constructed Status is success.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tessaline {

enum class ErrorCode : uint8_t {
    kOk = 0,
    kNotThisFormat,  // the bytes are some other kind of file: another reader may take them
    kDamaged,        // the format is right but the data is broken, truncated or contradictory
    kUnsupported,    // a valid file in a variant that is not read or written here
    kTooLarge,       // over a size budget (pixels, frames, file length)
    kOutOfMemory,    // an allocation failed
    kIo,             // the system refused: open, read, write, rename, no space
    kCancelled,      // a stop was requested, or the user declined
};

// A short lower-case name of the code ("not this format", "damaged", ...).
constexpr const char* ErrorCodeName(ErrorCode code) {
    switch (code) {
        case ErrorCode::kOk:
            return "ok";
        case ErrorCode::kNotThisFormat:
            return "not this format";
        case ErrorCode::kDamaged:
            return "damaged";
        case ErrorCode::kUnsupported:
            return "unsupported";
        case ErrorCode::kTooLarge:
            return "too large";
        case ErrorCode::kOutOfMemory:
            return "out of memory";
        case ErrorCode::kIo:
            return "input/output error";
        case ErrorCode::kCancelled:
            return "cancelled";
    }
    return "unknown";
}

class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(ErrorCode code, std::string message) : m_code(code), m_message(std::move(message)) {
        if (m_code != ErrorCode::kOk && m_message.empty()) m_message = ErrorCodeName(m_code);
    }

    static Status Ok() { return Status(); }

    bool ok() const { return m_code == ErrorCode::kOk; }
    explicit operator bool() const { return ok(); }
    ErrorCode code() const { return m_code; }
    // Empty on success.
    const std::string& message() const { return m_message; }

  private:
    ErrorCode m_code = ErrorCode::kOk;
    std::string m_message;
};

}  // namespace tessaline
