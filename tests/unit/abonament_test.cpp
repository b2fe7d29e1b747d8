/*
 * Checks at compile time and at run time that a subscription keeps the values it is given and that
 * clone() yields a separate object of the same kind. The static_asserts rule out the ways of
 * copying that could lose the premium part, which leaves clone() as the route the tests use. Each
 * test builds its own objects, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "Abonament.h"
#include "Abonament_Premium.h"

namespace {

// Copies go through clone(); a public copy or move would slice a premium
// subscription.
static_assert(!std::is_copy_constructible_v<Abonament>);
static_assert(!std::is_move_constructible_v<Abonament>);
// Assignment through a base reference would overwrite only the base part and leave a premium
// target with its old discount.
static_assert(!std::is_copy_assignable_v<Abonament>);
// Checked separately because a derived class can declare a public copy constructor even when its
// base has none.
static_assert(!std::is_copy_constructible_v<Abonament_Premium>);
// A premium subscription held through the base is destroyed as its own kind.
static_assert(std::has_virtual_destructor_v<Abonament>);
// The name is read in place, not copied: getNumeAbonament().c_str() stays
// valid for as long as the subscription and its name do.
static_assert(std::is_same_v<decltype(std::declval<const Abonament&>().getNumeAbonament()),
                             const std::string&>);

TEST(AbonamentTest, PlainKindIsNotPremiumAndItsCloneIsPlainWithTheSameValues) {
    const Abonament abonament("standard", 40.3f, 3);
    EXPECT_FALSE(abonament.isPremium());

    const std::unique_ptr<Abonament> copy = abonament.clone();
    EXPECT_FALSE(copy->isPremium());
    // The cast tests the real type of the object, independently of what isPremium() reports.
    EXPECT_EQ(dynamic_cast<Abonament_Premium*>(copy.get()), nullptr);
    EXPECT_EQ(copy->getNumeAbonament(), "standard");
    EXPECT_EQ(copy->getPret(), 40.3f);
    EXPECT_EQ(copy->getPerioada(), 3);
}

TEST(AbonamentTest, PremiumConstructorTakesThePeriodBeforeTheDiscount) {
    // Both trailing arguments are integers, so a swapped call would still compile; the distinct
    // values 2 and 50 expose a swap.
    const Abonament_Premium premium("standard", 46.3f, 2, 50);
    EXPECT_TRUE(premium.isPremium());
    EXPECT_EQ(premium.getNumeAbonament(), "standard");
    EXPECT_EQ(premium.getPret(), 46.3f);
    EXPECT_EQ(premium.getPerioada(), 2);
    EXPECT_EQ(premium.getReducere(), 50);
}

TEST(AbonamentTest, PremiumCloneHeldThroughTheBaseKeepsKindAndEveryValue) {
    const Abonament_Premium premium("gold plan with a name past the short buffer", -1.5f, 0, -7);
    const Abonament& asBase = premium;

    const std::unique_ptr<Abonament> copy = asBase.clone();
    // Fatal assertions here and on the cast result stop the test before a null pointer is
    // dereferenced below.
    ASSERT_TRUE(copy->isPremium());
    const auto* copyPremium = dynamic_cast<const Abonament_Premium*>(copy.get());
    ASSERT_NE(copyPremium, nullptr);
    EXPECT_EQ(copyPremium->getNumeAbonament(), premium.getNumeAbonament());
    EXPECT_EQ(copyPremium->getPret(), -1.5f);
    EXPECT_EQ(copyPremium->getPerioada(), 0);
    EXPECT_EQ(copyPremium->getReducere(), -7);
}

TEST(AbonamentTest, CloneIsIndependentOfItsSource) {
    Abonament_Premium premium("standard", 46.3f, 2, 50);
    const std::unique_ptr<Abonament> copy = premium.clone();

    premium.setNumeAbonament("changed");
    premium.setPret(1.0f);
    premium.setPerioada(9);
    premium.setReducere(1);

    EXPECT_EQ(copy->getNumeAbonament(), "standard");
    EXPECT_EQ(copy->getPret(), 46.3f);
    EXPECT_EQ(copy->getPerioada(), 2);
    // A reference cast throws std::bad_cast on the wrong kind, so the test fails instead of
    // reading through null.
    EXPECT_EQ(dynamic_cast<const Abonament_Premium&>(*copy).getReducere(), 50);
}

TEST(AbonamentTest, SettersStoreAnyValueUnchanged) {
    Abonament_Premium premium("standard", 46.3f, 2, 50);
    // Every new value differs from the constructor's, so a setter that did nothing would be
    // caught.
    premium.setPerioada(0);
    premium.setPret(-12.25f);
    premium.setReducere(0);
    premium.setNumeAbonament("");

    EXPECT_EQ(premium.getPerioada(), 0);
    EXPECT_EQ(premium.getPret(), -12.25f);
    EXPECT_EQ(premium.getReducere(), 0);
    EXPECT_EQ(premium.getNumeAbonament(), "");

    premium.setPerioada(-3);
    EXPECT_EQ(premium.getPerioada(), -3);
}

TEST(AbonamentTest, StoredNameIsACopyOfTheArgument) {
    std::string name = "a name long enough to live on the free store";
    Abonament abonament(name, 1.0f, 1);
    // A subscription that only referred to the caller's string would now show the X.
    name[0] = 'X';
    EXPECT_EQ(abonament.getNumeAbonament(), "a name long enough to live on the free store");

    std::string renamed = "premium";
    abonament.setNumeAbonament(renamed);
    renamed.clear();
    EXPECT_EQ(abonament.getNumeAbonament(), "premium");
}

}  // namespace
