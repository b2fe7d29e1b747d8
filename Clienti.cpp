#include "Clienti.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>

#include "Abonament.h"
#include "Abonat.h"

Clienti::Clienti(int capacity)
    : capacity(std::max(capacity, 1)),
      abonati(new Abonat*[static_cast<std::size_t>(this->capacity)]) {}

Clienti::~Clienti() {
    for (int i = 0; i < size; ++i) {
        delete abonati[i];
    }
    delete[] abonati;
}

void Clienti::addAbonat(Abonat* abonat) {
    if (size >= capacity) {
        grow();
    }
    abonati[size] = abonat;
    ++size;
}

// Doubles the array, or takes it to the largest int capacity when doubling
// would overflow. The new array is filled before anything is changed, so a
// failure leaves the register as it was.
void Clienti::grow() {
    constexpr int maxCapacity = std::numeric_limits<int>::max();
    if (capacity == maxCapacity) {
        throw std::length_error("Clienti: the register is full");
    }
    const int grown = capacity > maxCapacity / 2 ? maxCapacity : 2 * capacity;
    auto** arr = new Abonat*[static_cast<std::size_t>(grown)];
    std::copy(abonati, abonati + size, arr);
    delete[] abonati;
    abonati = arr;
    capacity = grown;
}

int Clienti::countPremium() const {
    int premium = 0;
    for (int i = 0; i < size; ++i) {
        if (abonati[i]->getAbonament()->isPremium()) {
            ++premium;
        }
    }
    return premium;
}

// The earnings' roundings hold only where float arithmetic is evaluated in
// float: not on the x87 of 32-bit x86, which the build replaces there.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in float");

float Clienti::getProfits(int luni) const {
    float profits = 0.0f;
    for (int i = 0; i < size; ++i) {
        const std::unique_ptr<Abonament> abonament = abonati[i]->getAbonament();
        const int months = std::min(abonament->getPerioada(), luni);
        // Two roundings, which -ffp-contract=off keeps apart.
        const float term = static_cast<float>(months) * abonament->getPret();
        profits = term + profits;
    }
    return profits;
}

// The entry point of registru. The tests and the benchmark compile this unit
// again with REGISTRU_NO_MAIN, to link the register without it.
#ifndef REGISTRU_NO_MAIN

#include <cerrno>
#include <iostream>
#include <system_error>

#include "Abonament_Premium.h"

namespace {

// Hands the register a new subscriber that holds its own copy of `abonament`.
void addNewAbonat(Clienti& clienti, int id, const char* nume, const char* cnp,
                  const char* nrTelefon, const Abonament& abonament) {
    auto abonat = std::make_unique<Abonat>(id, nume, cnp, nrTelefon, abonament);
    clienti.addAbonat(abonat.get());
    static_cast<void>(abonat.release());  // the register owns it now
}

// The four fixed subscribers; each subscription is a temporary that ends
// once the subscriber has taken its copy.
void seed(Clienti& clienti) {
    addNewAbonat(clienti, 34, "Tavin Dornaru", "56756753342", "07234567567",
                 Abonament("standard", 40.3f, 3));
    addNewAbonat(clienti, 38, "Tolu Dornaru", "78975345678789", "072123333",
                 Abonament("standard", 43.3f, 3));
    addNewAbonat(clienti, 32, "Cazmir Zamfi", "456456756767", "07239870455",
                 Abonament("standard", 47.3f, 3));
    addNewAbonat(clienti, 31, "Velmor", "234789907895", "0723565676",
                 Abonament_Premium("standard", 46.3f, 2, 50));
}

// Writes the premium count and the earnings over 1 to 4 months, one per line,
// each line flushed. Returns false as soon as a line cannot be written.
bool printReport(const Clienti& clienti) {
    if (!(std::cout << clienti.countPremium() << std::endl)) {
        return false;
    }
    for (int luni = 1; luni <= 4; ++luni) {
        if (!(std::cout << clienti.getProfits(luni) << std::endl)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A failed allocation is not caught: it ends the run with no further lines.
int main(int /*argc*/, char** /*argv*/) {  // NOLINT(bugprone-exception-escape): bad_alloc is fatal
    Clienti clienti(1);
    seed(clienti);
    errno = 0;
    if (!printReport(clienti)) {
        const int error = errno;
        std::cerr << "registru: write error";
        if (error != 0) {
            std::cerr << ": " << std::generic_category().message(error);
        }
        std::cerr << '\n';
        return 1;
    }
    return 0;
}

#endif
