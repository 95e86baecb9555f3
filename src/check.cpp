// Check mode: a listing read as output mode reads it, with every fault that
// the conversion would pass over or that the machine would only meet at run
// time reported as FILE:LINE: message, and nothing written.
#include "check.h"

#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine.h"
#include "jumps.h"
#include "lister.h"
#include "listing.h"
#include "notation.h"
#include "petcatlister.h"
#include "tokenizer.h"

namespace morvane {

namespace {

constexpr unsigned char pitoken = 0xFF;  // pi: a character, though above 0x7F

// What the screen editor reads back of one logical line: two screen lines
// of 40 columns on the C64, the C16 and the PET (one of 80 on the 80-column
// PET), four of 22 on the VIC-20, four of 40 on the C128, two of 80 on the
// C65 and the MEGA65.
constexpr int c64screenline = 80;
constexpr int vic20screenline = 88;
constexpr int c128screenline = 160;

}  // namespace

int listedlength(const unsigned char* line, int dialect)
{
    unsigned number = line[0] + 256u * line[1];
    int length = 2;  // the number's last digit and the blank behind it
    for (; number >= 10; number /= 10) ++length;
    bool quote = false;
    bool rem = false;
    for (const unsigned char* p = line + 2; *p; ++p) {
        unsigned char b = *p;
        if (b == '"') quote = !quote;
        // Behind REM each byte is taken as one character: no more than
        // the screen shows, whichever way the machine lists them there.
        if (quote || rem || (b < 0x80 && b != simonsprefix) || b == pitoken) {
            ++length;
            continue;
        }
        rem = b == remtoken;
        int used = 1;
        const char* keyword = b >= 0x80 && b < gotoken ? c64tokens[b - 0x80] : highkeyword(b, p[1], dialect, &used);
        // A byte of no keyword lists as something of at least one character.
        int size = keyword ? static_cast<int>(std::strlen(keyword)) : 0;
        length += size > 0 ? size : 1;
        p += used - 1;
    }
    return length;
}

int screenlinemax(int dialect, int address, bool named)
{
    if (istok128(dialect)) return c128screenline;
    bool vic20 = named && dialect == c64basic && (address == 0x1001 || address == 0x1201);
    return vic20 ? vic20screenline : c64screenline;
}

namespace {

constexpr int codelast = 255;

bool isnumbername(const char* name) { return isdecimal(name[0]) && isdecimal(name[1]) && isdecimal(name[2]) && !name[3]; }

// The code whose name is the given one, exactly as an escape reads it:
// the tokenizer's own lookup, numbers aside.
int namedcode(const char* name)
{
    char padded[escapenamemax + 1] = {};
    std::size_t length = std::strlen(name);
    if (length > static_cast<std::size_t>(escapenamemax) || isnumbername(name)) return 0;
    std::memcpy(padded, name, length);
    return escapecode(padded);
}

// The edit distance of two names in any case, where two neighbours that
// changed places count as one edit.
int distance(const char* a, const char* b)
{
    constexpr int most = hintmax;
    int n = static_cast<int>(std::strlen(a));
    int m = static_cast<int>(std::strlen(b));
    if (n >= most || m >= most) return most;
    int d[most + 1][most + 1];
    for (int i = 0; i <= n; ++i) d[i][0] = i;
    for (int j = 0; j <= m; ++j) d[0][j] = j;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            unsigned char x = lower(static_cast<unsigned char>(a[i - 1]));
            unsigned char y = lower(static_cast<unsigned char>(b[j - 1]));
            int best = d[i - 1][j - 1] + (x != y);
            if (d[i - 1][j] + 1 < best) best = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
            if (i > 1 && j > 1 && x == lower(static_cast<unsigned char>(b[j - 2]))
                && y == lower(static_cast<unsigned char>(a[i - 2])) && d[i - 2][j - 2] + 1 < best)
                best = d[i - 2][j - 2] + 1;
            d[i][j] = best;
        }
    }
    return d[n][m];
}

// The one code whose name, or a name other tools give it, is nearest to
// the unknown one; 0 when none is near enough or two codes are as near. The
// names of this format come first: another tool's name only gives the hint
// where it is nearer than any of them.
int nearestcode(const char* name)
{
    int length = static_cast<int>(std::strlen(name));
    int allowed = length >= 5 ? 2 : length >= 2 ? 1 : 0;
    struct nearest {
        int best;
        int code;
        bool tie;
    };
    auto consider = [&](nearest& n, const char* candidate, int c) {
        if (!candidate[1]) return;  // single characters are no names to guess at
        int d = distance(name, candidate);
        if (d < n.best) {
            n = {d, c, false};
        } else if (d == n.best && c != n.code) {
            n.tie = true;
        }
    };
    nearest own = {allowed + 1, 0, false};
    // A name that two codes share reads as the lower one.
    for (int c = 1; c <= codelast; ++c)
        if (!isnumbername(petscii[c]) && namedcode(petscii[c]) == c) consider(own, petscii[c], c);
    consider(own, "space", 0x20);
    nearest other = {own.best, 0, false};
    for (const othername& row : othernames)
        if (row.code > 0 && row.code != own.code) consider(other, row.name, row.code);
    // An other tool's name as near as the nearest own name of another code
    // leaves a doubt only where the own name was in doubt already.
    if (other.code && other.best < own.best) return other.tie ? 0 : other.code;
    return own.tie ? 0 : own.code;
}

// The one code that a name means, by number, as other tools write it (one
// of it, and without doubt), or as the nearest name; 0 for none.
int hintcode(const char* name)
{
    int count;
    const char* choices;
    int code = othercode(name, &count, &choices);
    if (code == ambiguousname || (code && count != 1)) return 0;
    return code ? code : nearestcode(name);
}

// The hint for an unknown brace name, as this format writes what it means:
// with its count behind an asterisk, where the name had one behind it
// ("{red *2}") or in front of it, as magazines write it ("{3 DOWN}", "{5
// SPACES}").
bool escapehint(const char* name, const char* after, char* hint)
{
    // An asterisk ends a name before its count, yet other tools name keys
    // by it: {SHIFT-*} is read as the name SHIFT- and a count.
    char starred[hintmax];
    bool asterisk = after[0] == '*' && after[1] == '}' && std::strlen(name) + 2 <= sizeof starred;
    if (asterisk) {
        std::strcpy(starred, name);
        std::strcat(starred, "*");
        if (namehint(starred, hint)) return true;
    }
    int count = 0;
    if (after[0] == '*') {
        const char* p = after + 1;
        for (; isdecimal(static_cast<unsigned char>(*p)) && count < 1000; ++p) count = count * 10 + (*p - '0');
        if (*p != '}') count = 0;
    }
    const char* base = name;
    if (!count && isdecimal(static_cast<unsigned char>(*base))) {
        for (; isdecimal(static_cast<unsigned char>(*base)) && count < 1000; ++base) count = count * 10 + (*base - '0');
        if (*base != ' ') {
            count = 0;
            base = name;
        }
    }
    while (*base == ' ') ++base;
    char bare[hintmax];
    std::size_t length = std::strlen(base);
    if (length >= sizeof bare) return false;
    std::memcpy(bare, base, length + 1);
    while (length > 0 && bare[length - 1] == ' ') bare[--length] = '\0';
    char found[hintmax];
    bool known = namehint(bare, found);
    // A counted name is often a plural: {5 SPACES}, {3 RIGHTS}.
    if (!known && count > 1 && length > 1 && lower(static_cast<unsigned char>(bare[length - 1])) == 's') {
        bare[length - 1] = '\0';
        known = namehint(bare, found);
    }
    if (!known) return false;
    if (count > 1 && count <= 255) {
        std::size_t end = std::strlen(found) - 1;  // the closing brace
        found[end] = '\0';
        std::snprintf(hint, hintmax, "%s*%d}", found, count);
    } else {
        std::strcpy(hint, found);
    }
    return true;
}

// The hint in a petcat listing: petcat's name of the code, with its count
// in front as petcat writes it ("{3 down}").
bool petcatescapehint(const char* name, const char* after, char* hint)
{
    char own[hintmax];
    if (!escapehint(name, after, own)) return false;
    // escapehint wrote tok64's escape: the code is read back from it.
    char inner[hintmax] = {};
    std::size_t length = std::strlen(own);
    std::memcpy(inner, own + 1, length - 2);
    int count = 1;
    char* star = std::strchr(inner, '*');
    if (star) {
        count = std::atoi(star + 1);
        *star = '\0';
    }
    int code = isnumbername(inner) ? std::atoi(inner) : namedcode(inner);
    if (code <= 0 || code > codelast) return false;
    const char* spelled = petcatname(static_cast<unsigned char>(code));
    char single[8];
    if (spelled[0] != '{') {
        std::snprintf(single, sizeof single, "{$%02x}", static_cast<unsigned>(code));
        spelled = single;
    }
    if (count > 1) std::snprintf(hint, hintmax, "{%d %s", count, spelled + 1);
    else std::snprintf(hint, hintmax, "%s", spelled);
    return true;
}

}  // namespace

bool namehint(const char* name, char* hint)
{
    int code = hintcode(name);
    if (!code) return false;
    // The name of the code, or its number where it has none that reads back
    // as it: an asterisk or a closing brace would end the name ("{*}").
    if (isnumbername(petscii[code]) || (code != 0x20 && namedcode(petscii[code]) != code)
        || std::strpbrk(petscii[code], "*}"))
        std::snprintf(hint, hintmax, "{%03d}", code);
    else
        std::snprintf(hint, hintmax, "{%s}", code == 0x20 ? "space" : petscii[code]);
    return true;
}

namespace {

struct checkrun {
    const messagesink* messages;
    unsigned long findings;
    const sectionwatch* watch;
    sectionplan& plan;
};

void finding(checkrun& run, unsigned long line, const char* format, ...)
{
    ++run.findings;
    std::va_list args;
    va_start(args, format);
    vsay(*run.messages, messagekind::finding, line, format, args);
    va_end(args);
}

// What the listing's reader tells is a finding of its own.
void countfinding(void* context, const message& said)
{
    auto* run = static_cast<checkrun*>(context);
    if (said.kind == messagekind::finding) ++run->findings;
    if (run->messages->put) run->messages->put(run->messages->context, said);
}

bool blankonly(const char* text)
{
    while (*text == ' ' || *text == '\t') ++text;
    return !*text;
}

bool isblank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

void checkname(checkrun& run, const sectionstart& section)
{
    if (section.cut)
        finding(run, section.line, "start line longer than %d characters: the section name is cut\n", searchlinemax);
    const char* name = section.name;
    std::size_t length = std::strlen(name);
    if (!length) {
        finding(run, section.line, "section without a name\n");
        return;
    }
    if (isblank(name[0]))
        finding(run, section.line, "blank before the section name \"%s\": it is part of the name\n", name);
    if (isblank(name[length - 1]))
        finding(run, section.line, "blank after the section name \"%s\": it is part of the name\n", name);
}

void droppedlines(checkrun& run, const sectionline& line, const notation& how)
{
    for (int i = 0; i < line.dropped; ++i)
        finding(run, line.line, "Line too long: a continuation line is left out, as the joined line would pass %d characters\n",
                linemaxof(how));
}

// The first C128 keyword of a tokenized line that is given a value, as a
// C64 program gives one to a variable of that name (DO=1, KEY=5); null for
// none.
const char* assignedkeyword(const unsigned char* line, int dialect)
{
    constexpr unsigned char equaltoken = 0xB2;
    bool quote = false;
    bool data = false;
    for (const unsigned char* p = line + 2; *p; ++p) {
        if (*p == '"') quote = !quote;
        if (quote || *p == '"') continue;
        if (*p == ':') data = false;
        if (data || *p < 0xCC || *p == pitoken) {
            if (*p == remtoken) return nullptr;
            if (*p == datatoken) data = true;
            continue;
        }
        int used = 1;
        const char* keyword = highkeyword(p[0], p[1], dialect, &used);
        p += used - 1;
        const unsigned char* next = p + 1;
        while (*next == ' ') ++next;
        if (keyword && *next == equaltoken) return keyword;
    }
    return nullptr;
}

// What one BASIC line of a section holds that the conversion or the machine
// would stumble over. previous: the last line number written before, -1 at
// the start of the section. In a section read by the new rules (planned),
// the plan takes the line: its labels, numbers and renumbering. Gives the
// length of the tokenized line, -1 for a line passed over (a label line, an
// empty line where lines are numbered). hinted: null where the section
// names its dialect; else whether the hint about C128 keywords that a C64
// program takes for variables was given.
int checkline(checkrun& run, const sectionline& line, int dialect, const notation& how, int screenline, bool planned,
              long* previous, bool* hinted)
{
    droppedlines(run, line, how);
    if (line.cut)
        finding(run, line.line, "%s longer than %d characters: the rest is read as a line of its own\n",
                line.cut == linemaxof(how) ? "line" : "continuation line", line.cut);
    const char* rest = line.text;
    unsigned written;
    unsigned low;
    bool numbered = readlinenumber(rest, &written, &low);
    const char* name;
    int namelength;
    sectionplan& plan = run.plan;
    bool passed = planned && ((plan.labeled && islabelline(line.text, &name, &namelength))
                              || (plan.numbered && blankonly(line.text)));
    if (!numbered && !passed && !(planned && plan.numbered))
        finding(run, line.line, blankonly(line.text) ? "empty line: it becomes a line 0\n"
                                                     : "line without a line number: it becomes a line 0\n");

    unsigned char tokens[tokenizedmax];
    int length;
    auto hint = how.kind == petcatnotation ? petcatescapehint : escapehint;
    if (planned) {
        unsigned long before = plan.errors;
        bool faulty;
        int taken = takeline(plan, line, dialect, tokens, &length, &faulty, *run.messages, hint, how);
        run.findings += plan.errors - before + (faulty ? 1 : 0);
        if (taken == linepassed) return -1;
    } else {
        const lineplace place = {line.line, hint};
        if (tokenize(line.text, line.size, tokens, &length, dialect, *run.messages, &place, how)) ++run.findings;
        if (numbered && written <= linenumberlast) {
            long number = static_cast<long>(written);
            if (number == *previous) finding(run, line.line, "duplicate line number %ld\n", number);
            else if (number < *previous)
                finding(run, line.line, "line number %ld is below the one before it (%ld)\n", number, *previous);
            *previous = number;
        }
    }
    if (hinted && !*hinted) {
        if (const char* keyword = assignedkeyword(tokens, dialect)) {
            finding(run, line.line,
                    "%s is a keyword of C128 BASIC 7.0, which a section without an address line is read in: a C64 "
                    "program takes it for a variable (give -2 or --auto)\n",
                    keyword);
            *hinted = true;
        }
    }
    int listed = listedlength(tokens, dialect);
    if (listed > screenline)
        finding(run, line.line, "line lists as %d characters: the screen editor takes %d at most\n", listed,
                screenline);
    // Renumbering has told of every target that names no line.
    if (planned && plan.renumbering) return length;
    linejump jumps[linejumpsmax];
    int count = findjumps(tokens, dialect, jumps);
    for (int i = 0; i < count; ++i) {
        const linejump& jump = jumps[i];
        if (jump.target > linenumberlast)
            finding(run, line.line, "%s refers to line %u, above the highest line number %u\n", jump.keyword,
                    jump.target, linenumberlast);
        else if (!hasline(plan, jump.target) && !(planned && jump.bare && labelat(plan.marks, jump.at)))
            finding(run, line.line, unlistedtarget(jump.bare, jump.listed), jump.keyword, jump.target);
    }
    return length;
}

// Both readings of a section begin behind its start line: the first gathers
// its line numbers and labels, the second looks at each line with all of
// them known.
bool checksection(checkrun& run, listingreader& reader, const sectionstart& section, const linenumbering& numbering)
{
    sectionplan& plan = run.plan;
    checkname(run, section);
    if (run.watch) run.findings += static_cast<unsigned long>(run.watch->named(run.watch->context, section, *run.messages));
    if (!plansection(plan, reader, numbering, true)) return false;
    if (!plan.stopped && reader.how.kind != petcatnotation)
        finding(run, section.line, "section without a stop line: it ends with the listing\n");
    bool hinted = false;
    long previous = -1;
    notation how = reader.how;
    if (section.charset >= 0) how.charset = section.charset;
    int screenline = screenlinemax(section.dialect, section.address, section.named == section.dialect);
    // Addresses have 16 bits: the program in memory may not reach past
    // 0xFFFF, nor may its two zero bytes at the end.
    long next = section.address & 0xFFFF;
    bool wrapped = false;
    sectionline line;
    for (;;) {
        bool more = readsectionline(reader, &line);
        if (!more) {
            droppedlines(run, line, how);  // also the stop line may have been joined
            break;
        }
        int length = checkline(run, line, section.dialect, how, screenline, plan.active, &previous,
                               section.defaulted ? &hinted : nullptr);
        if (length < 0) continue;
        next += length + 2;
        if (next - 1 > 0xFFFF && !wrapped) {
            finding(run, line.line, "the program runs past address ffff here: its addresses wrap\n");
            wrapped = true;
        }
    }
    if (next + 1 > 0xFFFF && !wrapped)
        finding(run, section.line, "the program's end runs past address ffff: its addresses wrap\n");
    return true;
}

}  // namespace

outcome checklisting(workspace& space, bytestream& listing, int forced, bool autodialect,
                     const messagesink& messages, const sectionwatch* watch, const linenumbering& numbering,
                     const notation& how, const char* unnamed)
{
    engine& work = enginein(space);
    checkrun run = {&messages, 0, watch, work.plan};
    listingreader reader = readerof(listing, boundnotation(work, how), unnamed);
    reader.messages = {countfinding, &run};
    sectionstart section;
    bool any = false;
    for (;;) {
        bool found = findsection(reader, forced, autodialect, &section, messages);
        run.findings += static_cast<unsigned long>(section.unknown);
        if (!found) break;
        any = true;
        if (!checksection(run, reader, section, numbering)) return outcome::unseekable;
    }
    // A listing that could not be read to its end was not checked whole:
    // the caller tells, from the stream.
    if (!any && !listing.failed) {
        if (how.kind == petcatnotation) finding(run, 1, "no program: the listing has no BASIC line\n");
        else finding(run, 1, "no program section: the listing has no line that begins with \"start tok64 \" or \"start tok128 \"\n");
    }
    return run.findings ? outcome::found : outcome::done;
}

}  // namespace morvane
