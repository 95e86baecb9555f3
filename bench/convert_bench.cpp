// The two conversions of one line, in isolation: detokenize (program to
// listing) and tokenize (listing to program), over generated lines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "rooms.h"
#include "builders.h"

using namespace morvane;

namespace {

constexpr int linecount = 4096;

struct area {
    unsigned char bytes[tokenizedmax];
};

// The lines as the lister holds them: each in a zero-filled 256-byte area.
std::vector<area> makeareas(int dialect, std::size_t* total)
{
    generator r(static_cast<std::uint64_t>(dialect));
    std::vector<area> areas(linecount);
    *total = 0;
    for (int i = 0; i < linecount; ++i) {
        bytes line = makeline(r, 10u * static_cast<unsigned>(i), dialect);
        std::memset(areas[i].bytes, 0, sizeof areas[i].bytes);
        std::memcpy(areas[i].bytes, line.data(), line.size());
        *total += line.size();
    }
    return areas;
}

void detokenizeline(benchmark::State& state)
{
    int dialect = static_cast<int>(state.range(0));
    std::size_t total;
    std::vector<area> areas = makeareas(dialect, &total);
    char text[linetextmax];
    for (auto _ : state) {
        for (const area& a : areas) {
            detokenize(a.bytes, text, dialect, 0);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    state.counters["lines"] = benchmark::Counter(static_cast<double>(state.iterations()) * linecount,
                                                 benchmark::Counter::kIsRate);
}

void tokenizeline(benchmark::State& state)
{
    int dialect = static_cast<int>(state.range(0));
    std::size_t ignored;
    std::vector<area> areas = makeareas(dialect, &ignored);
    // The texts that input mode writes for these lines are what output mode reads.
    std::vector<std::string> texts;
    std::size_t total = 0;
    char text[linetextmax];
    for (const area& a : areas) {
        detokenize(a.bytes, text, dialect, 0);
        texts.emplace_back(text);
        total += texts.back().size();
    }
    unsigned char out[tokenizedmax];
    int length;
    for (auto _ : state) {
        for (const std::string& t : texts) {
            benchmark::DoNotOptimize(tokenize(t.c_str(), out, &length, dialect, nomessages));
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    state.counters["lines"] = benchmark::Counter(static_cast<double>(state.iterations()) * linecount,
                                                 benchmark::Counter::kIsRate);
}

// Dialect 3 is how every program at 0801 is listed, 2 the one at 0401, 5 the
// C128's; 4 is what a tok64 section without an address line is read as.
// Then the dialects chosen by name: 6 BASIC 3.5, 7 BASIC 4.0, 8 BASIC 1.0,
// 9 Simons' BASIC, 10 BASIC 10, 11 BASIC 65.
BENCHMARK(detokenizeline)
    ->ArgName("dialect")
    ->Arg(tfc3)
    ->Arg(graphics52)
    ->Arg(c128basic71)
    ->DenseRange(basic35, dialectlast);
BENCHMARK(tokenizeline)
    ->ArgName("dialect")
    ->Arg(c64basic)
    ->Arg(tfc3)
    ->Arg(c128basic70)
    ->Arg(c128basic71)
    ->DenseRange(basic35, dialectlast);

}  // namespace

BENCHMARK_MAIN();
