// The inputs that the tests, the fuzz seeds and the benchmark build alike:
// programs as their files hold them, random and generated program lines,
// T64 archives and disk images laid out as the format descriptions give
// them, and listing sections. They are written apart from the program's
// own code, so that a slip there is not made again here, and need nothing
// but the standard library.
#ifndef MORVANE_TEST_BUILDERS_H
#define MORVANE_TEST_BUILDERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using bytes = std::vector<unsigned char>;

// ---- Programs.

// A tokenized line: line number (low byte first), body, terminator.
bytes lineof(unsigned number, const bytes& body);
// A program as its file holds it: the load address (left out when asked),
// each tokenized line behind its link, and the end marker.
bytes linkedlines(int address, const std::vector<bytes>& lines, bool withaddress = true);
// The same from line numbers and bodies.
bytes basicprogram(int address, const std::vector<std::pair<int, bytes>>& lines, bool withaddress = true);
bytes joined(bytes a, const bytes& b);
// The bytes as the characters of a string, as files and listings hold them.
std::string chars(const bytes& b);
// A little-endian field of size bytes at offset at.
void setfield(bytes& b, std::size_t at, unsigned long value, int size);

// ---- Random and generated lines.

// The one generator of random inputs: splitmix64, fixed by its integer
// arithmetic alone, so that every host and library draws the same values.
struct generator {
    explicit generator(std::uint64_t seed) : state(seed) {}
    std::uint64_t next();
    int below(int n);  // 0 to n - 1
    unsigned char byte() { return static_cast<unsigned char>(1 + below(255)); }  // never 0
    bool chance(int percent) { return below(100) < percent; }
    std::uint64_t state;
};
// A line body of at most 250 bytes, none 0, made of what listings find hard:
// any byte, tokens (C128 prefix pairs among them), letters, signs, quotes,
// colons, runs, REM and DATA, tokens that spell longer keywords, blanks in front.
bytes anybody(generator& random);
// A line number, one in ten of them above 63999.
unsigned anynumber(generator& random);

// Lines that look like real ones, for the benchmark: statements with
// keywords, numbers, variables, strings full of colour and cursor codes,
// REM and DATA lines. The body of one line (no line number, no
// terminator) in the dialect, at most about maxbody bytes.
bytes makebody(generator& random, int dialect, int maxbody);
// One tokenized line of such a body.
bytes makeline(generator& random, unsigned number, int dialect);
// A whole program file of such lines, of about size bytes, within the 64 KB
// of the machine.
bytes makeprogram(generator& random, int address, int dialect, int size);

// ---- T64 archives, as another writer lays them out.

// A 64-byte header: the signature text, then the two counts.
bytes tapeheader(const std::string& signature, unsigned maximum, unsigned used);
// A directory entry; a name shorter than 16 bytes is padded with blanks.
bytes tapeslot(int type, int start, int end, unsigned long offset, const std::string& name);
// The header, all its slots (the given entries first, then free ones), then
// the data.
bytes tape(const std::string& signature, unsigned maximum, unsigned used, const std::vector<bytes>& entries,
           const bytes& data = {});

// ---- Disk images.

// The sectors a track has on the drive (1541, 1571 or 1581).
int zonesectors(int drive, int track);

struct place {
    int track;
    int sector;
    bool operator==(const place&) const = default;
};

// An image and its layout, read and changed sector by sector.
struct testdisk {
    int drive;
    int tracks;
    bytes data;
    bool errorbytes = false;

    long offset(int track, int sector) const;
    long sectors() const { return offset(tracks + 1, 0) / 256; }
    unsigned char* at(int track, int sector) { return data.data() + offset(track, sector); }
    int dirtrack() const;
    // The BAM entry of a track: its free count and bitmap.
    std::pair<unsigned char*, unsigned char*> bam(int track);
    // Tracks 36-40 of a D64 have no BAM entry here.
    bool inbam(int track) const;
    bool isfree(int track, int sector);
    void use(int track, int sector);
    int blocksfree();
    // The data a chain holds, as a reader that trusts it takes it.
    bytes file(place first);
    std::vector<place> chain(place first);
};

// A formatted disk: header, BAM and an empty first directory sector, named
// "TEST"; tracks 0 for the drive's usual number.
testdisk blankdisk(int drive, int tracks = 0, bool errorbytes = false);
// The image whose bytes data are, of the kind its size names (35, 70 or 80 tracks).
testdisk diskof(const bytes& data);
// Lays content out over the given sectors, allocating them.
void putchain(testdisk& d, const std::vector<place>& sectors, const bytes& content);
// A name as a directory entry holds it: 16 bytes, padded with shifted blanks.
bytes diskentryname(const std::string& name);
// A directory entry in slot (0-7) of a directory sector.
void putentry(testdisk& d, place directory, int slot, int type, const bytes& name, place first, int blocks);
// A file of the disk: its content laid over sectors and its entry in the
// first directory sector.
void putfile(testdisk& d, int slot, int type, const std::string& name, const std::vector<place>& sectors,
             const bytes& content);

// ---- Listing sections.

// A program section as one writes it: an address line when the address is
// not 0801, the start line, the lines (each with its line end), the stop line.
std::string section(const std::string& name, const std::string& lines = "10 END\n", int address = 0x0801);
// The same as input mode writes it: behind an empty line, with the trailer.
std::string listedsection(const std::string& name, const std::string& lines, int address = 0x0801);

#endif
