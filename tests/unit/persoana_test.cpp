#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Persoana.h"

namespace {

// The texts are read in place, not copied: getNume().c_str() stays valid for
// as long as the person and its name do.
static_assert(
    std::is_same_v<decltype(std::declval<const Persoana&>().getNume()), const std::string&>);
static_assert(
    std::is_same_v<decltype(std::declval<const Persoana&>().getCnp()), const std::string&>);

// Codes are text: leading zeros, any length and the empty text are kept as given.
TEST(PersoanaTest, TextsAreStoredUnchanged) {
    const std::vector<std::string> codes = {"", "0", "0012345", "56756753342",
                                            "000000000000000000000000000000000000000000001"};
    for (const std::string& code : codes) {
        SCOPED_TRACE(code);
        Persoana persoana(0, "", code);
        EXPECT_EQ(persoana.getCnp(), code);
        EXPECT_EQ(persoana.getNume(), "");

        persoana.setNume(code);
        persoana.setCnp("x");
        persoana.setCnp(code);
        EXPECT_EQ(persoana.getNume(), code);
        EXPECT_EQ(persoana.getCnp(), code);
    }
}

TEST(PersoanaTest, ConstructorKeepsTheOrderOfItsArguments) {
    const Persoana persoana(34, "Tavin Dornaru", "56756753342");
    EXPECT_EQ(persoana.getId(), 34);
    EXPECT_EQ(persoana.getNume(), "Tavin Dornaru");
    EXPECT_EQ(persoana.getCnp(), "56756753342");
}

TEST(PersoanaTest, IdTakesAnyValue) {
    Persoana persoana(1, "n", "c");
    for (const int id : {0, -1, 2147483647, -2147483647 - 1}) {
        persoana.setId(id);
        EXPECT_EQ(persoana.getId(), id);
    }
}

TEST(PersoanaTest, CopiesAreIndependent) {
    Persoana original(7, "a name long enough to live on the free store", "0123");
    const Persoana copy = original;
    original.setNume("other");
    original.setCnp("9");
    original.setId(8);

    EXPECT_EQ(copy.getId(), 7);
    EXPECT_EQ(copy.getNume(), "a name long enough to live on the free store");
    EXPECT_EQ(copy.getCnp(), "0123");
}

}  // namespace
