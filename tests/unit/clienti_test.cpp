#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <ios>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Abonament.h"
#include "Abonament_Premium.h"
#include "Abonat.h"
#include "Clienti.h"
#include "hand_over.h"

namespace {

// A register owns raw pointers: a copy would free every subscriber twice.
static_assert(!std::is_copy_constructible_v<Clienti>);
static_assert(!std::is_copy_assignable_v<Clienti>);
static_assert(std::has_virtual_destructor_v<Clienti>);

// A subscriber that logs its tag when destroyed, so a test sees which
// subscribers the register freed, how often and in what order.
class LoggedAbonat : public Abonat {
public:
    LoggedAbonat(int tag, std::vector<int>& log, const Abonament& abonament)
        : Abonat(tag, "name", "code", "phone", abonament), tag(tag), log(log) {}
    LoggedAbonat(const LoggedAbonat&) = delete;
    LoggedAbonat& operator=(const LoggedAbonat&) = delete;
    ~LoggedAbonat() override { log.push_back(tag); }

private:
    int tag;
    std::vector<int>& log;
};

void adopt(Clienti& clienti, std::unique_ptr<Abonat> abonat) { handOver(clienti, abonat); }

// Hands the register a new subscriber with the given subscription.
void add(Clienti& clienti, const Abonament& abonament) {
    adopt(clienti, std::make_unique<Abonat>(0, "name", "code", "phone", abonament));
}

TEST(ClientiTest, EmptyRegisterCountsNoPremiumAndEarnsNothing) {
    const Clienti clienti(1);
    EXPECT_EQ(clienti.countPremium(), 0);
    for (const int luni : {INT_MIN, -1, 0, 1, 4, INT_MAX}) {
        EXPECT_EQ(clienti.getProfits(luni), 0.0f) << "luni " << luni;
    }
}

// Every third subscriber premium, the last ones among them well past the
// eight slots of the third growth.
TEST(ClientiTest, CountsEveryPremiumSubscriberWhereverItIs) {
    for (const int subscribers : {7, 40}) {
        Clienti clienti(1);
        for (int i = 0; i < subscribers; ++i) {
            if (i % 3 == 0) {
                add(clienti, Abonament_Premium("premium", 1.0f, 1, 0));
            } else {
                add(clienti, Abonament("standard", 1.0f, 1));
            }
        }
        EXPECT_EQ(clienti.countPremium(), (subscribers + 2) / 3) << subscribers << " subscribers";
    }
}

// Growth from capacity 1 (to 2, 4 and 8, and on to 64) keeps insertion order,
// and the register frees each subscriber exactly once, in index order; both
// kinds, so that neither is freed as the other.
TEST(ClientiTest, DestructionFreesEachSubscriberOnceInInsertionOrder) {
    for (const int subscribers : {5, 40}) {
        std::vector<int> log;
        std::vector<int> inserted;
        log.reserve(static_cast<std::size_t>(subscribers));
        {
            Clienti clienti(1);
            for (int tag = 0; tag < subscribers; ++tag) {
                if (tag % 2 == 0) {
                    adopt(clienti,
                          std::make_unique<LoggedAbonat>(tag, log, Abonament("s", 1.0f, 1)));
                } else {
                    adopt(clienti, std::make_unique<LoggedAbonat>(
                                       tag, log, Abonament_Premium("p", 1.0f, 1, 50)));
                }
                inserted.push_back(tag);
            }
            EXPECT_TRUE(log.empty());
        }
        EXPECT_EQ(log, inserted) << subscribers << " subscribers";
    }
}

TEST(ClientiTest, CapacityBelowOneBehavesAsOne) {
    for (const int capacity : {0, -1, INT_MIN}) {
        SCOPED_TRACE(capacity);
        std::vector<int> log;
        log.reserve(3);
        {
            Clienti clienti(capacity);
            for (int tag = 0; tag < 3; ++tag) {
                adopt(clienti, std::make_unique<LoggedAbonat>(tag, log,
                                                              Abonament_Premium("p", 2.0f, 1, 50)));
            }
            EXPECT_EQ(clienti.countPremium(), 3);
            EXPECT_EQ(clienti.getProfits(1), 6.0f);
        }
        EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
    }
}

// The four subscribers of the report run, in its order.
class SeedRegisterTest : public testing::Test {
protected:
    SeedRegisterTest() {
        add(clienti, Abonament("standard", 40.3f, 3));
        add(clienti, Abonament("standard", 43.3f, 3));
        add(clienti, Abonament("standard", 47.3f, 3));
        add(clienti, Abonament_Premium("standard", 46.3f, 2, 50));
    }

    Clienti clienti{1};
};

TEST_F(SeedRegisterTest, CountsTheOnePremiumSubscriber) { EXPECT_EQ(clienti.countPremium(), 1); }

TEST_F(SeedRegisterTest, EarningsMatchTheReportBitForBit) {
    struct Case {
        int luni;
        float expected;
    };
    const std::vector<Case> cases = {
        {1, 177.2f},       {2, 354.4f}, {3, 485.3f},   {4, 485.3f},   {1000, 485.3f},
        {INT_MAX, 485.3f}, {0, 0.0f},   {-1, -177.2f}, {-2, -354.4f},
    };
    for (const auto& c : cases) {
        const float profits = clienti.getProfits(c.luni);
        EXPECT_EQ(profits, c.expected) << "luni " << c.luni << ": " << std::hexfloat << profits;
    }
}

// Cases whose exact result depends on the rounding rule: every product and
// every partial sum is rounded to single precision, in insertion order.
TEST(ClientiTest, EarningsRoundEachProductAndEachSumInInsertionOrder) {
    struct Plan {
        float pret;
        int perioada;
    };
    struct Case {
        const char* what;
        std::vector<Plan> plans;
        int luni;
        float expected;
    };
    const std::vector<Case> cases = {
        // 1e8 + 1 rounds back to 1e8 in single precision, so the 1 is lost;
        // a double sum, or the reverse order, would give 1.
        {"sums in single precision, in order", {{1.0f, 1}, {1e8f, 1}, {-1e8f, 1}}, 1, 0.0f},
        // 3 * 0.1f is inexact; the second term cancels the rounded product
        // exactly. A fused multiply-add would leave the rounding error.
        {"products rounded before the sum", {{0.1f, 3}, {-0.1f, 3}}, 3, 0.0f},
        {"months are the smaller of period and luni", {{10.0f, 2}, {1.0f, 5}}, 3, 23.0f},
        {"a negative period is not clamped", {{10.0f, -2}, {1.0f, 5}}, 3, -17.0f},
        // Past the eight slots of the third growth: each subscriber its own
        // bit of the sum, and 1e8 cancelled only by the last one, after the
        // ones it absorbed; in any other order, or with any subscriber left
        // out, the sum is another.
        {"every subscriber of a large register, in index order",
         {{1e8f, 1},
          {1.0f, 1},
          {1.0f, 1},
          {1.0f, 1},
          {1.0f, 1},
          {1.0f, 1},
          {1.0f, 1},
          {1.0f, 1},
          {1.0f, 1},
          {1.0f, 1},
          {1.0f, 1},
          {1.0f, 1},
          {-1e8f, 1},
          {1024.0f, 1},
          {2048.0f, 1},
          {4096.0f, 1},
          {8192.0f, 1},
          {16384.0f, 1},
          {32768.0f, 1}},
         1,
         64512.0f},
        // Month counts at the edges, with a period past 16 bits: none, one,
        // the period itself, and the largest int, which takes each period.
        {"no month", {{1.0f, 40000}}, 0, 0.0f},
        {"one month", {{1.0f, 40000}}, 1, 1.0f},
        {"a month count of the period", {{1.0f, 40000}}, 40000, 40000.0f},
        {"the largest month count", {{1.0f, 40000}, {0.5f, INT_MAX}}, INT_MAX, 1073781760.0f},
    };
    for (const auto& c : cases) {
        Clienti clienti(1);
        for (const Plan& plan : c.plans) {
            add(clienti, Abonament("plan", plan.pret, plan.perioada));
        }
        const float profits = clienti.getProfits(c.luni);
        EXPECT_EQ(profits, c.expected) << c.what << ": " << std::hexfloat << profits;
    }
}

}  // namespace
