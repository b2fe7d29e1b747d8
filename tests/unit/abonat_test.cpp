#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Abonament.h"
#include "Abonament_Premium.h"
#include "Abonat.h"
#include "Persoana.h"

namespace {

// The person part is private, and a subscriber owns what it holds alone.
static_assert(!std::is_convertible_v<Abonat*, Persoana*>);
static_assert(!std::is_copy_constructible_v<Abonat>);
static_assert(!std::is_copy_assignable_v<Abonat>);
static_assert(std::has_virtual_destructor_v<Abonat>);
// The phone number is read in place, not copied.
static_assert(
    std::is_same_v<decltype(std::declval<const Abonat&>().getNrTelefon()), const std::string&>);

// Premium subscriptions carry the discount 50 + period, so each one is told apart.
std::unique_ptr<Abonament> makeSubscription(bool premium, int perioada) {
    if (premium) {
        return std::make_unique<Abonament_Premium>("premium", 46.3f, perioada, 50 + perioada);
    }
    return std::make_unique<Abonament>("standard", 40.3f, perioada);
}

void expectKind(const Abonament& abonament, bool premium, int perioada) {
    EXPECT_EQ(abonament.isPremium(), premium);
    EXPECT_EQ(abonament.getPerioada(), perioada);
    const auto* asPremium = dynamic_cast<const Abonament_Premium*>(&abonament);
    ASSERT_EQ(asPremium != nullptr, premium);
    if (asPremium != nullptr) {
        EXPECT_EQ(asPremium->getReducere(), 50 + perioada);
    }
}

TEST(AbonatTest, KindIsKeptThroughConstructorGetterAndSetter) {
    for (const bool given : {false, true}) {
        for (const bool replacement : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "given premium " << given << ", replaced by premium " << replacement);
            Abonat abonat(1, "n", "c", "t", *makeSubscription(given, 2));
            expectKind(*abonat.getAbonament(), given, 2);

            abonat.setAbonament(*makeSubscription(replacement, 5));
            expectKind(*abonat.getAbonament(), replacement, 5);
        }
    }
}

void expectHeld(const Abonat& abonat, const std::string& name, float pret, int perioada) {
    const std::unique_ptr<Abonament> held = abonat.getAbonament();
    EXPECT_EQ(held->getNumeAbonament(), name);
    EXPECT_EQ(held->getPret(), pret);
    EXPECT_EQ(held->getPerioada(), perioada);
}

void change(Abonament& abonament) {
    abonament.setNumeAbonament("changed");
    abonament.setPret(0.0f);
    abonament.setPerioada(9);
}

// Changes the subscription `given`, which `passer` (the constructor or
// setAbonament) handed to `abonat`, then releases it; after each, the
// subscriber must still hold what it was given.
void expectUnaffected(const Abonat& abonat, std::unique_ptr<Abonament> given, const char* passer) {
    const std::string name = given->getNumeAbonament();
    const float pret = given->getPret();
    const int perioada = given->getPerioada();
    change(*given);
    {
        SCOPED_TRACE(std::string(passer) + "'s argument changed");
        expectHeld(abonat, name, pret, perioada);
    }
    given.reset();
    {
        SCOPED_TRACE(std::string(passer) + "'s argument released");
        expectHeld(abonat, name, pret, perioada);
    }
}

// The subscriber's copy is read back after the subscription it was given, by
// the constructor and then by setAbonament, has been changed, and again after
// that subscription has been released.
TEST(AbonatTest, SubscriptionPassedInMayBeReleasedOrChangedAtOnce) {
    auto given = std::make_unique<Abonament>("a plan name longer than the short buffer", 43.3f, 3);
    Abonat abonat(38, "Tolu Dornaru", "78975345678789", "072123333", *given);
    expectUnaffected(abonat, std::move(given), "the constructor");

    auto replacement = std::make_unique<Abonament_Premium>(
        "a gold plan whose name is past the short buffer", 46.3f, 2, 50);
    abonat.setAbonament(*replacement);
    expectUnaffected(abonat, std::move(replacement), "setAbonament");

    // A temporary argument ends with the statement that passes it.
    Abonat other(31, "Velmor", "234789907895", "0723565676",
                 Abonament_Premium("standard", 46.3f, 2, 50));
    other.setAbonament(*std::make_unique<Abonament>("later", 1.0f, 1));
    expectHeld(other, "later", 1.0f, 1);
}

TEST(AbonatTest, CopyHandedOutIsIndependentOfTheSubscriber) {
    const Abonat abonat(32, "Cazmir Zamfi", "456456756767", "07239870455",
                        Abonament_Premium("standard", 47.3f, 3, 50));
    const std::unique_ptr<Abonament> copy = abonat.getAbonament();
    copy->setPret(-1.0f);
    copy->setPerioada(0);
    copy->setNumeAbonament("changed");
    dynamic_cast<Abonament_Premium&>(*copy).setReducere(0);

    const std::unique_ptr<Abonament> again = abonat.getAbonament();
    EXPECT_NE(again.get(), copy.get());
    EXPECT_EQ(again->getPret(), 47.3f);
    EXPECT_EQ(again->getPerioada(), 3);
    EXPECT_EQ(again->getNumeAbonament(), "standard");
    EXPECT_EQ(dynamic_cast<const Abonament_Premium&>(*again).getReducere(), 50);
}

TEST(AbonatTest, PhoneNumberIsStoredUnchanged) {
    const std::vector<std::string> numbers = {"", "0", "07234567567", "0040723565676",
                                              "0000000000000000000000000000000000000000000001"};
    for (const std::string& number : numbers) {
        SCOPED_TRACE(number);
        Abonat abonat(0, "", "", number, Abonament("", 0.0f, 0));
        EXPECT_EQ(abonat.getNrTelefon(), number);

        abonat.setNrTelefon("x");
        abonat.setNrTelefon(number);
        EXPECT_EQ(abonat.getNrTelefon(), number);
    }
}

}  // namespace
