// The functions the page calls in the WebAssembly build: plain C, ints and
// pointers only, so that app.js needs nothing but the module's memory views.
//
// One call does one run of a mode over one input, as the program does with
// one file argument, and leaves its results until the next call: the text
// it would write to the standard output, the messages it would write to the
// standard error stream, and the files it would write.
//
// The input goes where webinput says, the name as a C string on the stack
// of the module (the module's stringToUTF8 and stackAlloc do that).
#ifndef MORVANE_WEB_BINDINGS_H
#define MORVANE_WEB_BINDINGS_H

extern "C" {

// What the input is, for weblist.
constexpr int webprogram = 0;   // a program file
constexpr int webarchive = 1;   // a T64 archive
constexpr int webdisk = 2;      // a D64, D71 or D81 image, told apart by size

// What webwrite makes.
constexpr int webprograms = 0;  // one program file per section
constexpr int webt64 = 1;       // a new T64 archive of every section
constexpr int webd64 = 2;       // a new disk image of every section
constexpr int webd71 = 3;
constexpr int webd81 = 4;

// Option bits, as the command line's.
constexpr int weball = 1;       // -a: any load address
constexpr int webstrict = 2;    // -s
constexpr int webexact = 4;     // --exact
constexpr int webauto = 8;      // --auto: each section in the dialect it was listed in
constexpr int webquiet = 16;    // --quiet: no Processing:, Converting: and Tokenizing: lines

// The dialect of weblistin besides the dialect codes of the keyword tables.
constexpr int webbyaddress = 0;     // no --dialect: by the load address
constexpr int webdialectauto = -1;  // --dialect=auto

// Message kinds, the first column of what the page shows.
constexpr int webprogress = 0;  // "Processing: ...", "Tokenizing: ..."
constexpr int webnotice = 1;    // "* " lines: the work goes on, something was lost or guessed
constexpr int weberror = 2;     // the program or section it names is not converted
constexpr int webfinding = 3;   // a finding of check mode, at its line: every message it gives there
constexpr int webfatal = 4;     // the program's run would end here, with exit status 1

// Room for an input of size bytes, valid until the next webinput; null when
// the module has no memory for it.
unsigned char* webinput(int size);

// Input mode over the input: the listing of every program in it. name is
// the file's name as the messages say it. Gives the exit status of the
// program run on this file alone: 1 when it gave no program section, or
// when the run would end here (a file it cannot read as kind: the last
// message is then a webfatal or weberror one).
int weblist(const char* name, int kind, int size, int options);
// The same with --dialect: dialect is a dialect code of the keyword tables,
// for every program whatever its load address, webdialectauto, or
// webbyaddress (as weblist).
int weblistin(const char* name, int kind, int size, int options, int dialect);

// Output mode over the input listing: the files made, those of a run that
// ended early included, as the program leaves them. dialect is a dialect
// code of the keyword tables (0: as each section says). Gives the exit
// status as weblist: 1 when a section was not written whole.
int webwrite(const char* name, int size, int dialect, int options, int make);

// Check mode over the input listing: the findings, each at its line. Gives
// the exit status check mode would: 1 when it found anything.
int webcheck(const char* name, int size, int dialect, int options);

// The results of the last run.
const char* webtext();          // the listing written, not terminated
int webtextsize();
int webmessagecount();
int webmessagekind(int i);
int webmessageline(int i);      // the listing line a message is about, or 0
const char* webmessagetext(int i);  // as printed, newline included
int webfilecount();
const char* webfilename(int i);
const unsigned char* webfilebytes(int i);
int webfilesize(int i);

// The library's version, as --version shows it.
const char* webversion();
}

#endif
