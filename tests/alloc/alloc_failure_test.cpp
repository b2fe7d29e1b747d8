// Fails each allocation of each operation in turn and checks that the failure
// reaches the caller as std::bad_alloc, leaks nothing and leaves the object
// as it was, still usable.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <iostream>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "Abonament.h"
#include "Abonament_Premium.h"
#include "Abonat.h"
#include "Clienti.h"
#include "Persoana.h"
#include "failing_allocator.h"
#include "hand_over.h"

namespace {

namespace fa = failing_allocator;

// Texts past the short-string buffer, so that copying them allocates.
const std::string kName = "a subscription name past the short buffer";
const std::string kPerson = "a person's name that is long enough to allocate";
const std::string kCode = "0000000000000000000000000000000000012345";
const std::string kPhone = "0040000000000000000000000000000000723565676";

long failedOnPurpose = 0;

// Prints how many allocation points the sweeps failed, once all have run.
class FailureCount : public testing::Environment {
public:
    void TearDown() override {
        std::cout << "allocation points failed on purpose: " << failedOnPurpose << '\n';
    }
};

const testing::Environment* const kFailureCount =
    testing::AddGlobalTestEnvironment(new FailureCount);

// What an operation costs when it runs through: the allocations it makes, and
// how many more blocks are live afterwards than before.
struct Cost {
    long allocations;
    long kept;
    bool operator==(const Cost& other) const {
        return allocations == other.allocations && kept == other.kept;
    }
};

void PrintTo(const Cost& cost, std::ostream* os) {
    *os << "{" << cost.allocations << " allocations, " << cost.kept << " kept}";
}

// Runs `op` with its 1st, 2nd, ... allocation failing until it runs through.
// After each failure, `unchanged` checks the state the operation worked on.
// Returns the cost of the run that went through.
template <class Op, class Check>
Cost sweep(Op op, Check unchanged) {
    const bool failedBefore = testing::Test::HasFailure();
    for (long k = 1;; ++k) {
        const long before = fa::liveBlocks();
        bool failed = false;
        fa::failOn(k);
        try {
            op();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        const long asked = fa::allocations();
        fa::failOn(0);
        if (!failed) {
            // Fewer allocations than the failed runs reached mean a failure
            // changed what the next run does; more mean one was swallowed.
            EXPECT_EQ(asked, k - 1)
                << "the run that went through after " << k - 1 << " failed runs";
            failedOnPurpose += k - 1;
            return Cost{asked, fa::liveBlocks() - before};
        }
        EXPECT_EQ(fa::liveBlocks(), before) << "leak when allocation " << k << " fails";
        unchanged();
        if (testing::Test::HasFailure() && !failedBefore) {
            ADD_FAILURE() << "while allocation " << k << " failed";
            return Cost{asked, fa::liveBlocks() - before};
        }
    }
}

template <class Op>
Cost sweep(Op op) {
    return sweep(op, [] {});
}

// The bytes of a register's array of `slots` subscriber pointers.
std::size_t arrayBytes(std::size_t slots) {
    return slots * sizeof(Abonat*);  // NOLINT(bugprone-sizeof-expression): an array of pointers
}

void expectPremium(const Abonament& abonament, const std::string& name, int reducere) {
    EXPECT_TRUE(abonament.isPremium());
    EXPECT_EQ(abonament.getNumeAbonament(), name);
    const auto* premium = dynamic_cast<const Abonament_Premium*>(&abonament);
    ASSERT_NE(premium, nullptr);
    EXPECT_EQ(premium->getReducere(), reducere);
}

TEST(AllocationFailureTest, ConstructorsLeaveNothingBehind) {
    EXPECT_EQ(sweep([] { const Abonament abonament(kName, 1.0f, 1); }), (Cost{1, 0}));
    EXPECT_EQ(sweep([] { const Abonament_Premium abonament(kName, 1.0f, 1, 50); }), (Cost{1, 0}));
    EXPECT_EQ(sweep([] { const Persoana persoana(1, kPerson, kCode); }), (Cost{2, 0}));

    const Abonament_Premium premium(kName, 46.3f, 2, 50);
    // Person name and code, phone number, then the subscription and its name.
    EXPECT_EQ(sweep([&] { const Abonat abonat(1, kPerson, kCode, kPhone, premium); }),
              (Cost{5, 0}));
    EXPECT_EQ(
        sweep([&] {
            const std::unique_ptr<Abonat> abonat(new Abonat(1, kPerson, kCode, kPhone, premium));
        }),
        (Cost{6, 0}));
    EXPECT_EQ(sweep([] { const Clienti clienti(8); }), (Cost{1, 0}));
}

TEST(AllocationFailureTest, CopiesOfASubscriptionLeaveNothingBehind) {
    const Abonament plain(kName, 40.3f, 3);
    const Abonament_Premium premium(kName, 46.3f, 2, 50);
    EXPECT_EQ(sweep([&] { plain.clone(); }), (Cost{2, 0}));
    EXPECT_EQ(sweep([&] { premium.clone(); }), (Cost{2, 0}));

    const Abonat abonat(1, kPerson, kCode, kPhone, premium);
    EXPECT_EQ(sweep([&] { expectPremium(*abonat.getAbonament(), kName, 50); }), (Cost{2, 0}));
}

// Each setter here replaces a short text with a long one, or a subscription
// with a short name by one with a long name: one block more afterwards.
TEST(AllocationFailureTest, FailedSettersKeepTheOldValue) {
    Abonament_Premium abonament("short", 1.0f, 1, 50);
    EXPECT_EQ(sweep([&] { abonament.setNumeAbonament(kName); },
                    [&] { EXPECT_EQ(abonament.getNumeAbonament(), "short"); }),
              (Cost{1, 1}));
    EXPECT_EQ(abonament.getNumeAbonament(), kName);

    Persoana persoana(1, "short", "0");
    EXPECT_EQ(
        sweep([&] { persoana.setNume(kPerson); }, [&] { EXPECT_EQ(persoana.getNume(), "short"); }),
        (Cost{1, 1}));
    EXPECT_EQ(sweep([&] { persoana.setCnp(kCode); }, [&] { EXPECT_EQ(persoana.getCnp(), "0"); }),
              (Cost{1, 1}));
    EXPECT_EQ(persoana.getNume(), kPerson);
    EXPECT_EQ(persoana.getCnp(), kCode);

    Abonat abonat(1, "n", "c", "07", Abonament_Premium("old", 46.3f, 2, 50));
    EXPECT_EQ(sweep([&] { abonat.setNrTelefon(kPhone); },
                    [&] { EXPECT_EQ(abonat.getNrTelefon(), "07"); }),
              (Cost{1, 1}));
    EXPECT_EQ(abonat.getNrTelefon(), kPhone);

    // The new subscription and its name come in; the old one, short-named, goes.
    const Abonament plain(kName, 40.3f, 3);
    EXPECT_EQ(sweep([&] { abonat.setAbonament(plain); },
                    [&] { expectPremium(*abonat.getAbonament(), "old", 50); }),
              (Cost{2, 1}));
    EXPECT_FALSE(abonat.getAbonament()->isPremium());
    EXPECT_EQ(abonat.getAbonament()->getNumeAbonament(), kName);
}

// A register of capacity 1 holding `count` subscribers with long texts, every
// other one premium.
std::unique_ptr<Clienti> makeRegister(int count) {
    auto clienti = std::make_unique<Clienti>(1);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<Abonat> abonat;
        if (i % 2 == 0) {
            abonat = std::make_unique<Abonat>(i, kPerson, kCode, kPhone,
                                              Abonament_Premium(kName, 0.5f, 2, 50));
        } else {
            abonat =
                std::make_unique<Abonat>(i, kPerson, kCode, kPhone, Abonament(kName, 10.0f, 3));
        }
        handOver(*clienti, abonat);
    }
    return clienti;
}

// A failed growth leaves the register as it was, capacity included: the add
// that then goes through grows it again, from the old capacity, and in the end
// the register frees exactly the subscribers it took.
TEST(AllocationFailureTest, FailedGrowthLeavesTheRegisterAsItWas) {
    const long before = fa::liveBlocks();
    std::unique_ptr<Clienti> clienti = makeRegister(4);  // full: capacity 4
    auto extra = std::make_unique<Abonat>(9, kPerson, kCode, kPhone, Abonament(kName, 100.0f, 1));
    const auto add = [&] { handOver(*clienti, extra); };
    const auto unchanged = [&] {
        ASSERT_NE(extra, nullptr) << "the register took a subscriber it refused";
        EXPECT_EQ(clienti->countPremium(), 2);
        EXPECT_EQ(clienti->getProfits(3), 62.0f);
    };
    const Cost growth = sweep(add, unchanged);
    // The new array replaces the old one, and the subscriber was live already.
    EXPECT_EQ(growth, (Cost{1, 0}));
    EXPECT_EQ(fa::lastSize(), arrayBytes(8)) << "the growth that went through";
    EXPECT_EQ(clienti->countPremium(), 2);
    EXPECT_EQ(clienti->getProfits(3), 162.0f);
    clienti.reset();
    EXPECT_EQ(fa::liveBlocks(), before) << "blocks left once the register is gone";
}

TEST(AllocationFailureTest, FailedReportsLeaveTheRegisterAsItWas) {
    const std::unique_ptr<Clienti> clienti = makeRegister(4);
    // Each subscriber's copy is an object and its name, freed before the next.
    EXPECT_EQ(sweep([&] { EXPECT_EQ(clienti->countPremium(), 2); },
                    [&] { EXPECT_EQ(clienti->getProfits(1), 21.0f); }),
              (Cost{8, 0}));
    EXPECT_EQ(sweep([&] { EXPECT_EQ(clienti->getProfits(2), 42.0f); },
                    [&] { EXPECT_EQ(clienti->countPremium(), 2); }),
              (Cost{8, 0}));
}

// Only the adds that find the array full allocate, each one array of twice
// the slots; an add into a free slot allocates nothing, so it cannot fail. A
// capacity below 1 is taken as 1. Once destroyed, the register has freed
// every array and every subscriber.
TEST(AllocationFailureTest, OnlyAFullRegisterAllocatesAndItDoubles) {
    struct Growth {
        int capacity;
        std::size_t constructed;          // slots the constructor allocates
        std::array<std::size_t, 5> adds;  // slots each add allocates, 0 for none
    };
    const std::vector<Growth> cases = {
        {1, 1, {0, 2, 4, 0, 8}},       {0, 1, {0, 2, 4, 0, 8}}, {-1, 1, {0, 2, 4, 0, 8}},
        {INT_MIN, 1, {0, 2, 4, 0, 8}}, {3, 3, {0, 0, 0, 6, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
        const long before = fa::liveBlocks();
        {
            fa::failOn(0);
            Clienti clienti(c.capacity);
            EXPECT_EQ(fa::allocations(), 1);
            EXPECT_EQ(fa::lastSize(), arrayBytes(c.constructed));

            int add = 0;
            for (const std::size_t slots : c.adds) {
                SCOPED_TRACE(testing::Message() << "add " << ++add);
                auto abonat = std::make_unique<Abonat>(0, "n", "c", "t", Abonament("s", 1.0f, 1));
                fa::failOn(slots == 0 ? 1 : 0);
                handOver(clienti, abonat);
                const long asked = fa::allocations();
                const std::size_t size = fa::lastSize();
                fa::failOn(0);
                if (slots == 0) {
                    EXPECT_EQ(asked, 0);
                } else {
                    EXPECT_EQ(asked, 1);
                    EXPECT_EQ(size, arrayBytes(slots));
                }
            }
            EXPECT_EQ(clienti.getProfits(1), 5.0f);
        }
        EXPECT_EQ(fa::liveBlocks(), before) << "blocks left once the register is gone";
    }
}

}  // namespace
