#pragma once
// Line ends in a charset's bytes: LF, CR LF or a CR alone, all three always, in the charset's own
// units (LF is 0A 00 in UTF-16LE, 00 0A in UTF-16BE). In UTF-8 and the code pages 0A and 0D are
// always line ends: no UTF-8 continuation byte and no trail byte of a double-byte code page
// (932: 40-7E, 80-FC; 936: 40-7E, 80-FE; 949: 41-5A, 61-7A, 81-FE; 950: 40-7E, A1-FE) takes
// those values.
#include "text/charset.h"

namespace quon {

struct LineEnd {
    // Bytes of text before the line end; all the whole units searched when none was found.
    int cbText = 0;
    // Bytes of the line end (one or two units); 0 when none was found.
    int cbEnd = 0;
    // A CR ends the bytes searched and more follow: whether an LF comes after it is for the next
    // bytes to tell (search again from cbText with them).
    bool fUndecided = false;
};

// The first line end in the cb bytes at pb, which start at a unit boundary. fEnd: they run to
// the end of the data, so a CR at their end stands alone.
LineEnd FindLineEnd(const Charset& charset, const char* pb, int cb, bool fEnd) noexcept;

}  // namespace quon
