// SPDX-License-Identifier: GPL-2.0-or-later
// AVI codecs chosen without a dialog, for the tests whose subject is not the choosing.
#pragma once

#include <string>
#include <utility>

#include "convert/avi_writer.h"

namespace testsupport {

// A chooser that always answers with `codec` (a name as AvailableAviCodecs() gives it) and
// leaves the codec's settings at their defaults.
inline AviCompressorChooser chooseAviCodec(std::string codec) {
    return [codec = std::move(codec)](std::string& name) {
        name = codec;
        return true;
    };
}

// Raw frames: what a render test writes when the AVI's codec is not what it checks.
inline const AviCompressorChooser kUncompressed = chooseAviCodec("uncompressed");

}  // namespace testsupport
