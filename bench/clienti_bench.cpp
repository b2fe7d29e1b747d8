// Cost of the register as it grows: filling it from capacity 1, and its two
// reports, for 10^3 to 10^6 subscribers.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

#include "Abonament.h"
#include "Abonament_Premium.h"
#include "Abonat.h"
#include "Clienti.h"
#include "tests/hand_over.h"

namespace {

// n subscribers as the report run makes them, every fourth one premium.
std::vector<std::unique_ptr<Abonat>> makeSubscribers(std::int64_t n) {
    std::vector<std::unique_ptr<Abonat>> subscribers;
    subscribers.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        // The cast loses nothing: the largest n registered below is 1,000,000.
        const int id = static_cast<int>(i);
        // Indices 3, 7, 11 and so on are premium, so n = 1,000 gives 250 of them.
        if (i % 4 == 3) {
            subscribers.push_back(
                std::make_unique<Abonat>(id, "Velmor", "234789907895", "0723565676",
                                         Abonament_Premium("standard", 46.3f, 2, 50)));
        } else {
            subscribers.push_back(std::make_unique<Abonat>(id, "Tavin Dornaru", "56756753342",
                                                           "07234567567",
                                                           Abonament("standard", 40.3f, 3)));
        }
    }
    return subscribers;
}

void fill(Clienti& clienti, std::vector<std::unique_ptr<Abonat>>& subscribers) {
    for (std::unique_ptr<Abonat>& abonat : subscribers) {
        handOver(clienti, abonat);
    }
}

// Times the adds with the growth they cause: for n = 1,000 the array doubles 10 times, from 1 slot
// to 1,024, and copies 1 + 2 + ... + 512 = 1,023 pointers on the way.
void BM_AddAbonat(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        // Made afresh in each pass, since the register deletes the subscribers it was handed in
        // the pass before.
        std::vector<std::unique_ptr<Abonat>> subscribers = makeSubscribers(n);
        auto clienti = std::make_unique<Clienti>(1);
        state.ResumeTiming();

        fill(*clienti, subscribers);

        state.PauseTiming();
        // Destroyed here and not at the end of the pass, where the clock runs again and deleting n
        // subscribers would be counted.
        clienti.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A register of state.range(0) subscribers, built before the timed loop.
std::unique_ptr<Clienti> makeRegister(const benchmark::State& state) {
    std::vector<std::unique_ptr<Abonat>> subscribers = makeSubscribers(state.range(0));
    auto clienti = std::make_unique<Clienti>(1);
    fill(*clienti, subscribers);
    return clienti;
}

// Each call clones and frees every held subscription, so the time covers that copying as well as
// the count.
void BM_CountPremium(benchmark::State& state) {
    const std::unique_ptr<Clienti> clienti = makeRegister(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(clienti->countPremium());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GetProfits(benchmark::State& state) {
    const std::unique_ptr<Clienti> clienti = makeRegister(state);
    for (auto _ : state) {
        // No period here exceeds 3 months, so each subscriber earns its full period: 3 * 40.3 for
        // a plain one, 2 * 46.3 for a premium one.
        benchmark::DoNotOptimize(clienti->getProfits(3));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each case runs at n = 1,000, 10,000, 100,000 and 1,000,000.
BENCHMARK(BM_AddAbonat)->RangeMultiplier(10)->Range(1'000, 1'000'000);
BENCHMARK(BM_CountPremium)->RangeMultiplier(10)->Range(1'000, 1'000'000);
BENCHMARK(BM_GetProfits)->RangeMultiplier(10)->Range(1'000, 1'000'000);

}  // namespace

// Google Benchmark's own main, but that a run whose filter matches no case
// fails, as it would otherwise pass having timed nothing.
int main(int argc, char** argv) {
    // Takes the flags it knows out of argv, so it must come before the check that rejects whatever
    // is left.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ran == 0) {
        std::cerr << argv[0] << ": ran no benchmark: the filter it was given matches none\n";
        return 1;
    }
    return 0;
}
