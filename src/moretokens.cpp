// The keywords of the machines beyond the C64 and the C128, as their ROMs
// hold them. Code order matters as in the five tables of today: the
// tokenizer takes the first match in table order.
#include "moretokens.h"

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
