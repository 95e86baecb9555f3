// The keyword tables of the machines beyond the C64 and the C128: the C16
// and Plus/4, the PET and CBM, Simons' BASIC on the C64, the C65 and the
// MEGA65. Each holds what its dialect adds to the C64 BASIC 2.0 tokens
// 0x80 to 0xCB, in code order; "" is an empty entry.
#ifndef MORVANE_MORETOKENS_H
#define MORVANE_MORETOKENS_H

// BASIC 3.5 (C16, Plus/4): one table of single bytes, with 0xCE a keyword
// of its own and no prefix bytes.
extern const char* const basic35tokens[50];  // index: token byte - 0xCC

// BASIC 4.0 (PET and CBM).
extern const char* const basic4tokens[15];  // index: token byte - 0xCC

// BASIC 1.0 (the first PETs) is BASIC 2.0 without GO: the C64 table up to
// MID$.
constexpr int basic1last = 0xCA;

// Simons' BASIC writes each of its keywords as this byte and a second one.
constexpr unsigned char simonsprefix = 0x64;
extern const char* const simonstokens[128];  // index: byte after 0x64

// BASIC 10 (C65) and BASIC 65 (MEGA65) write their newer keywords as the
// prefix bytes 0xCE and 0xFE and a second byte, as C128 BASIC does.
extern const char* const basic10tokens[50];    // index: token byte - 0xCC
extern const char* const basic10CEtokens[11];  // index: byte after 0xCE
extern const char* const basic10FEtokens[62];  // index: byte after 0xFE
extern const char* const basic65tokens[50];    // index: token byte - 0xCC
extern const char* const basic65CEtokens[17];  // index: byte after 0xCE
extern const char* const basic65FEtokens[85];  // index: byte after 0xFE

#endif
