// The jump reader: the places of a tokenized line where the dialect takes a
// line number, read once for check mode, the tokenizer, renumbering and
// labels alike.
#include "jumps.h"

#include <climits>

#include "tables.h"

namespace morvane {

namespace {

constexpr unsigned char gototoken = 0x89;
constexpr unsigned char runtoken = 0x8A;
constexpr unsigned char restoretoken = 0x8C;
constexpr unsigned char gosubtoken = 0x8D;
constexpr unsigned char ontoken = 0x91;
constexpr unsigned char totoken = 0xA4;
constexpr unsigned char thentoken = 0xA7;
// C128 BASIC, BASIC 3.5 and the C65's and MEGA65's BASIC.
constexpr unsigned char elsetoken = 0xD5;
constexpr unsigned char resumetoken = 0xD6;
constexpr unsigned char traptoken = 0xD7;
constexpr unsigned char collisionsecond = 0x17;  // behind 0xFE, as 0xFE 0x47 and 0xFE 0x48 below

// The keywords beyond those of BASIC 2.0 that take a line number, written
// as a prefix byte and a second byte. A line stands behind the keyword, or
// behind the first comma of its statement (COLLISION type, line); a jump to
// a computed line is looked at only where its line is a number alone.
constexpr int linebehind = 0;
constexpr int linebehindcomma = 1;
constexpr int linealone = 2;
struct pairjump {
    int dialect;
    unsigned char prefix;
    unsigned char second;
    const char* keyword;
    int form;
};
constexpr pairjump pairjumps[] = {
    {c128basic70, feprefix, collisionsecond, "COLLISION", linebehindcomma},
    {c128basic71, feprefix, collisionsecond, "COLLISION", linebehindcomma},
    {basic10, feprefix, collisionsecond, "COLLISION", linebehindcomma},
    {basic65, feprefix, collisionsecond, "COLLISION", linebehindcomma},
    {basic65, feprefix, 0x47, "FGOTO", linealone},
    {basic65, feprefix, 0x48, "FGOSUB", linealone},
    {simonsbasic, simonsprefix, 0x30, "RESET", linebehind},
    {simonsbasic, simonsprefix, 0x25, "CGOTO", linealone},
};

// The dialects whose ELSE, TRAP, RESUME and RESTORE take a line number.
constexpr bool haselse(int dialect) { return isc128(dialect) || isc65(dialect) || dialect == basic35; }
// The dialects that write keywords as a prefix byte and a second byte.
constexpr bool hasprefix(int dialect, unsigned char b)
{
    return ((b == ceprefix || b == feprefix) && istok128(dialect)) || (b == simonsprefix && dialect == simonsbasic);
}

// A walk over the places of one line, each handed to the caller's visit.
struct jumpwalk {
    const unsigned char* line;
    void (*visit)(void* context, const jumpplace& place);
    void* context;
};

// A line number as BASIC reads it behind a keyword: digits, with the blanks
// between them skipped, as the interpreter skips every blank. Past the
// unsigned range it stays at its largest value. Gives where reading stopped,
// behind the blanks that follow the digits.
const unsigned char* visitplace(jumpwalk& walk, const unsigned char* p, const char* keyword, bool required,
                                bool listed = false)
{
    while (*p == ' ') ++p;
    // Where nothing stands, the machine's reading of the digits finds none
    // and gives 0: GOTO, GOSUB and an ON entry then go to line 0.
    bool bare = required && (*p == ':' || *p == 0 || (listed && *p == ','));
    jumpplace place = {keyword, static_cast<int>(p - walk.line), 0, 0, isdecimal(*p), required, listed, bare};
    const unsigned char* last = p;
    unsigned value = 0;
    for (; isdecimal(*p) || (place.found && *p == ' '); ++p) {
        if (*p == ' ') continue;
        unsigned digit = static_cast<unsigned>(*p - '0');
        value = value > (UINT_MAX - digit) / 10 ? UINT_MAX : value * 10 + digit;
        last = p + 1;
    }
    place.end = static_cast<int>(last - walk.line);
    place.target = value;
    walk.visit(walk.context, place);
    return p;
}

// COLLISION type, line: the line stands behind the first comma of the
// statement outside brackets.
const unsigned char* collisionline(jumpwalk& walk, const unsigned char* p, const char* keyword)
{
    int depth = 0;
    for (; *p && *p != ':' && *p != '"'; ++p) {
        if (*p == '(') ++depth;
        else if (*p == ')') --depth;
        else if (*p == ',' && depth == 0) return visitplace(walk, p + 1, keyword, false);
    }
    return p;
}

// A computed jump (CGOTO, FGOTO) whose line is a number, blanks around it,
// with nothing behind it in the statement; where an expression stands
// there, only one that begins with no digit is a place, as a label is.
const unsigned char* aloneline(jumpwalk& walk, const unsigned char* p, const char* keyword)
{
    const unsigned char* q = p;
    while (*q == ' ') ++q;
    if (!isdecimal(*q)) return visitplace(walk, p, keyword, false);
    const unsigned char* end = q;
    while (isdecimal(*end) || *end == ' ') ++end;
    if (*end != 0 && *end != ':') return end;
    return visitplace(walk, p, keyword, false);
}

// A prefix byte and the byte behind it, at p: the jump it makes, if any;
// gives where reading goes on, past the second byte at least.
const unsigned char* prefixjump(jumpwalk& walk, const unsigned char* p, unsigned char prefix, int dialect)
{
    unsigned char second = *p;
    if (!second) return p;  // a prefix at the end of the line takes nothing along
    for (const pairjump& j : pairjumps) {
        if (j.dialect != dialect || j.prefix != prefix || j.second != second) continue;
        if (j.form == linebehindcomma) return collisionline(walk, p + 1, j.keyword);
        if (j.form == linealone) return aloneline(walk, p + 1, j.keyword);
        return visitplace(walk, p + 1, j.keyword, false);
    }
    return p + 1;  // the second byte is no token of its own
}

struct foundjumps {
    linejump* jumps;
    int count;
};

void addjump(void* context, const jumpplace& place)
{
    auto* found = static_cast<foundjumps*>(context);
    if ((place.found || place.bare) && found->count < linejumpsmax)
        found->jumps[found->count++] = {place.keyword, place.target, place.bare, place.listed, place.at};
}

}  // namespace

void visitjumps(const unsigned char* line, int dialect, void (*visit)(void* context, const jumpplace& place),
                void* context)
{
    jumpwalk walk = {line, visit, context};
    bool elses = haselse(dialect);
    bool go = dialect != basic1;
    bool quote = false;
    bool data = false;  // inside a DATA statement, which ends at a colon
    bool on = false;    // behind ON in the same statement: GOTO and GOSUB take a list
    for (const unsigned char* p = line + 2; *p;) {
        unsigned char b = *p++;
        if (b == '"') quote = !quote;
        if (quote || b == '"') continue;
        if (b == ':') {
            data = false;
            on = false;
            continue;
        }
        if (data) continue;
        switch (b) {
        case remtoken: return;
        case datatoken: data = true; break;
        case ontoken: on = true; break;
        case gototoken:
        case gosubtoken: {
            const char* keyword = b == gototoken ? (on ? "ON ... GOTO" : "GOTO") : (on ? "ON ... GOSUB" : "GOSUB");
            p = visitplace(walk, p, keyword, true, on);
            while (on && *p == ',') p = visitplace(walk, p + 1, keyword, true, true);
            break;
        }
        case gotoken: {
            const unsigned char* q = p;
            while (*q == ' ') ++q;
            if (go && *q == totoken) p = visitplace(walk, q + 1, "GO TO", true);
            break;
        }
        case thentoken: p = visitplace(walk, p, "THEN", false); break;
        case runtoken: p = visitplace(walk, p, "RUN", false); break;
        default:
            if (hasprefix(dialect, b)) p = prefixjump(walk, p, b, dialect);
            else if (!elses) break;
            else if (b == elsetoken) p = visitplace(walk, p, "ELSE", false);
            else if (b == traptoken) p = visitplace(walk, p, "TRAP", false);
            else if (b == resumetoken) p = visitplace(walk, p, "RESUME", false);
            else if (b == restoretoken) p = visitplace(walk, p, "RESTORE", false);
            break;
        }
    }
}

const char* unlistedtarget(bool bare, bool listed)
{
    if (!bare) return "%s refers to line %u, which is not in the program\n";
    if (listed) return "empty entry of %s goes to line %u, which is not in the program\n";
    return "%s without a line number goes to line %u, which is not in the program\n";
}

int findjumps(const unsigned char* line, int dialect, linejump* jumps)
{
    foundjumps found = {jumps, 0};
    visitjumps(line, dialect, addjump, &found);
    return found.count;
}

}  // namespace morvane
