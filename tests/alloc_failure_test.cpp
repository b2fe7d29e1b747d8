// Fails each allocation of each operation in turn and checks that the failure
// reaches the caller as std::bad_alloc, leaks nothing and leaves the object
// as it was, still usable.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Abonament.h"
#include "Abonament_Premium.h"
#include "Abonat.h"
#include "Clienti.h"
#include "Persoana.h"
#include "failing_allocator.h"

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

// Runs `op` with its 1st, 2nd, ... allocation failing until it runs through.
// After each failure, `unchanged` checks the state the operation worked on.
// Returns how many allocations the operation makes.
template <class Op, class Check>
long sweep(Op op, Check unchanged) {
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
            // A failure swallowed on the way would let op run past the k-th allocation.
            EXPECT_LT(asked, k) << "allocation " << k << " failed, yet the operation returned";
            failedOnPurpose += k - 1;
            return k - 1;
        }
        EXPECT_EQ(fa::liveBlocks(), before) << "leak when allocation " << k << " fails";
        unchanged();
        if (testing::Test::HasFailure() && !failedBefore) {
            ADD_FAILURE() << "while allocation " << k << " failed";
            return k;
        }
    }
}

template <class Op>
long sweep(Op op) {
    return sweep(op, [] {});
}

void expectPremium(const Abonament& abonament, const std::string& name, int reducere) {
    EXPECT_TRUE(abonament.isPremium());
    EXPECT_EQ(abonament.getNumeAbonament(), name);
    const auto* premium = dynamic_cast<const Abonament_Premium*>(&abonament);
    ASSERT_NE(premium, nullptr);
    EXPECT_EQ(premium->getReducere(), reducere);
}

TEST(AllocationFailureTest, ConstructorsLeaveNothingBehind) {
    EXPECT_EQ(sweep([] { const Abonament abonament(kName, 1.0f, 1); }), 1);
    EXPECT_EQ(sweep([] { const Abonament_Premium abonament(kName, 1.0f, 1, 50); }), 1);
    EXPECT_EQ(sweep([] { const Persoana persoana(1, kPerson, kCode); }), 2);

    const Abonament_Premium premium(kName, 46.3f, 2, 50);
    // Person name and code, phone number, then the subscription and its name.
    EXPECT_EQ(sweep([&] { const Abonat abonat(1, kPerson, kCode, kPhone, premium); }), 5);
    EXPECT_EQ(
        sweep([&] {
            const std::unique_ptr<Abonat> abonat(new Abonat(1, kPerson, kCode, kPhone, premium));
        }),
        6);
    EXPECT_EQ(sweep([] { const Clienti clienti(8); }), 1);
}

TEST(AllocationFailureTest, CopiesOfASubscriptionLeaveNothingBehind) {
    const Abonament plain(kName, 40.3f, 3);
    const Abonament_Premium premium(kName, 46.3f, 2, 50);
    EXPECT_EQ(sweep([&] { plain.clone(); }), 2);
    EXPECT_EQ(sweep([&] { premium.clone(); }), 2);

    const Abonat abonat(1, kPerson, kCode, kPhone, premium);
    EXPECT_EQ(sweep([&] { expectPremium(*abonat.getAbonament(), kName, 50); }), 2);
}

TEST(AllocationFailureTest, FailedSettersKeepTheOldValue) {
    Abonament_Premium abonament("short", 1.0f, 1, 50);
    EXPECT_EQ(sweep([&] { abonament.setNumeAbonament(kName); },
                    [&] { EXPECT_EQ(abonament.getNumeAbonament(), "short"); }),
              1);
    EXPECT_EQ(abonament.getNumeAbonament(), kName);

    Persoana persoana(1, "short", "0");
    EXPECT_EQ(
        sweep([&] { persoana.setNume(kPerson); }, [&] { EXPECT_EQ(persoana.getNume(), "short"); }),
        1);
    EXPECT_EQ(sweep([&] { persoana.setCnp(kCode); }, [&] { EXPECT_EQ(persoana.getCnp(), "0"); }),
              1);
    EXPECT_EQ(persoana.getNume(), kPerson);
    EXPECT_EQ(persoana.getCnp(), kCode);

    Abonat abonat(1, "n", "c", "07", Abonament_Premium("old", 46.3f, 2, 50));
    EXPECT_EQ(sweep([&] { abonat.setNrTelefon(kPhone); },
                    [&] { EXPECT_EQ(abonat.getNrTelefon(), "07"); }),
              1);
    EXPECT_EQ(abonat.getNrTelefon(), kPhone);

    const Abonament plain(kName, 40.3f, 3);
    EXPECT_EQ(sweep([&] { abonat.setAbonament(plain); },
                    [&] { expectPremium(*abonat.getAbonament(), "old", 50); }),
              2);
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
        clienti->addAbonat(abonat.get());
        abonat.release();
    }
    return clienti;
}

TEST(AllocationFailureTest, FailedGrowthLeavesTheRegisterAsItWas) {
    const std::unique_ptr<Clienti> clienti = makeRegister(4);  // full: capacity 4
    auto extra = std::make_unique<Abonat>(9, kPerson, kCode, kPhone, Abonament(kName, 100.0f, 1));
    EXPECT_EQ(sweep(
                  [&] {
                      clienti->addAbonat(extra.get());
                      extra.release();
                  },
                  [&] {
                      ASSERT_NE(extra, nullptr) << "the register took a subscriber it refused";
                      EXPECT_EQ(clienti->countPremium(), 2);
                      EXPECT_EQ(clienti->getProfits(3), 62.0f);
                  }),
              1);
    EXPECT_EQ(clienti->countPremium(), 2);
    EXPECT_EQ(clienti->getProfits(3), 162.0f);
}

TEST(AllocationFailureTest, FailedReportsLeaveTheRegisterAsItWas) {
    const std::unique_ptr<Clienti> clienti = makeRegister(4);
    // Each subscriber's copy is an object and its name.
    EXPECT_EQ(sweep([&] { EXPECT_EQ(clienti->countPremium(), 2); },
                    [&] { EXPECT_EQ(clienti->getProfits(1), 21.0f); }),
              8);
    EXPECT_EQ(sweep([&] { EXPECT_EQ(clienti->getProfits(2), 42.0f); },
                    [&] { EXPECT_EQ(clienti->countPremium(), 2); }),
              8);
}

// From capacity 1, the first five adds give capacities 1, 2, 4, 4, 8: only
// the adds that find the array full allocate, each one array of twice the
// slots; an add into a free slot allocates nothing, so it cannot fail.
TEST(AllocationFailureTest, OnlyAFullRegisterAllocatesAndItDoubles) {
    Clienti clienti(1);
    const std::size_t expectedSlots[] = {0, 2, 4, 0, 8};
    for (const std::size_t slots : expectedSlots) {
        auto abonat = std::make_unique<Abonat>(0, "n", "c", "t", Abonament("s", 1.0f, 1));
        fa::failOn(slots == 0 ? 1 : 0);
        clienti.addAbonat(abonat.get());
        abonat.release();
        const long asked = fa::allocations();
        const std::size_t size = fa::lastSize();
        fa::failOn(0);
        if (slots == 0) {
            EXPECT_EQ(asked, 0);
        } else {
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(size, slots * sizeof(Abonat*));
        }
    }
    EXPECT_EQ(clienti.getProfits(1), 5.0f);
}

}  // namespace
