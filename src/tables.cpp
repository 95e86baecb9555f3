// The BASIC vocabulary: keywords of every dialect and the names of the
// 256 character codes, and the two readings of them that every room above
// makes: the keyword of a byte, the code of a name. Code order matters: the
// tokenizer takes the first match, so "INPUT#" stays ahead of "INPUT" and
// "GOTO" ahead of "GO".
#include "tables.h"

#include <bit>
#include <iterator>

namespace morvane {


constexpr const char* graphics52tokens[50] = {
    /* 0xCC */ "SCREEN", "SPRCL", "PLOT", "DRAW", "CLEAR", "TOGL", "ERASE", "CHAR",
    /* 0xD4 */ "SMOVE", "COLOR", "SPRITE", "SPROG", "CPROG", "PEN", "FLIP", "TRANSFER",
    /* 0xDC */ "BLOCK", "BOTTOM", "SDP", "SCRSV", "LOSCR", "LOSPR", "LOCHR", "SPRSV",
    /* 0xE4 */ "CHRSV", "SMOOTH", "VOLUME", "ADSR", "SHIFT", "PITCH", "WAVE", "PULSE",
    /* 0xEC */ "DETECT", "PUT", "MOVE", "PLACE", "COPY", "MEMSV", "LOMEM", "SWAP",
    /* 0xF4 */ "BRD&BKG", "SWITCH", "UNLESS", "MULTI", "SHRINK", "PADL(", "JOY(", "BIT(",
    /* 0xFC */ "LOC(", "POINT(",
};

constexpr const char* tfc3tokens[29] = {
    /* 0xCC */ "OFF", "AUTO", "DEL", "RENUM", "HELP", "FIND", "OLD", "DLOAD",
    /* 0xD4 */ "DVERIFY", "DSAVE", "APPEND", "DAPPEND", "DOS", "KILL", "MON", "PDIR",
    /* 0xDC */ "PLIST", "BAR", "DESKTOP", "DUMP", "ARRAY", "MEM", "TRACE", "REPLACE",
    /* 0xE4 */ "ORDER", "PACK", "UNPACK", "MREAD", "MWRITE",
};

// 0xCE is the prefix byte of the c128CEtokens, so its own entry stays empty.
constexpr const char* c128tokens[50] = {
    /* 0xCC */ "RGR", "RCLR", "", "JOY", "RDOT", "DEC", "HEX$", "ERR$",
    /* 0xD4 */ "INSTR", "ELSE", "RESUME", "TRAP", "TRON", "TROFF", "SOUND", "VOL",
    /* 0xDC */ "AUTO", "PUDEF", "GRAPHIC", "PAINT", "CHAR", "BOX", "CIRCLE", "GSHAPE",
    /* 0xE4 */ "SSHAPE", "DRAW", "LOCATE", "COLOR", "SCNCLR", "SCALE", "HELP", "DO",
    /* 0xEC */ "LOOP", "EXIT", "DIRECTORY", "DSAVE", "DLOAD", "HEADER", "SCRATCH", "COLLECT",
    /* 0xF4 */ "COPY", "RENAME", "BACKUP", "DELETE", "RENUMBER", "KEY", "MONITOR", "USING",
    /* 0xFC */ "UNTIL", "WHILE",
};

constexpr const char* c128CEtokens[10] = {
    /* 0x00 */ "", "", "POT", "BUMP", "PEN", "RSPOS", "RSPRITE", "RSPCOLOR",
    /* 0x08 */ "XOR", "RWINDOW",
};

// 7.0 knows 0x02 to 0x26 ("BANK" to "SLOW"), 7.1 goes on to "MERGE".
constexpr const char* c128FEtokens[56] = {
    /* 0x00 */ "", "", "BANK", "FILTER", "PLAY", "TEMPO", "MOVSPR", "SPRITE",
    /* 0x08 */ "SPRCOLOR", "RREG", "ENVELOPE", "SLEEP", "CATALOG", "DOPEN", "APPEND", "DCLOSE",
    /* 0x10 */ "BSAVE", "BLOAD", "RECORD", "CONCAT", "DVERIFY", "DCLEAR", "SPRSAV", "COLLISION",
    /* 0x18 */ "BEGIN", "BEND", "WINDOW", "BOOT", "WIDTH", "SPRDEF", "QUIT", "STASH",
    /* 0x20 */ "", "FETCH", "", "SWAP", "OFF", "FAST", "SLOW", "CWIND",
    /* 0x28 */ "SSCRN", "LSCRN", "HIDE", "SHOW", "SFONT", "LFONT", "VIEW", "FCOPY",
    /* 0x30 */ "ESAVE", "SEND", "CHECK", "ESC", "OLD", "FIND", "DUMP", "MERGE",
};

// The machines beyond the C64 and the C128, as their ROMs hold them.
constexpr const char* basic35tokens[50] = {
    /* 0xCC */ "RGR", "RCLR", "RLUM", "JOY", "RDOT", "DEC", "HEX$", "ERR$",
    /* 0xD4 */ "INSTR", "ELSE", "RESUME", "TRAP", "TRON", "TROFF", "SOUND", "VOL",
    /* 0xDC */ "AUTO", "PUDEF", "GRAPHIC", "PAINT", "CHAR", "BOX", "CIRCLE", "GSHAPE",
    /* 0xE4 */ "SSHAPE", "DRAW", "LOCATE", "COLOR", "SCNCLR", "SCALE", "HELP", "DO",
    /* 0xEC */ "LOOP", "EXIT", "DIRECTORY", "DSAVE", "DLOAD", "HEADER", "SCRATCH", "COLLECT",
    /* 0xF4 */ "COPY", "RENAME", "BACKUP", "DELETE", "RENUMBER", "KEY", "MONITOR", "USING",
    /* 0xFC */ "UNTIL", "WHILE",
};

constexpr const char* basic4tokens[15] = {
    /* 0xCC */ "CONCAT", "DOPEN", "DCLOSE", "RECORD", "HEADER", "COLLECT", "BACKUP", "COPY",
    /* 0xD4 */ "APPEND", "DSAVE", "DLOAD", "CATALOG", "RENAME", "SCRATCH", "DIRECTORY",
};

// The slots that hold no keyword are ">>", as listings of Simons' BASIC
// write them: such a byte pair stays one piece of a listing, and no program
// text needs one. The keywords with a blank in them are typed with it, and
// stand ahead of the C64 keywords they begin with ("END PROC", "ON KEY").
constexpr const char* simonstokens[128] = {
    /* 0x00 */ "", "HIRES", "PLOT", "LINE", "BLOCK", "FCHR", "FCOL", "FILL",
    /* 0x08 */ "REC", "ROT", "DRAW", "CHAR", "HI COL", "INV", "FRAC", "MOVE",
    /* 0x10 */ "PLACE", "UPB", "UPW", "LEFTW", "LEFTB", "DOWNB", "DOWNW", "RIGHTB",
    /* 0x18 */ "RIGHTW", "MULTI", "COLOUR", "MMOB", "BFLASH", "MOB SET", "MUSIC", "FLASH",
    /* 0x20 */ "REPEAT", "PLAY", ">>", "CENTRE", "ENVELOPE", "CGOTO", "WAVE", "FETCH",
    /* 0x28 */ "AT(", "UNTIL", ">>", ">>", "USE", ">>", "GLOBAL", ">>",
    /* 0x30 */ "RESET", "PROC", "CALL", "EXEC", "END PROC", "EXIT", "END LOOP", "ON KEY",
    /* 0x38 */ "DISABLE", "RESUME", "LOOP", "DELAY", ">>", ">>", ">>", ">>",
    /* 0x40 */ "SECURE", "DISAPA", "CIRCLE", "ON ERROR", "NO ERROR", "LOCAL", "RCOMP", "ELSE",
    /* 0x48 */ "RETRACE", "TRACE", "DIR", "PAGE", "DUMP", "FIND", "OPTION", "AUTO",
    /* 0x50 */ "OLD", "JOY", "MOD", "DIV", ">>", "DUP", "INKEY", "INST",
    /* 0x58 */ "TEST", "LIN", "EXOR", "INSERT", "POT", "PENX", ">>", "PENY",
    /* 0x60 */ "SOUND", "GRAPHICS", "DESIGN", "RLOCMOB", "CMOB", "BCKGNDS", "PAUSE", "NRM",
    /* 0x68 */ "MOB OFF", "OFF", "ANGL", "ARC", "COLD", "SCRSV", "SCRLD", "TEXT",
    /* 0x70 */ "CSET", "VOL", "DISK", "HRDCPY", "KEY", "PAINT", "LOW COL", "COPY",
    /* 0x78 */ "MERGE", "RENUMBER", "MEM", "DETECT", "CHECK", "DISPLAY", "ERR", "OUT",
};

// 0xCE is the prefix byte of the CE table, so its own entry stays empty.
constexpr const char* basic10tokens[50] = {
    /* 0xCC */ "RGR", "RCLR", "", "JOY", "RDOT", "DEC", "HEX$", "ERR$",
    /* 0xD4 */ "INSTR", "ELSE", "RESUME", "TRAP", "TRON", "TROFF", "SOUND", "VOL",
    /* 0xDC */ "AUTO", "PUDEF", "GRAPHIC", "PAINT", "CHAR", "BOX", "CIRCLE", "PASTE",
    /* 0xE4 */ "CUT", "LINE", "LOCATE", "COLOR", "SCNCLR", "SCALE", "HELP", "DO",
    /* 0xEC */ "LOOP", "EXIT", "DIR", "DSAVE", "DLOAD", "HEADER", "SCRATCH", "COLLECT",
    /* 0xF4 */ "COPY", "RENAME", "BACKUP", "DELETE", "RENUMBER", "KEY", "MONITOR", "USING",
    /* 0xFC */ "UNTIL", "WHILE",
};

constexpr const char* basic10CEtokens[11] = {
    /* 0x00 */ "", "", "POT", "BUMP", "LPEN", "RSPPOS", "RSPRITE", "RSPCOLOR",
    /* 0x08 */ "XOR", "RWINDOW", "POINTER",
};

// DMA took the places of STASH, FETCH and SWAP, and lists as DMA in each;
// DIRECTORY is DIR and ECTORY, two tokens.
constexpr const char* basic10FEtokens[62] = {
    /* 0x00 */ "", "", "BANK", "FILTER", "PLAY", "TEMPO", "MOVSPR", "SPRITE",
    /* 0x08 */ "SPRCOLOR", "RREG", "ENVELOPE", "SLEEP", "CATALOG", "DOPEN", "APPEND", "DCLOSE",
    /* 0x10 */ "BSAVE", "BLOAD", "RECORD", "CONCAT", "DVERIFY", "DCLEAR", "SPRSAV", "COLLISION",
    /* 0x18 */ "BEGIN", "BEND", "WINDOW", "BOOT", "WIDTH", "SPRDEF", "QUIT", "DMA",
    /* 0x20 */ "", "DMA", "", "DMA", "OFF", "FAST", "SLOW", "TYPE",
    /* 0x28 */ "BVERIFY", "ECTORY", "ERASE", "FIND", "CHANGE", "SET", "SCREEN", "POLYGON",
    /* 0x30 */ "ELLIPSE", "VIEWPORT", "GCOPY", "PEN", "PALETTE", "DMODE", "DPAT", "PIC",
    /* 0x38 */ "GENLOCK", "FOREGROUND", "", "BACKGROUND", "BORDER", "HIGHLIGHT",
};

constexpr const char* basic65tokens[50] = {
    /* 0xCC */ "RGRAPHIC", "RCOLOR", "", "JOY", "RPEN", "DEC", "HEX$", "ERR$",
    /* 0xD4 */ "INSTR", "ELSE", "RESUME", "TRAP", "TRON", "TROFF", "SOUND", "VOL",
    /* 0xDC */ "AUTO", "PUDEF", "GRAPHIC", "PAINT", "CHAR", "BOX", "CIRCLE", "PASTE",
    /* 0xE4 */ "CUT", "LINE", "MERGE", "COLOR", "SCNCLR", "XOR", "HELP", "DO",
    /* 0xEC */ "LOOP", "EXIT", "DIR", "DSAVE", "DLOAD", "HEADER", "SCRATCH", "COLLECT",
    /* 0xF4 */ "COPY", "RENAME", "BACKUP", "DELETE", "RENUMBER", "KEY", "MONITOR", "USING",
    /* 0xFC */ "UNTIL", "WHILE",
};

constexpr const char* basic65CEtokens[17] = {
    /* 0x00 */ "", "", "POT", "BUMP", "LPEN", "RSPPOS", "RSPRITE", "RSPCOLOR",
    /* 0x08 */ "LOG10", "RWINDOW", "POINTER", "MOD", "PIXEL", "RPALETTE", "RSPEED", "RPLAY",
    /* 0x10 */ "WPEEK",
};

constexpr const char* basic65FEtokens[85] = {
    /* 0x00 */ "", "", "BANK", "FILTER", "PLAY", "TEMPO", "MOVSPR", "SPRITE",
    /* 0x08 */ "SPRCOLOR", "RREG", "ENVELOPE", "SLEEP", "CATALOG", "DOPEN", "APPEND", "DCLOSE",
    /* 0x10 */ "BSAVE", "BLOAD", "RECORD", "CONCAT", "DVERIFY", "DCLEAR", "SPRSAV", "COLLISION",
    /* 0x18 */ "BEGIN", "BEND", "WINDOW", "BOOT", "FREAD#", "WPOKE", "FWRITE#", "DMA",
    /* 0x20 */ "", "EDMA", "", "MEM", "OFF", "FAST", "SPEED", "TYPE",
    /* 0x28 */ "BVERIFY", "ECTORY", "ERASE", "FIND", "CHANGE", "SET", "SCREEN", "POLYGON",
    /* 0x30 */ "ELLIPSE", "VIEWPORT", "GCOPY", "PEN", "PALETTE", "DMODE", "DPAT", "FORMAT",
    /* 0x38 */ "GENLOCK", "FOREGROUND", "", "BACKGROUND", "BORDER", "HIGHLIGHT", "MOUSE", "RMOUSE",
    /* 0x40 */ "DISK", "CURSOR", "RCURSOR", "LOADIFF", "SAVEIFF", "EDIT", "FONT", "FGOTO",
    /* 0x48 */ "FGOSUB", "MOUNT", "FREEZER", "CHDIR", "DOT", "INFO", "BIT", "UNLOCK",
    /* 0x50 */ "LOCK", "MKDIR", "<<", ">>", "VSYNC",
};


// The codes that strict tok64 listings write as three digits, not by name.
int namedbasic(const char* name)
{
    for (const dialectname& known : dialectnames)
        if (samename(known.name, name)) return known.dialect;
    return 0;
}

const char* basicname(int dialect)
{
    for (const dialectname& known : dialectnames)
        if (known.dialect == dialect) return known.name;
    return nullptr;
}

int knownbasic(int address)
{
    for (const loadaddress& known : loadaddresses)
        if (known.address == address) return known.dialect;
    return 0;
}

int selectbasic(int address, const messagesink& messages, unsigned long line)
{
    int dialect = knownbasic(address);
    if (dialect) return dialect;
    say(messages, messagekind::notice, line, "* Unrecognized start address of BASIC: %04x\n",
        static_cast<unsigned>(address));
    return c128basic71;
}

bool startswith(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (lower(static_cast<unsigned char>(*text)) != static_cast<unsigned char>(*prefix)) return false;
    return true;
}

bool samename(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
        if (!*a) return true;
    }
}

namespace {

// The characters of s from its offset from on as a word, in the host's byte
// order like a word loaded from text. whole: the zeros behind s are compared
// too.
constexpr searchword wordof(const char* s, int from, bool anycase, bool whole)
{
    int length = 0;
    while (s[length]) ++length;
    unsigned char text[searchwordsize] = {};
    unsigned char mask[searchwordsize] = {};
    for (int i = 0; i < searchwordsize; ++i) {
        if (from + i < length) {
            unsigned char c = static_cast<unsigned char>(s[from + i]);
            text[i] = c;
            mask[i] = anycase && isletter(c) ? 0xDF : 0xFF;  // 0xDF: bit 5 is the case
        } else {
            mask[i] = whole ? 0xFF : 0x00;
        }
    }
    return {hostword(text), hostword(mask)};
}

constexpr keywordsearch keywordsof(const char* const* table, int size)
{
    keywordsearch search = {};
    for (int i = 0; i < size; ++i) {
        int length = 0;
        while (table[i][length]) ++length;
        search.heads[i] = upper(static_cast<unsigned char>(table[i][0]));
        search.words[i] = wordof(table[i], 0, true, false);
        search.lengths[i] = static_cast<unsigned char>(length);
    }
    return search;
}

constexpr namesearch namesof(const char* const* names)
{
    namesearch search = {};
    for (int c = 0; c < 256; ++c) {
        bool letter = (c >= 0x41 && c <= 0x5A) || (c >= 0xC1 && c <= 0xDA);
        search.heads[c] = upper(static_cast<unsigned char>(names[c][0]));
        search.words[c][0] = wordof(names[c], 0, !letter, true);
        search.words[c][1] = wordof(names[c], searchwordsize, !letter, true);
    }
    return search;
}

// A name of more than 15 characters would fill both words without a zero
// to end it; keywords may be longer than their word, the rest is compared
// from the table.
constexpr int longest(const char* const* table, int size)
{
    int most = 0;
    for (int i = 0; i < size; ++i) {
        int length = 0;
        while (table[i][length]) ++length;
        if (length > most) most = length;
    }
    return most;
}
static_assert(longest(petscii, std::size(petscii)) < 2 * searchwordsize);
// A listing gives each body byte 13 characters at most (linetextmax): a
// braced name, or a keyword.
static_assert(longest(petscii, std::size(petscii)) + 2 <= 13 && longest(c64tokens, std::size(c64tokens)) <= 13);
static_assert(std::size(c64tokens) <= keywordsearchmax && std::size(c128FEtokens) <= keywordsearchmax
              && std::size(c128tokens) <= keywordsearchmax && std::size(graphics52tokens) <= keywordsearchmax);
static_assert(std::size(simonstokens) <= keywordsearchmax && std::size(basic65FEtokens) <= keywordsearchmax);
// A one-byte keyword takes one byte's 13 characters, a pair keyword two bytes'.
static_assert(longest(basic35tokens, std::size(basic35tokens)) <= 13
              && longest(basic65tokens, std::size(basic65tokens)) <= 13
              && longest(simonstokens, std::size(simonstokens)) <= 26
              && longest(basic65FEtokens, std::size(basic65FEtokens)) <= 26);

}  // namespace

constexpr keywordsearch c64search = keywordsof(c64tokens, std::size(c64tokens));
constexpr keywordsearch graphics52search = keywordsof(graphics52tokens, std::size(graphics52tokens));
constexpr keywordsearch tfc3search = keywordsof(tfc3tokens, std::size(tfc3tokens));
constexpr keywordsearch c128search = keywordsof(c128tokens, std::size(c128tokens));
constexpr keywordsearch c128CEsearch = keywordsof(c128CEtokens, std::size(c128CEtokens));
constexpr keywordsearch c128FEsearch = keywordsof(c128FEtokens, std::size(c128FEtokens));
constexpr keywordsearch basic35search = keywordsof(basic35tokens, std::size(basic35tokens));
constexpr keywordsearch basic4search = keywordsof(basic4tokens, std::size(basic4tokens));
constexpr keywordsearch simonssearch = keywordsof(simonstokens, std::size(simonstokens));
constexpr keywordsearch basic10search = keywordsof(basic10tokens, std::size(basic10tokens));
constexpr keywordsearch basic10CEsearch = keywordsof(basic10CEtokens, std::size(basic10CEtokens));
constexpr keywordsearch basic10FEsearch = keywordsof(basic10FEtokens, std::size(basic10FEtokens));
constexpr keywordsearch basic65search = keywordsof(basic65tokens, std::size(basic65tokens));
constexpr keywordsearch basic65CEsearch = keywordsof(basic65CEtokens, std::size(basic65CEtokens));
constexpr keywordsearch basic65FEsearch = keywordsof(basic65FEtokens, std::size(basic65FEtokens));
constexpr namesearch petsciisearch = namesof(petscii);

namespace {

constexpr int codemax = 255;

// A table of keywords and the size it has.
struct keywords {
    const char* const* of;
    std::size_t size;
};

// highkeyword for the dialects beyond the five of the C64 and the C128, from
// 0xCC on. The prefix bytes of BASIC 10 and 65 take their second byte as C128
// BASIC's do; an empty entry (a prefix without a second byte of its table,
// FE 20) is no keyword, so it is written as its number, as there.
const char* newerkeyword(unsigned char b, unsigned char next, int dialect, int* used)
{
    keywords high = {};
    keywords ce = {};
    keywords fe = {};
    switch (dialect) {
    case basic35: high = {basic35tokens, std::size(basic35tokens)}; break;
    case basic4: high = {basic4tokens, std::size(basic4tokens)}; break;
    case basic10:
        high = {basic10tokens, std::size(basic10tokens)};
        ce = {basic10CEtokens, std::size(basic10CEtokens)};
        fe = {basic10FEtokens, std::size(basic10FEtokens)};
        break;
    case basic65:
        high = {basic65tokens, std::size(basic65tokens)};
        ce = {basic65CEtokens, std::size(basic65CEtokens)};
        fe = {basic65FEtokens, std::size(basic65FEtokens)};
        break;
    default: break;
    }
    const keywords pair = b == ceprefix ? ce : b == feprefix ? fe : keywords{};
    if (next >= 2 && next < pair.size && *pair.of[next]) {
        *used = 2;
        return pair.of[next];
    }
    const char* keyword = b >= 0xCC && static_cast<std::size_t>(b - 0xCC) < high.size ? high.of[b - 0xCC] : nullptr;
    return keyword && *keyword ? keyword : nullptr;
}

}  // namespace

const char* highkeyword(unsigned char b, unsigned char next, int dialect, int* used)
{
    *used = 1;
    if (b == simonsprefix) {
        if (dialect != simonsbasic || next < 1 || next >= std::size(simonstokens)) return nullptr;
        *used = 2;
        return simonstokens[next];
    }
    if (b == gotoken) return dialect == basic1 ? nullptr : c64tokens[gotoken - 0x80];
    if (dialect > c128basic71) return newerkeyword(b, next, dialect, used);
    bool c128 = isc128(dialect);
    if (c128 && b == ceprefix && next >= 2 && next <= 9) {
        *used = 2;
        return c128CEtokens[next];
    }
    if (b == feprefix && next >= 2
        && ((dialect == c128basic70 && next <= c128FElast70) || (dialect == c128basic71 && next <= c128FElast71))
        && *c128FEtokens[next]) {
        *used = 2;
        return c128FEtokens[next];
    }
    // An empty entry (the prefix byte 0xCE with no keyword behind it) is no
    // keyword: it is written as its number, not as nothing.
    if (c128 && b <= 0xFD) return *c128tokens[b - 0xCC] ? c128tokens[b - 0xCC] : nullptr;
    if (dialect == graphics52 && b <= 0xFD) return graphics52tokens[b - 0xCC];
    if (dialect == tfc3 && b <= 0xE8) return tfc3tokens[b - 0xCC];
    return nullptr;
}

int escapecode(const char* name)
{
    int code = 0;
    if (isdecimal(name[0]) && isdecimal(name[1]) && isdecimal(name[2]) && !name[3]) {
        code = (name[0] - '0') * 100 + (name[1] - '0') * 10 + (name[2] - '0');
        if (code > codemax) return 0;
    }
    if (code) return code;
    std::uint64_t first;
    std::uint64_t second;
    std::memcpy(&first, name, sizeof first);
    std::memcpy(&second, name + searchwordsize, sizeof second);
    unsigned char head = upper(static_cast<unsigned char>(name[0]));
    // Code 0 is never searched, so no escape yields a zero byte by name.
    for (int chunk = 0; chunk <= codemax; chunk += 64) {
        std::uint64_t hits = headhits(petsciisearch.heads + chunk, 64, head) & ~(chunk ? 0ull : 1ull);
        for (; hits; hits &= hits - 1) {
            int c = chunk + std::countr_zero(hits);
            const searchword* words = petsciisearch.words[c];
            if (!((first ^ words[0].text) & words[0].mask) && !((second ^ words[1].text) & words[1].mask))
                return c;
        }
    }
    if (samename(name, "space")) return 0x20;
    return 0;
}

}  // namespace morvane
