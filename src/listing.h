// The listing format: the lines that begin and end a program section, and
// reading a listing section by section and line by line.
#ifndef MORVANE_LISTING_H
#define MORVANE_LISTING_H

#include "stream.h"
#include "morvane/message.h"
#include "notation.h"
#include "tables.h"

namespace morvane {

// The lines that frame a program's section. An address line, before the
// start line, names a load address (and with it a dialect) of its own, and
// may name a dialect behind it: "start morvane 4097 basic35"; in a Unicode
// listing a character set line names the set it is written in.
enum sectionmarker { addressmarker, tok64marker, tok128marker, stopmarker, charsetmarker, markercount };
constexpr const char* markers[markercount] = {"start morvane ", "start tok64 ", "start tok128 ", "stop tok",
                                              "start charset "};
constexpr int markerlength(sectionmarker m)
{
    int n = 0;
    while (markers[m][n]) ++n;
    return n;
}
// What input mode writes behind every stop line: a fixed text of the
// format, which older readers look for, whatever this version is.
constexpr char listingtrailer[] = "(morvane 1.0)\n";

// A listing as output mode reads it, in its notation. line: the line of the
// listing, from 1, that the next read begins in, for check mode to name in
// its findings. midline: the last read of a section line stopped short of
// its line's end, so that a line read in pieces is reported once, at its
// first piece. A petcat listing has no stop lines: the line that ends a
// program (a header) or begins one (its first line, where it has no header)
// is read once and kept for the next read. unnamed: the name of a program
// without a header. messages: where the reader tells, at its line, of a
// petcat comment that looks like a mistyped header (a finding); the caller
// sets it, and silences it for a reading that is done again.
//
// A line ends at LF, at CR LF and at CR alone. The reader takes no byte
// that it has no need of yet (a pipe may not have sent it): a CR ends its
// line at once, and an LF that comes next is passed over by the next read
// (aftercr). goeson: the last read stopped inside a line, which the next
// read goes on with. A piece of a Unicode line ends between characters: the
// first bytes of a character that did not fit are carried to the next piece.
constexpr int carrymax = 3;
struct listingreader {
    bytestream* stream;
    unsigned long line;
    bool midline;
    notation how;
    const char* unnamed;
    int kept;  // keptnothing, keptheader or keptline
    unsigned long keptat;  // the line of the listing it was read from
    char keeping[linetextmax];
    std::size_t keptsize;  // zero bytes of the listing included
    bool goeson;
    bool aftercr;
    int carried;
    unsigned char carry[carrymax];
    messagesink messages = nomessages;
};
constexpr int keptnothing = 0;
constexpr int keptheader = 1;
constexpr int keptline = 2;
// The stream stays the caller's, and must outlive the reader.
inline listingreader readerof(bytestream& stream, const notation& how = tok64, const char* unnamed = nullptr)
{
    return {&stream, 1, false, how, unnamed, keptnothing, 0, {}, 0, false, false, 0, {}};
}

// A program section as the section search finds it.
struct sectionstart {
    char text[searchlinemax + 1];  // the start line, which name points into
    const char* name;
    int address;
    int dialect;
    int charset;  // as a Unicode listing names it, -1 where it does not
    unsigned long line;  // of the start line
    int unknown;         // address lines read with an address of no dialect
    int named;           // the dialect the last address line named, forced or not; 0 for none
    bool cut;            // the start line went on past what was read: the name is cut
    std::size_t namesize;  // the name's bytes as read, zero bytes of the listing among them
    bool defaulted;      // read as C128 BASIC 7.0 for want of anything that names a dialect
};
// Reads up to the next start line and gives its section, false at the end
// of the listing. forced: the dialect of every section, 0 for none.
// autodialect: a start tok64 section without address line is read in the
// dialect that input mode lists a program at 0801 in, not as C128 BASIC 7.0.
// The message about an address of no dialect carries its line.
bool findsection(listingreader& reader, int forced, bool autodialect, sectionstart* section,
                 const messagesink& messages);

// One BASIC line of a program section, continuation lines joined. A zero
// byte in the listing's line is kept in text (which has a zero behind its
// size bytes too), for the tokenizer to report.
struct sectionline {
    char text[linetextmax];
    std::size_t size;
    unsigned long line;  // the line of the listing it begins in
    int dropped;         // continuation lines left out: the line would be too long
    int cut;             // the size of the last read when it stopped inside a line, else 0
    int split;           // where a line read in pieces began to be cut, 0 for nowhere
    bool stop;
};
// The places split names: the line itself, or one of its continuation lines.
constexpr int splitline = 1;
constexpr int splitcontinuation = 2;
// The next line of a section; false at the stop line (stop set) and at the
// end of the listing. What it left out, it counts; it says nothing but what
// the reader's messages take.
bool readsectionline(listingreader& reader, sectionline* line);

}  // namespace morvane

#endif
