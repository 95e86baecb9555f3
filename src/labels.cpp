// Labels, lines numbered by rule and renumbering: the plan that the first
// reading of a section makes, each line of the second reading taken by it,
// and programs listed with labels at their jump targets.
#include "labels.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "jumps.h"

namespace morvane {

namespace {

constexpr int digitsmax = 12;  // the digits of an unsigned value and the zero

bool blankonly(const char* text)
{
    while (isblankortab(static_cast<unsigned char>(*text))) ++text;
    return !*text;
}

bool samelabel(const char* a, const char* b, int length)
{
    for (int i = 0; i < length; ++i)
        if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

unsigned labelhash(const char* name, int length)
{
    unsigned hash = 2166136261u;
    for (int i = 0; i < length; ++i) hash = (hash ^ upper(static_cast<unsigned char>(name[i]))) * 16777619u;
    return hash;
}

int findlabel(const sectionplan& plan, const char* name, int length)
{
    for (unsigned slot = labelhash(name, length) % labelslots; plan.slots[slot]; slot = (slot + 1) % labelslots) {
        int index = plan.slots[slot] - 1;
        const labelentry& entry = plan.labels[index];
        if (entry.length == length && samelabel(plan.text + entry.name, name, length)) return index;
    }
    return -1;
}

// A label not in the table yet; -1 when the table has no room for it. The
// table is never more than half full, so a free slot is always found.
int addlabel(sectionplan& plan, const char* name, int length, unsigned long line)
{
    if (plan.labelcount == labelsmax || plan.textused + static_cast<unsigned>(length) > labeltextmax) return -1;
    unsigned slot = labelhash(name, length) % labelslots;
    while (plan.slots[slot]) slot = (slot + 1) % labelslots;
    int index = plan.labelcount++;
    plan.labels[index] = {plan.textused, length, 0, line, false, static_cast<int>(slot)};
    std::memcpy(plan.text + plan.textused, name, static_cast<std::size_t>(length));
    plan.textused += static_cast<unsigned>(length);
    plan.slots[slot] = static_cast<unsigned short>(index + 1);
    return index;
}

// Lines without a number of their own are numbered from --number's start
// by its step, or from 10 by 10.
unsigned nextnumber(const sectionplan& plan, bool any, unsigned last)
{
    const numbering& rule = plan.options.number;
    unsigned start = rule.given ? rule.start : numberingstart;
    unsigned step = rule.given ? rule.step : numberingstep;
    if (!any) return start;
    return last > UINT_MAX - step ? UINT_MAX : last + step;
}

// The number that renumbering gives the line of the index, 64 bits wide:
// it may pass any line number.
std::uint64_t renumbered(const sectionplan& plan, unsigned long index, unsigned own)
{
    if (plan.keeping) return own;
    const numbering& rule = plan.options.renumber;
    return rule.start + static_cast<std::uint64_t>(index) * rule.step;
}

void setpresent(sectionplan& plan, unsigned n) { plan.present[n / 8] |= static_cast<unsigned char>(1u << (n % 8)); }

// As the first reading goes.
struct planstate {
    bool any;  // a BASIC line came before
    unsigned last;
    unsigned long index;
    int pending;  // the labels at the end of the table that wait for their line
};

void beginplan(sectionplan& plan, const linenumbering& options, bool keeping)
{
    for (int i = 0; i < plan.labelcount; ++i) plan.slots[plan.labels[i].slot] = 0;
    plan.labelcount = 0;
    plan.textused = 0;
    plan.options = options;
    plan.keeping = keeping;
    plan.labeled = false;
    plan.numbered = options.number.given;
    plan.renumbering = options.renumber.given;
    plan.active = plan.numbered || plan.renumbering;
    plan.stopped = false;
    plan.crowded = false;
    plan.lastline = 0;
    plan.any = false;
    plan.last = 0;
    plan.index = 0;
    plan.errors = 0;
    plan.overflowed = false;
    plan.crowdsaid = false;
}

void clearpresent(sectionplan& plan) { std::memset(plan.present, 0, sizeof plan.present); }

// One line of the first reading: a label waits for the next BASIC line, which
// takes its number as the section numbers it.
void planline(sectionplan& plan, planstate& state, const char* text, unsigned long line, bool numbers)
{
    const char* name;
    int length;
    if (plan.labeled && islabelline(text, &name, &length)) {
        if (findlabel(plan, name, length) >= 0) return;  // defined twice: the second reading says so
        if (addlabel(plan, name, length, line) < 0) plan.crowded = true;
        else ++state.pending;
        return;
    }
    if (plan.numbered && blankonly(text)) return;
    const char* rest = text;
    unsigned written;
    unsigned low;
    bool own = readlinenumber(rest, &written, &low);
    unsigned number = own ? written : plan.numbered ? nextnumber(plan, state.any, state.last) : 0;
    // Read as ever, a line has the low 16 bits of its number, as it stores them.
    unsigned stored = plan.numbered ? number : low;
    if (stored <= linenumberlast && (numbers || plan.renumbering)) {
        bool seen = hasline(plan, stored);
        setpresent(plan, stored);
        // Where a number is there twice the first line keeps it; that the
        // numbers do not ascend is an error of the second reading.
        if (plan.renumbering && !seen) {
            std::uint64_t fresh = renumbered(plan, state.index, stored);
            plan.renumbered[stored] = static_cast<unsigned short>(fresh > 0xFFFF ? 0xFFFF : fresh);
        }
    }
    for (int i = plan.labelcount - state.pending; i < plan.labelcount; ++i) {
        plan.labels[i].number = number;
        plan.labels[i].named = true;
    }
    state.pending = 0;
    state.any = true;
    state.last = number;
    ++state.index;
    plan.lastline = line;
}

// Every error of the new rules is a finding at its line of the listing.
void fault(sectionplan& plan, const messagesink& messages, unsigned long line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void fault(sectionplan& plan, const messagesink& messages, unsigned long line, const char* format, ...)
{
    ++plan.errors;
    if (!messages.put) return;
    char text[messagemax];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    say(messages, messagekind::finding, line, "%s", text);
}

struct labelcontext {
    sectionplan* plan;
    const messagesink* messages;
};

bool resolvelabel(void* context, const char* name, int length, unsigned long line, unsigned* number)
{
    auto* labels = static_cast<labelcontext*>(context);
    const sectionplan& plan = *labels->plan;
    int index = findlabel(plan, name, length);
    if (index < 0) {
        fault(*labels->plan, *labels->messages, line, "unknown label @%.*s\n", length, name);
        return false;
    }
    // A label with no line after it is told so at its own line.
    if (!plan.labels[index].named) return false;
    *number = plan.labels[index].number;
    return true;
}

struct computedcheck {
    sectionplan* plan;
    const messagesink* messages;
    const unsigned char* marks;
    unsigned long line;
};

// Where nothing but a line number may stand, an expression cannot be
// renumbered and names no label: GOTO A, ON X GOSUB 10,B. Nothing at all
// there (GOTO:, an empty entry of an ON list) is line 0, as the machine
// reads it, which renumbering looks up as any other target.
void checkcomputed(void* context, const jumpplace& place)
{
    auto* check = static_cast<computedcheck*>(context);
    if (!place.required || place.found || place.bare || labelat(check->marks, place.at)) return;
    fault(*check->plan, *check->messages, check->line, "computed target after %s: a line number or a label is needed\n",
          place.keyword);
}

struct placelist {
    jumpplace places[tokenizedmax];  // each takes one byte at least
    int count;
};

// The targets of a line: where digits stand, and the bare places, but for
// those where a label stood that names no line, which are told of already.
struct targetlist {
    placelist* list;
    const unsigned char* marks;
};

void gathertargets(void* context, const jumpplace& place)
{
    auto* targets = static_cast<targetlist*>(context);
    placelist& list = *targets->list;
    bool bare = place.bare && !labelat(targets->marks, place.at);
    if ((place.found || bare) && list.count < tokenizedmax) list.places[list.count++] = place;
}

void gatherplaces(void* context, const jumpplace& place)
{
    auto* list = static_cast<placelist*>(context);
    if (list->count < tokenizedmax) list->places[list->count++] = place;
}

// The line with its new number and every target's new number, when all of
// them name lines of the section and the line still fits its area. A bare
// target is given the new number of line 0 where that is not 0, since
// line 0 no longer is the line it went to.
void renumberline(sectionplan& plan, unsigned long line, unsigned own, unsigned char* tokens, int* length,
                  int dialect, const messagesink& messages)
{
    std::uint64_t fresh = renumbered(plan, plan.index, own);
    bool sound = true;
    if (fresh > linenumberlast) {
        sound = false;
        if (!plan.overflowed)
            fault(plan, messages, line, "renumbered, this line would be %llu, above the highest line number %u\n",
                  static_cast<unsigned long long>(fresh), linenumberlast);
        plan.overflowed = true;
    }
    placelist list;
    list.count = 0;
    targetlist targets = {&list, plan.marks};
    visitjumps(tokens, dialect, gathertargets, &targets);
    int size = *length;
    char digits[tokenizedmax][digitsmax];
    for (int i = 0; i < list.count; ++i) {
        const jumpplace& place = list.places[i];
        if (place.target > linenumberlast) {
            fault(plan, messages, line, "%s refers to line %u, above the highest line number %u\n", place.keyword,
                  place.target, linenumberlast);
            sound = false;
        } else if (!hasline(plan, place.target)) {
            fault(plan, messages, line, unlistedtarget(place.bare, place.listed), place.keyword, place.target);
            sound = false;
        } else if (place.bare && plan.renumbered[0] == 0) {
            digits[i][0] = '\0';
        } else {
            size += std::snprintf(digits[i], digitsmax, "%u", plan.renumbered[place.target]) - (place.end - place.at);
        }
    }
    if (!sound || plan.keeping) return;
    if (size > tokenizedmax) {
        fault(plan, messages, line, "with its new numbers the line takes %d bytes tokenized, more than %d\n", size,
              tokenizedmax);
        return;
    }
    unsigned char rebuilt[tokenizedmax];
    rebuilt[0] = static_cast<unsigned char>(fresh & 0xFF);
    rebuilt[1] = static_cast<unsigned char>(fresh >> 8 & 0xFF);
    int made = 2;
    int from = 2;
    for (int i = 0; i < list.count; ++i) {
        const jumpplace& place = list.places[i];
        std::memcpy(rebuilt + made, tokens + from, static_cast<std::size_t>(place.at - from));
        made += place.at - from;
        std::size_t count = std::strlen(digits[i]);
        std::memcpy(rebuilt + made, digits[i], count);
        made += static_cast<int>(count);
        from = place.end;
    }
    std::memcpy(rebuilt + made, tokens + from, static_cast<std::size_t>(*length - from));
    made += *length - from;
    std::memcpy(tokens, rebuilt, static_cast<std::size_t>(made));
    *length = made;
}

}  // namespace

bool readnumbering(const char* text, numbering* result)
{
    *result = {true, numberingstart, numberingstep};
    if (!text) return true;
    unsigned values[2] = {0, numberingstep};
    int count = 0;
    const char* p = text;
    for (; count < 2; ++count) {
        if (!isdecimal(static_cast<unsigned char>(*p))) return false;
        unsigned value = 0;
        for (; isdecimal(static_cast<unsigned char>(*p)); ++p) {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            if (value > linenumberlast) return false;
        }
        values[count] = value;
        if (*p != ',') break;
        ++p;
    }
    if (*p || values[1] == 0) return false;
    *result = {true, values[0], values[1]};
    return true;
}

bool islabelline(const char* text, const char** name, int* length)
{
    const char* p = text;
    while (isblankortab(static_cast<unsigned char>(*p))) ++p;
    if (*p != '@' || !isletter(static_cast<unsigned char>(p[1]))) return false;
    const char* start = p + 1;
    for (++p; islabelchar(static_cast<unsigned char>(*p)); ++p) {
    }
    const char* end = p;
    while (isblankortab(static_cast<unsigned char>(*p))) ++p;
    if (*p) return false;
    *name = start;
    *length = static_cast<int>(end - start);
    return true;
}

bool plansection(sectionplan& plan, listingreader& reader, const linenumbering& options, bool numbers)
{
    beginplan(plan, options, false);
    bytestream& stream = *reader.stream;
    if (!stream.seekable) return false;
    const std::uint64_t start = streamoffset(stream);
    const listingreader from = reader;
    bool planning = plan.active || numbers;
    sectionline line;
    for (bool again = true; again;) {
        again = false;
        // What the reader tells, it tells once: in the reading after these.
        reader.messages = nomessages;
        if (planning) clearpresent(plan);
        planstate state = {};
        while (readsectionline(reader, &line)) {
            const char* name;
            int length;
            if (!plan.labeled && islabelline(line.text, &name, &length)) {
                plan.labeled = true;
                plan.active = true;
                // The lines before the first label line are numbered too:
                // they are read again.
                if (!plan.numbered) {
                    plan.numbered = true;
                    planning = true;
                    again = true;
                    break;
                }
            }
            if (planning) planline(plan, state, line.text, line.line, numbers);
        }
        plan.stopped = line.stop;
        if (!seekstream(stream, start)) return false;
        reader = from;
    }
    return true;
}

int takeline(sectionplan& plan, const sectionline& line, int dialect, unsigned char* tokens, int* length,
             bool* faulty, const messagesink& messages,
             bool (*hint)(const char*, const char*, char*), const notation& how)
{
    *faulty = false;
    const char* name;
    int namelength;
    if (plan.labeled && islabelline(line.text, &name, &namelength)) {
        int index = findlabel(plan, name, namelength);
        if (index < 0) {
            if (!plan.crowdsaid)
                fault(plan, messages, line.line, "more than %d labels in the section, or more than %d characters of names\n",
                      labelsmax, labeltextmax);
            plan.crowdsaid = true;
        } else if (plan.labels[index].line != line.line) {
            fault(plan, messages, line.line, "label @%.*s is defined twice: first at line %lu\n", namelength, name,
                  plan.labels[index].line);
        } else if (!plan.labels[index].named) {
            fault(plan, messages, line.line, "label @%.*s has no line after it\n", namelength, name);
        }
        return linepassed;
    }
    if (plan.numbered && blankonly(line.text)) return linepassed;
    const char* rest = line.text;
    unsigned written;
    unsigned low;
    bool own = readlinenumber(rest, &written, &low);
    unsigned number = own ? written : plan.numbered ? nextnumber(plan, plan.any, plan.last) : 0;
    if (number > linenumberlast)
        fault(plan, messages, line.line, "line number %u is above the highest line number %u\n", number, linenumberlast);
    else if (plan.any && number == plan.last)
        fault(plan, messages, line.line, "duplicate line number %u\n", number);
    else if (plan.any && number < plan.last)
        fault(plan, messages, line.line, "line number %u is below the one before it (%u)\n", number, plan.last);

    labelcontext context = {&plan, &messages};
    std::memset(plan.marks, 0, sizeof plan.marks);
    // Only a section that has labels has label references: elsewhere an @
    // behind THEN is what it always was, such as an extension's command.
    const labelreading reading = {
        !own && plan.numbered, number, plan.labeled ? resolvelabel : nullptr, &context, plan.marks, nullptr};
    const lineplace place = {line.line, hint, &reading};
    *faulty = tokenize(line.text, line.size, tokens, length, dialect, messages, &place, how) != 0;
    computedcheck check = {&plan, &messages, plan.marks, line.line};
    visitjumps(tokens, dialect, checkcomputed, &check);
    if (plan.renumbering) renumberline(plan, line.line, number, tokens, length, dialect, messages);
    plan.any = true;
    plan.last = number;
    ++plan.index;
    return linetokenized;
}

namespace {

// The plan of a program listed with labels: its plain listing as output
// mode reads it with --renumber (or, keeping the numbers, with every target
// looked up but none changed).

// The first finding of that reading, which says why the program is listed
// without labels.

void keepfirst(void* context, const message& said)
{
    auto* first = static_cast<firstfinding*>(context);
    if (said.kind != messagekind::finding || first->said) return;
    first->said = true;
    first->line = said.line;
    std::snprintf(first->text, sizeof first->text, "%s", said.text);
    std::size_t length = std::strlen(first->text);
    if (length && first->text[length - 1] == '\n') first->text[length - 1] = '\0';
}

void refuse(firstfinding& first, unsigned long line, const char* reason)
{
    if (first.said) return;
    first.said = true;
    first.line = line;
    std::snprintf(first.text, sizeof first.text, "%s", reason);
}

// A label of such a listing, @lN, names line N; read back it stands for
// that line's new number.
bool resolvelisted(void* context, const char* name, int length, unsigned long, unsigned* number)
{
    const sectionplan& plan = *static_cast<const sectionplan*>(context);
    if (length < 2 || lower(static_cast<unsigned char>(name[0])) != 'l') return false;
    unsigned value = 0;
    for (int i = 1; i < length; ++i) {
        if (!isdecimal(static_cast<unsigned char>(name[i])) || value > linenumberlast) return false;
        value = value * 10 + static_cast<unsigned>(name[i] - '0');
    }
    if (!hasline(plan, value)) return false;
    *number = plan.keeping ? value : plan.renumbered[value];
    return true;
}

// Whether a body written without its number reads back as the same line:
// the one rule for leaving a number out. The listing's reader must take it
// for a line of the program, not for a label line, the stop line of a
// tok64 or Unicode section, or a header or comment of a petcat listing
// (";" in its first column); and the tokenizer must not take something of
// it for the number, as it takes the digits and the blanks and tabs before
// them. A body of nothing is passed over where lines are numbered.
bool standsalone(const char* body, const notation& how)
{
    unsigned char first = static_cast<unsigned char>(*body);
    const char* name;
    int length;
    if (!first || isdecimal(first) || isblankortab(first) || islabelline(body, &name, &length)) return false;
    if (how.kind == petcatnotation) return first != ';';
    return !startswith(body, markers[stopmarker]);
}


// One line of the program's plain listing, as output mode reads it: its
// text, its bytes and where in the text each byte came from.

void readlisted(const listedlines& lines, unsigned long index, listedline& line)
{
    lines.text(lines.context, index, line.text);
    labelreading reading = {false, 0, nullptr, nullptr, nullptr, line.positions};
    const lineplace place = {0, nullptr, &reading};
    tokenize(line.text, line.tokens, &line.length, lines.dialect, nomessages, &place, lines.how);
    const char* rest = line.text;
    unsigned low;
    readlinenumber(rest, &line.number, &low);
}

bool same(const char* text, int length, const char* other)
{
    return std::strlen(other) == static_cast<std::size_t>(length) && std::memcmp(text, other, static_cast<std::size_t>(length)) == 0;
}

// The text of the line with labels at its targets (or, literal, with the
// targets' numbers), and in renumbering without its number where the body
// can stand without it. A target that a letter or digit follows is written
// as its number, since a label there would take them into its name; so is
// one, keeping the numbers, that is not written as its number plainly (010,
// 1 0).
int labeledtext(const listedline& line, const sectionplan& plan, int dialect, const notation& how, unsigned fresh,
                bool literal, bool* numbered, char* out)
{
    placelist list;
    list.count = 0;
    visitjumps(line.tokens, dialect, gatherplaces, &list);
    const char* text = line.text;
    const char* body = text;
    unsigned number;
    unsigned low;
    readlinenumber(body, &number, &low);
    while (*body == ' ') ++body;
    char* p = out;
    int cursor = 0;
    *numbered = plan.keeping || !standsalone(body, how);
    if (!plan.keeping) {
        cursor = static_cast<int>(body - text);
        if (*numbered) p += std::snprintf(p, digitsmax + 1, *body ? "%u " : "%u", fresh);
    }
    for (int i = 0; i < list.count; ++i) {
        const jumpplace& place = list.places[i];
        int start = line.positions[place.at];
        int end = line.positions[place.end];
        if (start < cursor || end < start) continue;
        std::memcpy(p, text + cursor, static_cast<std::size_t>(start - cursor));
        p += start - cursor;
        cursor = start;
        // Nothing where a line number goes is line 0, which renumbering
        // moves: the label of line 0 goes there, or its new number.
        if (place.bare && !plan.keeping && plan.renumbered[0] != 0) {
            if (literal) p += std::snprintf(p, digitsmax, "%u", plan.renumbered[0]);
            else p += std::snprintf(p, digitsmax + 2, "@l0");
            continue;
        }
        // An @ where a line number goes, which would read back as a label.
        if (!place.found) {
            if (text[start] == '@' && isletter(static_cast<unsigned char>(text[start + 1]))) {
                p += std::snprintf(p, 6, "{%03d}", '@');
                ++cursor;
            }
            continue;
        }
        char digits[digitsmax];
        std::snprintf(digits, sizeof digits, "%u", place.target);
        unsigned target = plan.keeping ? place.target : plan.renumbered[place.target];
        bool joined = literal || islabelchar(static_cast<unsigned char>(text[end]));
        if (joined && !plan.keeping) {
            p += std::snprintf(p, digitsmax, "%u", target);
        } else if (joined || (plan.keeping && !same(text + start, end - start, digits))) {
            std::memcpy(p, text + start, static_cast<std::size_t>(end - start));
            p += end - start;
        } else {
            p += std::snprintf(p, digitsmax + 2, "@l%s", digits);
        }
        cursor = end;
    }
    std::size_t rest = std::strlen(text + cursor);
    std::memcpy(p, text + cursor, rest + 1);
    p += rest;
    return static_cast<int>(p - out);
}

// The text of the line with labels, or with numbers where labels would
// make it longer than output mode reads a line.
int fittedtext(const listedline& line, const sectionplan& plan, int dialect, const notation& how, unsigned fresh,
               bool* numbered, char* out)
{
    int size = labeledtext(line, plan, dialect, how, fresh, false, numbered, out);
    if (size <= listinglinemax) return size;
    return labeledtext(line, plan, dialect, how, fresh, true, numbered, out);
}

// Whether the text with labels reads back as the line did, renumbered.
bool readsback(sectionplan& plan, const char* text, bool numbered, unsigned fresh, const unsigned char* tokens,
               int length, int dialect, const notation& how)
{
    const labelreading reading = {!numbered, fresh, resolvelisted, &plan, nullptr, nullptr};
    const lineplace place = {0, nullptr, &reading};
    unsigned char back[tokenizedmax];
    int size;
    tokenize(text, back, &size, dialect, nomessages, &place, how);
    return size == length && std::memcmp(back, tokens, static_cast<std::size_t>(length)) == 0;
}

void sendtext(const textsink& listing, const char* text, std::size_t size) { listing.write(listing.context, text, size); }


void settarget(void* context, const jumpplace& place)
{
    auto* targets = static_cast<unsigned char*>(context);
    if ((place.found || place.bare) && place.target <= linenumberlast)
        targets[place.target / 8] |= static_cast<unsigned char>(1u << (place.target % 8));
}

bool istarget(const labelwork& work, unsigned n)
{
    return n <= linenumberlast && (work.targets[n / 8] >> (n % 8) & 1);
}

// The first reading: the numbers of the lines. The second: each line as
// output mode would take it with --renumber, and as its text with labels
// would read back. The first line that fails says why.
bool labelsfit(const listedlines& lines, int mode, labelwork& work)
{
    sectionplan& listingplan = work.plan;
    firstfinding& first = work.first;
    listedline& listed = work.listed;
    sectionline& asread = work.asread;
    char* labeled = work.labeled;
    unsigned char* targets = work.targets;
    beginplan(listingplan, {{false, 0, 0}, {true, numberingstart, numberingstep}}, mode == labelskept);
    clearpresent(listingplan);
    std::memset(targets, 0, sizeof work.targets);
    planstate state = {};
    for (unsigned long i = 0; i < lines.count; ++i) {
        lines.text(lines.context, i, listed.text);
        if (std::strlen(listed.text) > static_cast<std::size_t>(linemaxof(lines.how))) {
            refuse(first, i + 1, "its text is longer than output mode reads a line");
            return false;
        }
        planline(listingplan, state, listed.text, i + 1, true);
    }
    const messagesink kept = {keepfirst, &first};
    for (unsigned long i = 0; i < lines.count && !first.said; ++i) {
        readlisted(lines, i, listed);
        std::snprintf(asread.text, sizeof asread.text, "%s", listed.text);
        asread.size = std::strlen(asread.text);
        asread.line = i + 1;
        unsigned char tokens[tokenizedmax];
        int length;
        bool faulty;
        takeline(listingplan, asread, lines.dialect, tokens, &length, &faulty, kept, nullptr, lines.how);
        if (first.said) break;
        visitjumps(listed.tokens, lines.dialect, settarget, targets);
        unsigned fresh = static_cast<unsigned>(renumbered(listingplan, i, listed.number));
        bool numbered;
        int size = fittedtext(listed, listingplan, lines.dialect, lines.how, fresh, &numbered, labeled);
        if (size > linemaxof(lines.how)) refuse(first, i + 1, "renumbered its text would be longer than output mode reads a line");
        else if (!readsback(listingplan, labeled, numbered, fresh, tokens, length, lines.dialect, lines.how))
            refuse(first, i + 1, "with labels its text would not read back as it");
    }
    return !first.said;
}

}  // namespace

bool listlabeled(const listedlines& lines, int mode, const char* name, const textsink& listing,
                 const messagesink& messages, labelwork& work)
{
    firstfinding& first = work.first;
    listedline& listed = work.listed;
    char* labeled = work.labeled;
    first.said = false;
    if (!labelsfit(lines, mode, work)) {
        unsigned number = 0;
        if (first.line >= 1 && first.line <= lines.count) {
            lines.text(lines.context, first.line - 1, listed.text);
            const char* rest = listed.text;
            unsigned low;
            readlinenumber(rest, &number, &low);
        }
        say(messages, messagekind::notice, 0, "* Listed without labels: %s, line %u: %s\n", name, number, first.text);
        return false;
    }
    // Every target is a line of the program, or it would not have fitted.
    bool any = false;
    for (unsigned char bits : work.targets) any = any || bits;
    for (unsigned long i = 0; i < lines.count; ++i) {
        readlisted(lines, i, listed);
        // Renumbered, a section needs a label line to be read as one whose
        // lines are numbered: a program without jumps gets one at its start.
        if (istarget(work, listed.number) || (!any && i == 0 && mode == labelsrenumbered)) {
            char label[digitsmax + 4];
            int size = std::snprintf(label, sizeof label, "@l%u\n", listed.number);
            sendtext(listing, label, static_cast<std::size_t>(size));
        }
        unsigned fresh = static_cast<unsigned>(renumbered(work.plan, i, listed.number));
        bool numbered;
        int size = fittedtext(listed, work.plan, lines.dialect, lines.how, fresh, &numbered, labeled);
        labeled[size++] = '\n';
        sendtext(listing, labeled, static_cast<std::size_t>(size));
    }
    return true;
}

}  // namespace morvane
