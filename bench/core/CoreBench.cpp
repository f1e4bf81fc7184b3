// SPDX-License-Identifier: MIT
// Google Benchmark for the portable core: walking, counting, comparing and copying item ID lists
// of 1 to 32767 items, and converting twips to pixels. Every list routine is expected to grow
// linearly with the items; the complexity fit says whether it does.
//
//   CoreBench [--markdown=FILE] [Google Benchmark flags]
//
// --markdown writes the results as a table, besides the usual console output.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ItemIdList.h"
#include "ItemIdParent.h"
#include "Twips.h"

namespace {

using namespace kelvo::core;

constexpr int64_t kMostItems = 32767;

// Item sizes as the shell makes them for files and folders, odd ones among them, so that most
// size fields sit at odd addresses.
constexpr uint16_t kItemSizes[] = {14, 23, 38, 51, 70, 97};

// A list of `items` items closed by the terminator; each item's data is its index, so no two
// neighbours are alike.
std::vector<uint8_t> MakeList(int64_t items) {
    std::vector<uint8_t> list;
    for (int64_t i = 0; i < items; ++i) {
        const uint16_t size = kItemSizes[i % std::size(kItemSizes)];
        list.push_back(static_cast<uint8_t>(size & 0xFF));
        list.push_back(static_cast<uint8_t>(size >> 8));
        for (uint16_t b = 2; b < size; ++b) list.push_back(static_cast<uint8_t>(i + b));
    }
    list.push_back(0);
    list.push_back(0);
    return list;
}

// The heap, standing in for the shell's task allocator.
class HeapAllocator final : public BlockAllocator {
  public:
    void* Alloc(uint32_t bytes) override { return std::malloc(bytes); }
    void Free(void* block) override { std::free(block); }
};

void ListSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->RangeMultiplier(8)->Range(1, kMostItems)->Complexity(benchmark::oN);
}

void BM_WalkNextItemID(benchmark::State& state) {
    const std::vector<uint8_t> list = MakeList(state.range(0));
    for (auto _ : state) {
        const uint8_t* item = list.data();
        while (const uint8_t* next = NextItemID(item)) item = next;
        benchmark::DoNotOptimize(item);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WalkNextItemID)->Apply(ListSizes);

void BM_CountItemIDs(benchmark::State& state) {
    const std::vector<uint8_t> list = MakeList(state.range(0));
    for (auto _ : state) {
        const Fallible<int16_t> count = CountItemIDs(list.data());
        benchmark::DoNotOptimize(count);
        if (count.Failed() || count.value != state.range(0)) {
            state.SkipWithError("wrong count");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CountItemIDs)->Apply(ListSizes);

// The request's copy: the last item of an absolute list, allocated and freed.
void CopyItem(benchmark::State& state, int16_t itemNumber) {
    const std::vector<uint8_t> list = MakeList(state.range(0));
    HeapAllocator allocator;
    for (auto _ : state) {
        const Fallible<uint8_t*> copy = CopyOneItemID(list.data(), itemNumber, &allocator);
        if (copy.Failed() || copy.value == nullptr) {
            state.SkipWithError("copy failed");
            break;
        }
        benchmark::DoNotOptimize(copy.value);
        allocator.Free(copy.value);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_CopyOneItemID_Last(benchmark::State& state) { CopyItem(state, -1); }
BENCHMARK(BM_CopyOneItemID_Last)->Apply(ListSizes);

void BM_CopyOneItemID_First(benchmark::State& state) { CopyItem(state, 1); }
BENCHMARK(BM_CopyOneItemID_First)->Apply(ListSizes);

// Two lists of one folder: equal up to their last items, which differ.
void BM_HaveSameParentBytes(benchmark::State& state) {
    const std::vector<uint8_t> a = MakeList(state.range(0));
    std::vector<uint8_t> b = a;
    b[b.size() - 3] ^= 0xFF;  // the last data byte of the last item
    for (auto _ : state) {
        const bool same = HaveSameParentBytes(a.data(), b.data());
        benchmark::DoNotOptimize(same);
        if (!same) {
            state.SkipWithError("lists of one folder not recognised");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HaveSameParentBytes)->Apply(ListSizes);

// Points across a window and beyond, halves among them, at the common screen resolutions.
struct TwipsCase {
    float twips;
    double twipsPerPixel;
};
std::vector<TwipsCase> MakeTwipsCases() {
    std::vector<TwipsCase> cases;
    const double resolutions[] = {15.0, 12.0, 10.0, 7.5, 14.4};
    for (double twipsPerPixel : resolutions) {
        for (int i = -8; i < 56; ++i) cases.push_back({i * 517.5f, twipsPerPixel});
    }
    return cases;
}

void BM_TwipsToPixels(benchmark::State& state) {
    const std::vector<TwipsCase> cases = MakeTwipsCases();
    for (auto _ : state) {
        for (const TwipsCase& c : cases) {
            const Fallible<int32_t> pixels = TwipsToPixels(c.twips, c.twipsPerPixel);
            benchmark::DoNotOptimize(pixels);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cases.size()));
}
BENCHMARK(BM_TwipsToPixels);

void BM_RoundToInt32(benchmark::State& state) {
    const std::vector<TwipsCase> cases = MakeTwipsCases();
    for (auto _ : state) {
        for (const TwipsCase& c : cases) {
            const Fallible<int32_t> rounded = RoundToInt32(c.twips);
            benchmark::DoNotOptimize(rounded);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cases.size()));
}
BENCHMARK(BM_RoundToInt32);

// The console output as usual, and each result kept for the markdown table.
class MarkdownCollector final : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) rows_.push_back(Row(run));
    }

    bool Write(const char* path) const {
        FILE* file = std::fopen(path, "wb");
        if (!file) return false;
        std::fprintf(file,
                     "| benchmark | time | CPU | per item | items/s |\n"
                     "|---|---:|---:|---:|---:|\n");
        for (const std::string& row : rows_) std::fprintf(file, "%s\n", row.c_str());
        return std::fclose(file) == 0;
    }

  private:
    static std::string Row(const Run& run) {
        char line[512];
        const std::string name = run.benchmark_name();
        if (run.error_occurred) {
            std::snprintf(line, sizeof line, "| %s | error: %s | | | |", name.c_str(),
                          run.error_message.c_str());
        } else if (run.report_big_o) {
            // The fitted coefficient: time per item for an O(N) fit.
            std::snprintf(line, sizeof line, "| %s | O(N) fit | | %.3f %s | |", name.c_str(),
                          run.GetAdjustedCPUTime(), benchmark::GetTimeUnitString(run.time_unit));
        } else if (run.report_rms) {
            std::snprintf(line, sizeof line, "| %s | RMS of the fit %.1f %% | | | |", name.c_str(),
                          run.GetAdjustedCPUTime() * 100);
        } else {
            const char* unit = benchmark::GetTimeUnitString(run.time_unit);
            const auto items = run.counters.find("items_per_second");
            const double itemsPerSecond = items == run.counters.end() ? 0 : items->second.value;
            char perItem[64] = "";
            if (itemsPerSecond > 0)
                std::snprintf(perItem, sizeof perItem, "%.3f ns", 1e9 / itemsPerSecond);
            std::snprintf(line, sizeof line, "| %s | %.1f %s | %.1f %s | %s | %.3g |", name.c_str(),
                          run.GetAdjustedRealTime(), unit, run.GetAdjustedCPUTime(), unit, perItem,
                          itemsPerSecond);
        }
        return line;
    }

    std::vector<std::string> rows_;
};

}  // namespace

int main(int argc, char** argv) {
    // Our own flag first, so that Google Benchmark sees only its own.
    const char* markdown = nullptr;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--markdown=", 11) == 0) {
            markdown = argv[i] + 11;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    MarkdownCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (markdown && !reporter.Write(markdown)) {
        std::fprintf(stderr, "cannot write %s\n", markdown);
        return 1;
    }
    return 0;
}
