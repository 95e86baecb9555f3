// Generated BASIC programs for the benchmarks: lines that look like real
// ones (statements with keywords, numbers, variables, strings full of colour
// and cursor codes, REM and DATA lines), the same every run.
#ifndef MORVANE_BENCH_PROGRAMS_H
#define MORVANE_BENCH_PROGRAMS_H

#include <cstdint>
#include <vector>

using bytes = std::vector<unsigned char>;

// A small fixed-seed generator: the same programs on every host.
struct generator {
    std::uint64_t state;
    explicit generator(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    unsigned next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<unsigned>(state >> 32);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return below(100) < percent; }
};

// The body of one tokenized line (no line number, no terminator), in the
// given dialect, at most about maxbody bytes.
bytes makebody(generator& r, int dialect, int maxbody);

// One tokenized line as detokenize reads it: line number, body, terminator.
bytes makeline(generator& r, unsigned number, int dialect);

// A whole program file: load address, linked lines, end marker. It stays
// within the 64 KB of the machine and holds about size bytes.
bytes makeprogram(generator& r, int address, int dialect, int size);

#endif
