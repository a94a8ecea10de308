#pragma once
// Decoding text that arrives in pieces, and decoding a counted
// number of UTF-16 units. Splitting the bytes anywhere gives the same text as decoding them
// whole: an incomplete character at the end of a piece (a UTF-8 sequence, a double-byte lead
// byte, half a UTF-16 unit) is held back and completed by the next piece, and flushed at the end
// as the system converts it there. Nothing is read past the bytes given.
#include <windows.h>

#include "text/charset.h"

namespace quon {

// The lead bytes of a double-byte code page (none for the other kinds).
class LeadBytes {
public:
    explicit LeadBytes(const Charset& charset) noexcept;
    bool Any() const noexcept { return m_fAny; }
    bool operator[](unsigned char b) const noexcept { return m_rgf[b]; }

private:
    bool m_fAny = false;
    bool m_rgf[256] = {};
};

// How many of the cb bytes at pb decode the same whether or not more bytes follow: cb, or the
// start of an incomplete character at their end.
int CompleteLength(const Charset& charset, const LeadBytes& lead, const char* pb, int cb) noexcept;

// Decodes cb bytes that more bytes follow, starting at a character there (a line's text before
// its line end, a piece up to CompleteLength), as one call over all the data decodes them: a bad
// UTF-8 sequence at their end is one U+FFFD, not taken to the end with what follows it. Into cch
// units of room (MaxDecodedLength); returns the units written, -1 when the room is too small.
int DecodeFollowed(const Charset& charset, const char* pb, int cb, wchar_t* pwch, int cch) noexcept;

class PieceDecoder {
public:
    explicit PieceDecoder(const Charset& charset) noexcept;
    PieceDecoder(const PieceDecoder&) = delete;
    PieceDecoder& operator=(const PieceDecoder&) = delete;

    // Units of room Decode needs for cb more bytes (those held back included), and Finish.
    int RoomFor(int cb) const noexcept;
    // Decodes the next cb bytes of the data into cch units of room (RoomFor(cb)); returns the
    // units written (-1 when the room is too small). An incomplete character at their end is
    // held back.
    int Decode(const char* pb, int cb, wchar_t* pwch, int cch) noexcept;
    // The end of the data: writes what is held back as the system converts it there (U+FFFD for
    // half a UTF-16 unit) and returns the units written.
    int Finish(wchar_t* pwch, int cch) noexcept;
    // Bytes held back.
    int Held() const noexcept { return m_cbHeld; }

private:
    // Decodes the complete part of cb bytes and holds back the rest; returns the units written.
    int DecodeAndHold(const char* pb, int cb, wchar_t* pwch, int cch) noexcept;

    Charset m_charset;
    LeadBytes m_lead;
    char m_rgbHeld[4] = {};
    int m_cbHeld = 0;
};

// Bytes DecodeCount looks at, at most, for cchWanted units; as many units of room it needs.
int CountWindow(const Charset& charset, int cchWanted) noexcept;

// Decodes at most cchWanted units from the start of the cb bytes at pb into cchRoom units of
// room (CountWindow(cchWanted), or MaxDecodedLength(cb) when that is less): one fewer when the
// last would be the first half of a surrogate pair whose second half follows. Returns the bytes
// those units took (so that decoding the rest from there gives the rest of the text) and sets
// *pcch to the units. fEnd: the bytes run to the end of the data (else an incomplete character
// at their end is left for later).
int DecodeCount(const Charset& charset, const LeadBytes& lead, const char* pb, int cb, bool fEnd,
                int cchWanted, wchar_t* pwch, int cchRoom, int* pcch) noexcept;

}  // namespace quon
