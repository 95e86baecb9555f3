// Real programs through a listing and back: program -> listing (input mode)
// -> program (output mode). Whatever does not come back byte for byte must
// have a named reason, found in the original's own bytes by the rules of the
// listing: a model of how each byte is written and of how the reader scans
// that text, kept apart from the tokenizer under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "morvane.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// The named classes of loss, each named by the bytes that have it and what
// the rules of writing and reading a listing make of them.
// Whole programs:
const std::string trailingbytes = "bytes after the end marker";
std::string brokenchain(const std::string& why)
{
    return "broken link chain, " + why + " (listed with the error line)";
}
const std::string address132d = "load address 0x132D (2260 bytes skipped, written back at 0x1C01)";
const std::string errorsummary = "error-summary line appended";
// One line, as the lister reads its bytes:
const std::string embeddedzero = "zero byte inside a line before its link (the rest of the line is lost)";
const std::string unterminated = "line without a terminator before its link (one is added)";
const std::string shortline = "link less than 5 bytes ahead (no room for number and terminator)";
const std::string linenumber = "line number above 63999 (read back with a message)";
const std::string longline = "listing line longer than 511 characters (read back in pieces)";
// One line, as it is written back: cut where the tokenized line is full;
// more than 250 body bytes lie beyond the reach of a link, so its own
// listing breaks off there.
const std::string cutline = "line read back longer than the 256-byte line area (cut, with a message)";
const std::string overreach = "line written back longer than a link reaches (body over 250 bytes)";
// One line, as its text is read back:
const std::string leadingblanks = "body begins with blanks";
const std::string remkeywords = "bytes 0x80-0xFE outside quotes after REM (keywords read back as letters)";
const std::string datakeywords = "keywords after DATA (verbatim to the end of the line, also behind a colon)";
const std::string sharedname = "shared name \"cm d\" (0xB9 inside quotes reads back as 0xAC)";
const std::string longerkeyword = "adjacent tokens spell a longer keyword (GO then TO)";
const std::string shorterkeyword = "a keyword that begins with an earlier keyword (TOGL, ORDER)";
const std::string otherdialect = "keyword of the lister's dialect is another token in the reader's";
const std::string unknownkeyword = "keyword of the lister's dialect unknown to the reader's";
const std::string c64letters = "untokenized characters that spell a C64 keyword";
const std::string dialectletters = "letters that spell a keyword of the reader's dialect only";
const std::string emptyprefix = "C128 prefix byte without a valid second byte (an empty entry writes nothing)";

constexpr int linkreach = 255;       // a link is followed only this far ahead
constexpr int skipped132d = 0x1C01 - 0x132D;
constexpr int piecemax = 511;        // the reader's line of a section
constexpr unsigned numberlast = 63999;

std::string hex(const bytes& b)
{
    std::string text;
    char digits[4];
    for (unsigned char c : b) {
        std::snprintf(digits, sizeof digits, "%02X ", c);
        text += digits;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

// The lister's view of a program file: its load address, the lines its
// link chain reaches, and where and why the walk stopped.
struct programline {
    bytes read;     // between this line's link and the next line's position
    bytes content;  // as the lister takes it: number, body to its first zero, zero
};

struct walked {
    int address = -1;
    std::vector<programline> lines;
    std::string broken;  // why the chain broke; empty when it ends at its end marker
    std::size_t end = 0; // offset behind the end marker
};

walked walkchain(const bytes& file)
{
    walked w;
    if (file.size() < 2) {
        w.broken = "no load address";
        return w;
    }
    w.address = file[0] | file[1] << 8;
    std::size_t at = 2;
    int current = w.address;
    if (w.address == 0x132D) {
        at += skipped132d;
        current = 0x1C01;
    }
    for (;;) {
        if (at + 2 > file.size()) {
            w.broken = "the file ends where a link should stand";
            return w;
        }
        int link = file[at] | file[at + 1] << 8;
        at += 2;
        if (link == 0) {
            w.end = at;
            return w;
        }
        if (link <= current) {
            w.broken = "a link that does not point ahead";
            return w;
        }
        if (link - current > linkreach) {
            w.broken = "a link more than 255 bytes ahead";
            return w;
        }
        programline line;
        for (int i = 0; i < link - current - 2 && at < file.size(); ++i) line.read.push_back(file[at++]);
        bytes buffer(tokenizedmax, 0);
        std::copy(line.read.begin(), line.read.end(), buffer.begin());
        line.content = {buffer[0], buffer[1]};
        for (std::size_t i = 2; buffer[i]; ++i) line.content.push_back(buffer[i]);
        line.content.push_back(0);
        w.lines.push_back(line);
        current = link;
    }
}

// A program as output mode wrote it: its links are followed as far as they
// go, since a re-tokenized line may reach further than a lister follows.
struct written {
    int address = -1;
    std::vector<bytes> lines;
    std::string fault;
};

written walkwritten(const bytes& file)
{
    written w;
    if (file.size() < 2) {
        w.fault = "no load address";
        return w;
    }
    w.address = file[0] | file[1] << 8;
    std::size_t at = 2;
    int current = w.address;
    for (;;) {
        if (at + 2 > file.size()) {
            w.fault = "no end marker";
            return w;
        }
        int link = file[at] | file[at + 1] << 8;
        at += 2;
        if (link == 0) break;
        // Every line written has its number and its terminator at least.
        int count = link - current - 2;
        if (count < 3 || at + static_cast<std::size_t>(count) > file.size()) {
            w.fault = "a link that does not match its line";
            return w;
        }
        bytes line(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + count);
        at += line.size();
        current = link;
        if (line.back() != 0 || std::find(line.begin() + 2, line.end() - 1, 0) != line.end() - 1)
            w.fault = "a line with a zero inside or no terminator: " + hex(line);
        w.lines.push_back(line);
    }
    if (at != file.size()) w.fault = "bytes after the end marker";
    return w;
}

int listerdialect(int address)
{
    switch (address) {
    case 0x0401: return graphics52;
    case 0x0801: return tfc3;
    case 0x4001: return c128basic70;
    default: return c128basic71;
    }
}

bool c128(int dialect) { return dialect == c128basic70 || dialect == c128basic71; }

// One piece of a line's text and the body bytes it stands for.
struct unit {
    enum kindof { character, keyword, escape, nothing } kind;
    std::size_t offset;  // of its first body byte
    std::size_t size;    // body bytes
    std::string text;
    bool quoted;
    int code;          // an escape: the byte it stands for
    std::string name;  // an escape: the name or digits it is written with
};

// The line's text as the lister writes it, unit by unit.
std::vector<unit> listunits(const bytes& content, int dialect, std::string& text)
{
    std::vector<unit> units;
    bytes body(content.begin() + 2, content.end() - 1);
    // The terminator equals no body byte.
    auto at = [&](std::size_t i) { return i < body.size() ? static_cast<int>(body[i]) : -1; };
    bool quote = false;
    for (std::size_t i = 0; i < body.size();) {
        int b = body[i];
        int next = at(i + 1);
        const char* name = petscii[b];
        bool longname = std::strlen(name) > 1;
        auto piece = [&](unit::kindof kind, std::size_t size, const std::string& written) {
            return unit{kind, i, size, written, quote, 0, ""};
        };
        auto escaped = [&](std::size_t size, const std::string& escapename, const std::string& written) {
            return unit{unit::escape, i, size, written, quote, b, escapename};
        };
        unit u = piece(unit::character, 1, name);
        if (quote) {
            if (b == 0x22) {
                quote = false;
            } else if (b != 0x2A && next == b && (longname || b == 0x20 || at(i + 2) == b)) {
                std::size_t n = 2;
                while (at(i + n) == b) ++n;
                std::string runname = b == 0x20 ? "space" : name;
                u = escaped(n, runname, "{" + runname + "*" + std::to_string(n) + "}");
            } else if (longname) {
                u = escaped(1, name, std::string("{") + name + "}");
            }
        } else if (b < 0x20 || b == 0x5C || (b >= 0x5E && b <= 0x7F) || b == 0xFF) {
            u = escaped(1, name, std::string("{") + name + "}");
        } else if (b <= 0x40 || b == 0x5B || b == 0x5D) {
            u.text = std::string(1, static_cast<char>(b));
            quote = b == 0x22;
        } else if (b <= 0x5A) {
            u.text = std::string(1, static_cast<char>(b + 0x20));
        } else if (b <= 0xCB) {
            u = piece(unit::keyword, 1, c64tokens[b - 0x80]);
        } else if (c128(dialect) && b == 0xCE && next >= 2 && next <= 9) {
            u = piece(unit::keyword, 2, c128CEtokens[next]);
        } else if (b == 0xFE && next >= 2
                   && ((dialect == c128basic70 && next <= c128FElast70)
                       || (dialect == c128basic71 && next <= c128FElast71))) {
            u = piece(unit::keyword, 2, c128FEtokens[next]);
        } else if (c128(dialect) && b <= 0xFD) {
            u = piece(unit::keyword, 1, c128tokens[b - 0xCC]);
        } else if (dialect == graphics52 && b <= 0xFD) {
            u = piece(unit::keyword, 1, graphics52tokens[b - 0xCC]);
        } else if (dialect == tfc3 && b <= 0xE8) {
            u = piece(unit::keyword, 1, tfc3tokens[b - 0xCC]);
        } else {
            u = escaped(1, std::to_string(b), "{" + std::to_string(b) + "}");
        }
        if (u.kind == unit::keyword && u.text.empty()) u.kind = unit::nothing;
        units.push_back(u);
        i += u.size;
    }
    text = std::to_string(content[0] | content[1] << 8) + " ";
    for (const unit& u : units) text += u.text;
    return units;
}

// The byte an escape name reads back as; 0 for none.
int codeofname(const std::string& name)
{
    if (name.size() == 3 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int value = std::stoi(name);
        if (value >= 1 && value <= 255) return value;
    }
    auto fold = [](const std::string& s) {
        std::string f = s;
        for (char& c : f)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
        return f;
    };
    for (int c = 1; c <= 255; ++c) {
        bool letter = (c >= 0x41 && c <= 0x5A) || (c >= 0xC1 && c <= 0xDA);
        if (letter ? name == petscii[c] : fold(name) == fold(petscii[c])) return c;
    }
    return fold(name) == "SPACE" ? 0x20 : 0;
}

// The keyword the reader finds at this point of the text, searched in its
// order: the C64 table, then the tables of the reader's dialect.
struct match {
    std::size_t length = 0;
    bytes token;
    bool c64 = false;
};

match findkeyword(const std::string& text, std::size_t from, int dialect)
{
    auto spells = [&](const char* keyword) {
        std::size_t n = std::strlen(keyword);
        if (n == 0 || from + n > text.size()) return std::size_t{0};
        for (std::size_t i = 0; i < n; ++i) {
            char c = text[from + i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
            if (c != keyword[i]) return std::size_t{0};
        }
        return n;
    };
    match m;
    auto table = [&](const char* const* entries, int first, int last, int prefix, int base) {
        for (int i = first; i <= last && !m.length; ++i) {
            if ((m.length = spells(entries[i])))
                m.token = prefix ? bytes{static_cast<unsigned char>(prefix), static_cast<unsigned char>(i)}
                                 : bytes{static_cast<unsigned char>(base + i)};
        }
    };
    table(c64tokens, 0, 75, 0, 0x80);
    m.c64 = m.length > 0;
    if (c128(dialect)) {
        table(c128FEtokens, 2, dialect == c128basic70 ? c128FElast70 : c128FElast71, 0xFE, 0);
        table(c128CEtokens, 2, 9, 0xCE, 0);
        table(c128tokens, 0, 49, 0, 0xCC);
    } else if (dialect == tfc3) {
        table(tfc3tokens, 0, 28, 0, 0xCC);
    } else if (dialect == graphics52) {
        table(graphics52tokens, 0, 49, 0, 0xCC);
    }
    return m;
}

struct loss {
    std::string what;
    std::size_t position;  // in the tokenized line (number first)
    bool reported;         // the reader writes a message for it
};

// What the reader makes of the lister's units differently from the bytes
// they stand for, scanning as it does: blanks skipped at the start, no
// keyword search in quotes, behind REM or DATA, at a blank or a digit.
// Where every loss stays within its own unit, the bytes read back follow
// too: they go to predicted, and exact tells whether they could be foretold.
std::vector<loss> readlosses(const std::vector<unit>& units, const bytes& content, const std::string& text,
                             int reader, bytes& predicted, bool& exact)
{
    std::vector<loss> losses;
    std::size_t from = text.find(' ') + 1;
    bool start = true;
    std::string verbatim;
    predicted = {content[0], content[1]};
    exact = true;
    for (const unit& u : units) {
        std::size_t position = 2 + u.offset;
        bytes stands(content.begin() + static_cast<long>(position),
                     content.begin() + static_cast<long>(position + u.size));
        bytes becomes = stands;
        if (u.kind == unit::nothing) {
            losses.push_back({emptyprefix, position, false});
            becomes.clear();
        } else if (start && !u.quoted && u.text == " ") {
            losses.push_back({leadingblanks, position, false});
            becomes.clear();
        } else {
            start = false;
            if (u.kind == unit::escape) {
                int code = codeofname(u.name);
                if (code != u.code) losses.push_back({sharedname, position, false});
                becomes.assign(u.size, static_cast<unsigned char>(code));
            } else if (!u.quoted && !verbatim.empty()) {
                // The keyword's characters by the rules outside quotes; the
                // circumflex has none and is reported.
                if (u.kind == unit::keyword) {
                    losses.push_back({verbatim, position, u.text.find('^') != std::string::npos});
                    becomes.clear();
                    for (char c : u.text)
                        if (c != '^') becomes.push_back(static_cast<unsigned char>(c));
                }
            } else if (!u.quoted && u.text[0] != ' ' && !(u.text[0] >= '0' && u.text[0] <= '9')) {
                match m = findkeyword(text, from, reader);
                if (u.kind == unit::keyword) {
                    if (!m.length) losses.push_back({unknownkeyword, position, false});
                    else if (m.length > u.text.size()) losses.push_back({longerkeyword, position, false});
                    else if (m.length < u.text.size()) losses.push_back({shorterkeyword, position, false});
                    else if (m.token != stands) losses.push_back({otherdialect, position, false});
                    if (m.length != u.text.size()) exact = false;
                    else becomes = m.token;
                } else if (m.length) {
                    losses.push_back({m.c64 ? c64letters : dialectletters, position, false});
                    exact = false;
                }
                if (u.kind == unit::keyword && verbatim.empty()) {
                    if (stands == bytes{0x8F}) verbatim = remkeywords;
                    if (stands == bytes{0x83}) verbatim = datakeywords;
                }
            }
        }
        predicted.insert(predicted.end(), becomes.begin(), becomes.end());
        from += u.text.size();
    }
    // A body that outgrows the line area is cut, with a message.
    if (exact && predicted.size() > static_cast<std::size_t>(tokenizedmax) - 1) {
        predicted.resize(tokenizedmax - 1);
        losses.push_back({cutline, predicted.size(), true});
    }
    predicted.push_back(0);
    return losses;
}

// The bytes of a line as the reader makes them of text that holds no
// keyword but REM and, before its quote, nothing but blanks: line number,
// REM, then the characters by the rules inside quotes once the quote is
// open; a character those rules refuse is dropped.
bytes remline(unsigned number, const std::string& afterrem, bool& refused)
{
    bytes line = {static_cast<unsigned char>(number & 0xFF), static_cast<unsigned char>(number >> 8), 0x8F};
    bool quote = false;
    refused = false;
    for (unsigned char c : afterrem) {
        if (!quote) {
            line.push_back(c);
            quote = c == '"';
        } else if (c >= 'A' && c <= 'Z') {
            line.push_back(c | 0x80);
        } else if (c >= 'a' && c <= 'z') {
            line.push_back(c & ~0x20);
        } else if ((c >= 0x20 && c <= 0x40) || c == 0x5B || c == 0x5D || c == 0x5E) {
            line.push_back(c);
            quote = c != '"';
        } else {
            refused = true;
        }
    }
    line.push_back(0);
    return line;
}

struct verdict {
    bool same = false;
    std::map<std::string, int> classes;  // class: lines that show it (1 for a whole program)
    std::vector<std::string> unexplained;
    int foretold = 0;  // lines that differ, read back exactly as their classes give
    int located = 0;   // lines that differ first where a class of theirs lies
};

// Judges a program that came back from its listing. section: the lines of
// its listing section; reader: the dialect the listing was read with.
verdict judge(const std::string& name, const bytes& original, const std::vector<std::string>& section,
              const bytes& back, int reader)
{
    verdict v;
    v.same = original == back;
    auto fault = [&](const std::string& what) { v.unexplained.push_back(name + ": " + what); };
    walked w = walkchain(original);
    written o = walkwritten(back);
    if (!o.fault.empty()) fault("the program written back has " + o.fault);
    if (w.address == -1 || !o.fault.empty()) return v;
    int lister = listerdialect(w.address);
    if (w.address == 0x132D) v.classes[address132d] = 1;
    if (o.address != (w.address == 0x132D ? 0x1C01 : w.address)) fault("written back at another load address");
    std::size_t listed = w.lines.size() + (w.broken.empty() ? 0 : 1);
    if (section.size() != listed) {
        fault("the listing has " + std::to_string(section.size()) + " lines for " + std::to_string(listed));
        return v;
    }

    std::size_t next = 0;   // the written line that the next listing line became
    int reportable = 0;     // listing lines that may draw a message
    bool mustreport = false;
    bool linesdiffer = false;
    for (std::size_t i = 0; i < w.lines.size(); ++i) {
        const programline& line = w.lines[i];
        std::string where = "line " + std::to_string(i + 1) + " (" + section[i] + ")";
        std::set<std::string> shown;
        std::size_t pieces = std::max<std::size_t>(1, (section[i].size() + piecemax - 1) / piecemax);
        if (pieces > 1) {
            v.classes[longline] += 1;
            reportable += static_cast<int>(pieces);
            next += pieces;
            linesdiffer = true;
            continue;
        }
        std::string text;
        std::vector<unit> units = listunits(line.content, lister, text);
        if (text != section[i]) {
            fault(where + ": listed otherwise than the lister's rules write " + hex(line.content) + ": " + text);
            ++next;
            continue;
        }
        if (next >= o.lines.size()) {
            fault(where + ": no line written back for it");
            return v;
        }
        const bytes& out = o.lines[next++];
        bytes predicted;
        bool exact = true;
        std::vector<loss> losses = readlosses(units, line.content, text, reader, predicted, exact);
        unsigned number = line.content[0] | line.content[1] << 8;
        if (number > numberlast) shown.insert(linenumber);
        // Once the reader has parted from the units (a keyword spelled
        // otherwise), what it meets later and whether it reports is not
        // foretold: such a line may or may not draw a message, and so may
        // one that fills the whole area.
        auto reported = [](const loss& l) { return l.reported; };
        bool reports = number > numberlast || (exact && std::any_of(losses.begin(), losses.end(), reported));
        mustreport = mustreport || reports;
        if (reports || !exact || out.size() == static_cast<std::size_t>(tokenizedmax)) ++reportable;
        if (line.read != line.content) {
            if (line.read.size() < 3) shown.insert(shortline);
            else if (std::find(line.read.begin() + 2, line.read.end(), 0) == line.read.end())
                shown.insert(unterminated);
            else shown.insert(embeddedzero);
        }
        if (out != line.content) {
            std::size_t d = 0;
            while (d < out.size() && d < line.content.size() && out[d] == line.content[d]) ++d;
            std::size_t first = losses.empty() ? d + 1 : losses.front().position;
            if (first > d) {
                fault(where + ": differs from byte " + std::to_string(d) + " on for no named reason: " +
                      hex(line.content) + " came back as " + hex(out));
            } else if (exact && out != predicted) {
                fault(where + ": " + hex(line.content) + " came back as " + hex(out) + ", its classes give " +
                      hex(predicted));
            } else {
                ++(exact ? v.foretold : v.located);
            }
            for (const loss& l : losses) shown.insert(l.what);
            if (out.size() > static_cast<std::size_t>(linkreach) - 2) shown.insert(overreach);
        } else if (!losses.empty()) {
            fault(where + ": came back although it has a " + losses.front().what);
        }
        if (out != line.read) linesdiffer = true;
        for (const std::string& c : shown) v.classes[c] += 1;
    }

    if (!w.broken.empty()) {
        v.classes[brokenchain(w.broken)] = 1;
        linesdiffer = true;
        bool refused = false;
        bytes expected = remline(numberlast, " \"Invalid BASIC input " + name, refused);
        if (refused) {
            ++reportable;
            mustreport = true;
        }
        if (next >= o.lines.size() || o.lines[next] != expected)
            fault("the error line (" + w.broken + ") did not come back as a line of its own");
        ++next;
    } else if (w.end < original.size()) {
        v.classes[trailingbytes] = 1;
    }
    if (next + 1 == o.lines.size()) {
        const bytes& last = o.lines.back();
        std::string count;
        for (std::size_t i = 4; i < last.size() && last[i] >= '0' && last[i] <= '9'; ++i)
            count += static_cast<char>(last[i]);
        bool refused = false;
        bytes expected = remline(numberlast, "\"" + count + " errors in tokenization", refused);
        int errors = count.empty() || count.size() > 4 ? 0 : std::stoi(count);
        if (last != expected || errors < 1 || errors > reportable)
            fault("a last line that is no summary of " + std::to_string(reportable) + " reportable lines: " +
                  hex(last));
        v.classes[errorsummary] = 1;
        linesdiffer = true;
    } else if (next != o.lines.size()) {
        fault(std::to_string(o.lines.size()) + " lines written back for " + std::to_string(next));
    } else if (mustreport) {
        fault("no error-summary line although a line must draw a message");
    }

    // With every line back, only the file's own frame may differ.
    if (!linesdiffer && w.broken.empty()) {
        bytes expected;
        if (w.address == 0x132D) {
            expected = {0x01, 0x1C};
            if (original.size() >= 2 + skipped132d)
                expected.insert(expected.end(), original.begin() + 2 + skipped132d,
                                original.begin() + static_cast<long>(w.end));
        } else {
            expected.assign(original.begin(), original.begin() + static_cast<long>(w.end));
        }
        if (back != expected) fault("every line came back, but the file differs");
    }
    if (!v.same && v.classes.empty() && v.unexplained.empty()) fault("differs for no named reason");
    return v;
}

// Runs in another working directory for as long as it lives: output mode
// writes each program into the current directory.
struct workingin {
    fs::path saved = fs::current_path();
    explicit workingin(const std::string& dir) { fs::current_path(dir); }
    ~workingin() { fs::current_path(saved); }
    workingin(const workingin&) = delete;
    workingin& operator=(const workingin&) = delete;
};

std::string basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Input mode on one file, named from its own directory: the section name is
// then the file's name on every build, also where paths divide at backslashes.
void listinto(const std::string& path, std::FILE* listing, bool archive)
{
    workingin here(path.substr(0, path.rfind('/') + 1));
    std::string name = basename(path);
    if (archive) t642txt(name.c_str(), listing, 0, 0);
    else bas2txt(name.c_str(), listing, 0, 0);
}

// A program section of a listing: its start line and the lines up to its stop line.
struct section {
    std::string start;
    std::vector<std::string> lines;
};

std::vector<section> sections(const std::string& listing)
{
    std::vector<section> found;
    bool inside = false;
    std::size_t at = 0;
    while (at < listing.size()) {
        std::size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(at, end - at);
        at = end + 1;
        if (!inside) {
            inside = line.rfind("start tok64 ", 0) == 0 || line.rfind("start tok128 ", 0) == 0;
            if (inside) found.push_back({line, {}});
        } else if (line.rfind("stop tok", 0) == 0) {
            inside = false;
        } else {
            found.back().lines.push_back(line);
        }
    }
    return found;
}

std::vector<std::string> sectionlines(const std::string& listing)
{
    std::vector<section> found = sections(listing);
    return found.empty() ? std::vector<std::string>() : found.front().lines;
}

// One trip: the program listed into dir, the listing read back there. The
// program written back is dir/<its name>.
struct trip {
    std::string listing;
    bytes back;
};

trip roundtrip(const std::string& path, int forced, const scratchdir& dir)
{
    std::string listingpath = dir.file("listing.txt");
    capturestderr([&] {
        std::FILE* listing = std::fopen(listingpath.c_str(), "w");
        listinto(path, listing, false);
        std::fclose(listing);
        workingin here(dir.path);
        txt2bas(listingpath.c_str(), forced, 0);
    });
    return {readtext(listingpath), readbytes(dir.file(basename(path)))};
}

int loadaddress(const bytes& program) { return program.size() >= 2 ? program[0] | program[1] << 8 : -1; }

// Option 2 (BASIC 2.0) for a plain C64 program, whose listing says nothing of
// its dialect; an address line or a tok128 start line says it for the rest.
int fittingdialect(const bytes& program) { return loadaddress(program) == 0x0801 ? c64basic : 0; }

// The dialect a listing is read with: the forced one, else what its header
// lines give; a tok64 section without an address line is read as 7.0.
int readerdialect(const bytes& program, int forced)
{
    if (forced) return forced;
    return loadaddress(program) == 0x0801 ? c128basic70 : listerdialect(loadaddress(program));
}

struct tally {
    int programs = 0;
    int same = 0;
    std::map<std::string, std::pair<int, int>> classes;  // programs, lines
    std::vector<std::string> unexplained;
    int foretold = 0;
    int located = 0;

    void add(const verdict& v)
    {
        ++programs;
        foretold += v.foretold;
        located += v.located;
        if (v.same) ++same;
        for (const auto& [what, lines] : v.classes) {
            ++classes[what].first;
            classes[what].second += lines;
        }
        unexplained.insert(unexplained.end(), v.unexplained.begin(), v.unexplained.end());
    }

    void print(const char* title) const
    {
        std::printf("%s: %d of %d byte for byte; of the lines that differ, %d read back exactly as "
                    "their classes give, %d differ first where a class of theirs lies\n",
                    title, same, programs, foretold, located);
        for (const auto& [what, count] : classes)
            std::printf("  %4d programs %5d lines  %s\n", count.first, count.second, what.c_str());
        std::fflush(stdout);
    }
};

bytes joined(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct classcase {
    const char* what;
    bytes file;
    int forced;
    std::set<std::string> expected;  // empty: comes back byte for byte
};

bytes quotedreverse()
{
    bytes line = {0x0A, 0x00, 0x99, 0x22};
    for (int i = 0; i < 60; ++i) line.insert(line.end(), {0x12, 0x92});
    line.push_back(0);
    return line;
}

bytes at132d()
{
    bytes file = {0x2D, 0x13};
    file.resize(2 + skipped132d, 0xAA);
    bytes lines = linkedlines(0x1C01, {{0x0A, 0x00, 0x99, 0x00}});
    return joined(file, bytes(lines.begin() + 2, lines.end()));
}

// Each class shown by the smallest program that has it, and a plain program
// beside them that has none.
const classcase classcases[] = {
    {"plain program", linkedlines(0x0801, {{0x0A, 0x00, 0x99, 0x22, 0xC1, 0x12, 0x12, 0x22, 0x00}}), c64basic, {}},
    {"C64 variable DO with option 2", linkedlines(0x0801, {{0x0A, 0x00, 0x44, 0x4F, 0xB2, 0x31, 0x00}}), c64basic, {}},
    {"C64 variable DO read as 7.0", linkedlines(0x0801, {{0x0A, 0x00, 0x44, 0x4F, 0xB2, 0x31, 0x00}}), 0,
     {dialectletters}},
    {"untokenized PRINT", linkedlines(0x0801, {{0x0A, 0x00, 0x50, 0x52, 0x49, 0x4E, 0x54, 0x00}}), c64basic,
     {c64letters}},
    {"body begins with blanks", linkedlines(0x0801, {{0x0A, 0x00, 0x20, 0x20, 0x99, 0x00}}), c64basic, {leadingblanks}},
    {"shifted letters after REM", linkedlines(0x0801, {{0x0A, 0x00, 0x8F, 0xC1, 0xC2, 0x00}}), c64basic, {remkeywords}},
    {"PRINT behind DATA and a colon", linkedlines(0x0801, {{0x0A, 0x00, 0x83, 0x31, 0x3A, 0x99, 0x00}}), c64basic,
     {datakeywords}},
    {"cm d of 0xB9 in quotes", linkedlines(0x0801, {{0x0A, 0x00, 0x99, 0x22, 0xB9, 0x22, 0x00}}), c64basic, {sharedname}},
    {"GO then TO", linkedlines(0x0801, {{0x0A, 0x00, 0xCB, 0xA4, 0x31, 0x30, 0x00}}), c64basic, {longerkeyword}},
    {"INPUT then #", linkedlines(0x0801, {{0x0A, 0x00, 0x85, 0x23, 0x31, 0x00}}), c64basic, {longerkeyword}},
    {"TOGL of Graphics52", linkedlines(0x0401, {{0x0A, 0x00, 0xD1, 0x00}}), 0, {shorterkeyword}},
    {"TFC3 AUTO read as 7.0", linkedlines(0x0801, {{0x0A, 0x00, 0xCD, 0x00}}), 0, {otherdialect}},
    {"TFC3 OFF with option 2", linkedlines(0x0801, {{0x0A, 0x00, 0xCC, 0x00}}), c64basic, {unknownkeyword}},
    {"0xCE before 0x0A", linkedlines(0x1C01, {{0x0A, 0x00, 0xCE, 0x0A, 0x00}}), 0, {emptyprefix}},
    {"FE 22", linkedlines(0x1C01, {{0x0A, 0x00, 0xFE, 0x22, 0x41, 0x00}}), 0, {emptyprefix}},
    {"line number 64000", linkedlines(0x0801, {{0x00, 0xFA, 0x99, 0x00}}), c64basic, {linenumber, errorsummary}},
    {"a listing line of 1504 characters", linkedlines(0x0801, {quotedreverse()}), c64basic, {longline, errorsummary}},
    {"bytes after the end marker", joined(linkedlines(0x0801, {{0x0A, 0x00, 0x80, 0x00}}), {0xEA, 0xEA}), c64basic,
     {trailingbytes}},
    {"no end marker", bytes({0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x80, 0x00}), c64basic,
     {brokenchain("the file ends where a link should stand")}},
    {"a link behind its line", bytes({0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x80, 0x00, 0x01, 0x08}), c64basic,
     {brokenchain("a link that does not point ahead")}},
    {"load address 0x132D", at132d(), 0, {address132d}},
    {"a zero inside a line", bytes({0x01, 0x08, 0x09, 0x08, 0x0A, 0x00, 0x99, 0x00, 0x41, 0x00, 0x00, 0x00}), c64basic,
     {embeddedzero}},
    {"a line without its terminator", bytes({0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x99, 0x41, 0x00, 0x00}), c64basic,
     {unterminated}},
    {"a link 4 bytes ahead",
     bytes({0x01, 0x08, 0x05, 0x08, 0x0A, 0x00, 0x0B, 0x08, 0x14, 0x00, 0x99, 0x00, 0x00, 0x00}), c64basic,
     {shortline}},
    {"DATA keywords beyond a link's reach",
     linkedlines(0x0801, {joined(joined({0x0A, 0x00, 0x83, 0x3A}, bytes(50, 0x99)), {0x00})}), c64basic,
     {datakeywords, overreach}},
};

TEST(RoundTripClasses, EachClassIsTheLossOfItsRule)
{
    for (const classcase& c : classcases) {
        SCOPED_TRACE(c.what);
        scratchdir source;
        writebytes(source.file("x.prg"), c.file);
        scratchdir dir;
        trip t = roundtrip(source.file("x.prg"), c.forced, dir);
        verdict v = judge("x.prg", c.file, sectionlines(t.listing), t.back, readerdialect(c.file, c.forced));
        std::set<std::string> found;
        for (const auto& entry : v.classes) found.insert(entry.first);
        EXPECT_EQ(c.expected, found);
        EXPECT_EQ(c.expected.empty(), v.same);
        EXPECT_TRUE(v.unexplained.empty()) << v.unexplained.front();
    }
}

// The judge itself must fail a difference that no class explains.
TEST(RoundTripClasses, DifferenceWithoutAClassIsCaught)
{
    bytes original = linkedlines(0x0801, {{0x0A, 0x00, 0x99, 0x22, 0xC1, 0x22, 0x00}, {0x14, 0x00, 0x80, 0x00}});
    scratchdir source;
    writebytes(source.file("x.prg"), original);
    scratchdir dir;
    trip t = roundtrip(source.file("x.prg"), c64basic, dir);
    std::vector<std::string> lines = sectionlines(t.listing);
    ASSERT_TRUE(judge("x.prg", original, lines, t.back, c64basic).unexplained.empty());

    bytes changedbyte = t.back;
    changedbyte[8] = 0x41;  // the shifted A inside quotes
    bytes extraline = linkedlines(0x0801, {{0x0A, 0x00, 0x99, 0x22, 0xC1, 0x22, 0x00}, {0x14, 0x00, 0x80, 0x00},
                                       {0x1E, 0x00, 0x80, 0x00}});
    std::vector<std::string> otherlisting = {"10 PRINT\"b\"", "20 END"};
    EXPECT_FALSE(judge("x.prg", original, lines, changedbyte, c64basic).unexplained.empty());
    EXPECT_FALSE(judge("x.prg", original, lines, extraline, c64basic).unexplained.empty());
    EXPECT_FALSE(judge("x.prg", original, otherlisting, t.back, c64basic).unexplained.empty());
    bytes noendmarker(t.back.begin(), t.back.end() - 1);
    EXPECT_FALSE(judge("x.prg", original, lines, noendmarker, c64basic).unexplained.empty());
}

// Programs no one would write, made of the bytes that the classes are about
// and of any byte at all, with their files cut, extended or spoiled.
bytes anyprogram(std::mt19937& random)
{
    static const int addresses[] = {0x0401, 0x0801, 0x1C01, 0x4001, 0x132D};
    static const unsigned char favourites[] = {0x20, 0x22, 0x8F, 0x83, 0x3A, 0xCE, 0xFE, 0xCB,
                                               0xA4, 0x41, 0xB9, 0x44, 0x4F, 0x85, 0x23, 0xAE};
    int address = addresses[random() % std::size(addresses)];
    std::vector<bytes> lines(1 + random() % 5);
    for (bytes& line : lines) {
        line = {static_cast<unsigned char>(random()), static_cast<unsigned char>(random())};
        std::size_t length = random() % 4 == 0 ? random() % 251 : random() % 60;
        for (std::size_t i = 0; i < length; ++i)
            line.push_back(random() % 3 ? favourites[random() % std::size(favourites)]
                                        : static_cast<unsigned char>(1 + random() % 255));
        line.push_back(0);
    }
    bytes file = linkedlines(address == 0x132D ? 0x1C01 : address, lines);
    if (address == 0x132D) {
        bytes skipped = {0x2D, 0x13};
        skipped.resize(2 + skipped132d, 0);
        file = joined(skipped, bytes(file.begin() + 2, file.end()));
    }
    std::size_t size = file.size();
    switch (random() % 8) {
    case 1: file.insert(file.end(), {0x12, 0x34, 0x56}); break;
    case 2: file.resize(size - 1 - random() % 5); break;
    case 3: file[size / 2] = 0; break;
    case 4: file[2 + random() % (size - 2)] = static_cast<unsigned char>(random()); break;
    default: break;
    }
    return file;
}

TEST(RoundTripClasses, AnyProgramDiffersOnlyByNamedClasses)
{
    std::mt19937 random(20261222);
    tally any;
    for (int round = 0; round < 500; ++round) {
        bytes file = anyprogram(random);
        int forced = round % 2 ? 0 : fittingdialect(file);
        scratchdir source;
        writebytes(source.file("x.prg"), file);
        scratchdir dir;
        trip t = roundtrip(source.file("x.prg"), forced, dir);
        verdict v = judge("x.prg", file, sectionlines(t.listing), t.back, readerdialect(file, forced));
        any.add(v);
        for (const std::string& what : v.unexplained) ADD_FAILURE() << hex(file) << "\n" << t.listing << what;
    }
    any.print("any programs");
}

TEST(CorpusRoundTrip, EveryDifferenceHasANamedClass)
{
    std::vector<std::string> programs = corpusfiles("prg");
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    tally defaults;
    tally fitting;
    for (const std::string& path : programs) {
        bytes original = readbytes(path);
        std::string name = basename(path);
        scratchdir dir;
        trip plain = roundtrip(path, 0, dir);
        verdict v = judge(name, original, sectionlines(plain.listing), plain.back, readerdialect(original, 0));
        defaults.add(v);
        if (int forced = fittingdialect(original)) {
            scratchdir again;
            trip fitted = roundtrip(path, forced, again);
            v = judge(name, original, sectionlines(fitted.listing), fitted.back, forced);
        }
        fitting.add(v);
    }
    defaults.print("default options");
    fitting.print("fitting option");
    for (const std::string& what : defaults.unexplained) ADD_FAILURE() << "default options: " << what;
    for (const std::string& what : fitting.unexplained) ADD_FAILURE() << "fitting option: " << what;
}

// What has been through once is in the form the reader makes: with the
// fitting option it comes back as it is, unless a line came out longer than
// a link reaches, where its next listing breaks off.
TEST(CorpusRoundTrip, SecondTripChangesOnlyWhatOutgrewALink)
{
    std::vector<std::string> programs = corpusfiles("prg");
    if (programs.empty()) GTEST_SKIP() << "no corpus";
    tally second;
    for (const std::string& path : programs) {
        std::string name = basename(path);
        int forced = fittingdialect(readbytes(path));
        scratchdir first;
        trip once = roundtrip(path, forced, first);
        scratchdir again;
        trip twice = roundtrip(first.file(name), forced, again);
        second.add(judge(name, once.back, sectionlines(twice.listing), twice.back, readerdialect(once.back, forced)));
        // The one way found for it to change: a line the first trip wrote
        // longer than a link reaches.
        if (twice.back != once.back) {
            written w = walkwritten(once.back);
            EXPECT_TRUE(std::any_of(w.lines.begin(), w.lines.end(),
                                    [](const bytes& line) { return line.size() > linkreach - 2; }))
                << name << " changed in its second trip";
        }
    }
    second.print("second trip, fitting option");
    for (const std::string& what : second.unexplained) ADD_FAILURE() << what;
}

unsigned field(const bytes& b, std::size_t at, int size)
{
    unsigned value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | b[at + i];
    return value;
}

// The used directory entries of an archive that is read as input mode
// reads it: type 1 only, in slot order.
struct archiveentry {
    unsigned start;
    unsigned end;
    unsigned offset;
    bytes name;
};

std::vector<archiveentry> entries(const bytes& archive)
{
    std::vector<archiveentry> found;
    if (archive.size() < 64) return found;
    unsigned used = field(archive, 36, 2);
    for (std::size_t slot = 64; slot < 64 + 32u * used && slot + 32 <= archive.size(); slot += 32) {
        if (archive[slot] != 1) continue;
        auto name = archive.begin() + static_cast<long>(slot) + 16;
        found.push_back({field(archive, slot + 2, 2), field(archive, slot + 4, 2), field(archive, slot + 8, 4),
                         bytes(name, name + 16)});
    }
    return found;
}

// The data of an entry as far as its end address says, and the file holds.
bytes entrydata(const bytes& archive, const archiveentry& entry)
{
    std::size_t from = std::min<std::size_t>(entry.offset, archive.size());
    std::size_t to = std::min<std::size_t>(from + (entry.end - entry.start), archive.size());
    return bytes(archive.begin() + static_cast<long>(from), archive.begin() + static_cast<long>(to));
}

// Writes the listing of every program to one listing file, as input mode
// does with several file arguments.
std::string listall(const std::vector<std::string>& paths, const std::string& listingpath, bool archives)
{
    capturestderr([&] {
        std::FILE* listing = std::fopen(listingpath.c_str(), "w");
        for (const std::string& path : paths) listinto(path, listing, archives);
        std::fclose(listing);
    });
    return readtext(listingpath);
}

// Output mode on a listing in dir: program files, or with t64 "morvane.t64".
void readback(const std::string& listingpath, int forced, int t64, const std::string& dir)
{
    capturestderr([&] {
        workingin here(dir);
        txt2bas(listingpath.c_str(), forced, t64);
    });
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

bool hascbmconvert() { return std::system("command -v cbmconvert >/dev/null 2>&1") == 0; }

// The files another reader of T64 archives takes out of the archive.
std::vector<bytes> cbmconverted(const std::string& archive, const std::string& dir)
{
    std::string command = "cd " + quoted(dir) + " && cbmconvert -N -t " + quoted(archive) + " >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(command.c_str()));
    std::vector<bytes> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        files.push_back(readbytes(entry.path().string()));
    return files;
}

// The same files, in any order.
bool samefiles(const std::vector<bytes>& expected, std::vector<bytes> files)
{
    for (const bytes& file : expected) {
        auto at = std::find(files.begin(), files.end(), file);
        if (at == files.end()) return false;
        files.erase(at);
    }
    return files.empty();
}

// Programs of every load address in the corpus that come back byte for byte
// with the default options, two of each at most.
std::vector<std::string> backunchanged(const std::vector<std::string>& programs)
{
    std::vector<std::string> chosen;
    std::map<int, int> taken;
    for (const std::string& path : programs) {
        bytes original = readbytes(path);
        int address = loadaddress(original);
        if (taken[address] >= 2) continue;
        scratchdir dir;
        if (roundtrip(path, 0, dir).back != original) continue;
        ++taken[address];
        chosen.push_back(path);
    }
    return chosen;
}

TEST(CorpusRoundTrip, ArchiveFromListingsHoldsTheProgramsAndListsAgain)
{
    std::vector<std::string> chosen = backunchanged(corpusfiles("prg"));
    if (chosen.empty()) GTEST_SKIP() << "no corpus";
    // Names in capitals with ".prg" survive the entry name and back.
    scratchdir dir;
    std::vector<std::string> copies;
    std::vector<bytes> originals;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        std::string name = "RT" + std::to_string(i + 1) + ".prg";
        unsigned char entryname[16];
        char back[21];
        section2entry(name.c_str(), entryname);
        entry2program(entryname, back);
        ASSERT_EQ(name, back);
        originals.push_back(readbytes(chosen[i]));
        copies.push_back(dir.file(name));
        writebytes(copies.back(), originals.back());
    }
    std::printf("archive of %zu programs:", chosen.size());
    for (const std::string& path : chosen) std::printf(" %s", basename(path).c_str());
    std::printf("\n");
    std::string listing = listall(copies, dir.file("listing.txt"), false);

    scratchdir files;
    readback(dir.file("listing.txt"), 0, 0, files.path);
    scratchdir made;
    readback(dir.file("listing.txt"), 0, 1, made.path);
    std::string archivepath = made.file(archivename);
    bytes archive = readbytes(archivepath);
    std::vector<archiveentry> found = entries(archive);
    ASSERT_EQ(chosen.size(), found.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        SCOPED_TRACE(basename(chosen[i]));
        const bytes& original = originals[i];
        EXPECT_EQ(original, readbytes(files.file(basename(copies[i]))));
        unsigned char entryname[16];
        section2entry(basename(copies[i]).c_str(), entryname);
        EXPECT_EQ(bytes(entryname, entryname + 16), found[i].name);
        EXPECT_EQ(static_cast<unsigned>(loadaddress(original)), found[i].start);
        EXPECT_EQ(bytes(original.begin() + 2, original.end()), entrydata(archive, found[i]));
    }
    scratchdir relisted;
    EXPECT_EQ(listing, listall({archivepath}, relisted.file("listing.txt"), true));

    if (!hascbmconvert()) {
        std::printf("cbmconvert is not installed: the archive was not read by it\n");
        return;
    }
    scratchdir native;
    EXPECT_TRUE(samefiles(originals, cbmconverted(archivepath, native.path)));
}

// The corpus archives through their listings: -i -t, then -o -t with the
// fitting option (all their BASIC programs are plain C64 ones), then -i -t again.
TEST(CorpusRoundTrip, CorpusArchivesComeBackThroughTheirListings)
{
    std::vector<std::string> archives = corpusfiles("t64");
    if (archives.empty()) GTEST_SKIP() << "no corpus";
    tally entriesback;
    bool cbmconvert = hascbmconvert();
    for (const std::string& path : archives) {
        std::string name = basename(path);
        SCOPED_TRACE(name);
        scratchdir dir;
        std::string listing = listall({path}, dir.file("listing.txt"), true);
        std::vector<section> listed = sections(listing);
        ASSERT_FALSE(listed.empty());
        ASSERT_EQ(std::string::npos, listing.find("start morvane"));
        ASSERT_EQ(std::string::npos, listing.find("start tok128"));

        scratchdir files;
        readback(dir.file("listing.txt"), c64basic, 0, files.path);
        scratchdir made;
        readback(dir.file("listing.txt"), c64basic, 1, made.path);
        bytes archive = readbytes(made.file(archivename));
        std::vector<archiveentry> found = entries(archive);
        ASSERT_EQ(listed.size(), found.size());
        std::vector<bytes> programs;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            std::string section = listed[i].start.substr(std::string("start tok64 ").size());
            bytes written = readbytes(files.file(section));
            ASSERT_GE(written.size(), 2u) << section;
            programs.push_back(written);
            EXPECT_EQ(static_cast<unsigned>(loadaddress(written)), found[i].start) << section;
            EXPECT_EQ(bytes(written.begin() + 2, written.end()), entrydata(archive, found[i])) << section;
        }

        scratchdir relisted;
        std::string again = listall({made.file(archivename)}, relisted.file("listing.txt"), true);
        std::vector<section> back = sections(again);
        ASSERT_EQ(listed.size(), back.size());
        // An entry's program is what input mode reads: its load address, then
        // the archive from the entry's data on.
        bytes original = readbytes(path);
        std::vector<archiveentry> originalentries = entries(original);
        std::size_t next = 0;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].start, back[i].start);
            while (next < originalentries.size() && originalentries[next].start != 0x0801) ++next;
            ASSERT_LT(next, originalentries.size());
            const archiveentry& e = originalentries[next++];
            bytes entryprogram = {static_cast<unsigned char>(e.start & 0xFF), static_cast<unsigned char>(e.start >> 8)};
            entryprogram.insert(entryprogram.end(), original.begin() + e.offset, original.end());
            verdict v = judge(listed[i].start, entryprogram, listed[i].lines, programs[i], c64basic);
            entriesback.add(v);
            for (const std::string& what : v.unexplained) ADD_FAILURE() << what;
            // A listing comes back as it was unless a line of its program did not.
            bool linelost = std::any_of(v.classes.begin(), v.classes.end(), [](const auto& c) {
                return c.first != trailingbytes;
            });
            if (!linelost) {
                EXPECT_EQ(listed[i].lines, back[i].lines) << listed[i].start;
            }
        }

        // Once through, the archive's listing comes back as it is.
        scratchdir madeagain;
        readback(relisted.file("listing.txt"), c64basic, 1, madeagain.path);
        scratchdir relistedagain;
        EXPECT_EQ(again, listall({madeagain.file(archivename)}, relistedagain.file("listing.txt"), true));

        if (cbmconvert) {
            scratchdir native;
            EXPECT_TRUE(samefiles(programs, cbmconverted(made.file(archivename), native.path)));
        }
    }
    entriesback.print("corpus archive entries, fitting option");
}

}  // namespace
