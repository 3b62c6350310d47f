// SPDX-License-Identifier: GPL-2.0-or-later
// The libjpeg error manager shared by the JPEG reader and writer.
//
// libjpeg reports a fatal error by calling error_exit, which must not return; ours longjmps
// back to the setjmp in the small C-style function that made the failing call. Those
// functions keep only C locals, so the jump skips no destructor; every C++ object (the
// picture, buffers) is owned by their callers.
#pragma once

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>

namespace codecs::jpeg {

struct ErrorManager {
    jpeg_error_mgr mgr;  // first, so that libjpeg's err pointer is also ours
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;     // the data ended before the image did
    bool tooManyScans;  // progressive data with more scans than any real file has
};

inline void errorExit(j_common_ptr c) {
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings are not printed; the one that matters, a file cut short, is remembered.
inline void emitMessage(j_common_ptr c, int level) {
    if (level >= 0) return;
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    if (c->err->msg_code == JWRN_JPEG_EOF) e->truncated = true;
    c->err->num_warnings++;
}

inline void outputMessage(j_common_ptr) {}

inline void install(ErrorManager& e) {
    jpeg_std_error(&e.mgr);
    e.mgr.error_exit = errorExit;
    e.mgr.emit_message = emitMessage;
    e.mgr.output_message = outputMessage;
    e.message[0] = '\0';
    e.truncated = false;
    e.tooManyScans = false;
}

}  // namespace codecs::jpeg
