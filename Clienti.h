#ifndef CLIENTI_H
#define CLIENTI_H

#include "Abonat.h"

// The register of subscribers. It owns every subscriber handed to it, keeps
// them in insertion order in a pointer array that doubles when full, and
// answers two reports: the number of premium subscribers and the earnings over
// a number of months.
//
// On destruction it deletes each subscriber, in index order, then the array.
// A register cannot be copied or assigned: it would free its subscribers twice.
class Clienti {
public:
    // An empty register with room for `capacity` subscribers; a capacity
    // below 1 is taken as 1. Throws std::bad_alloc if the array cannot be had.
    explicit Clienti(int capacity);
    Clienti(const Clienti&) = delete;
    Clienti& operator=(const Clienti&) = delete;
    virtual ~Clienti();

    // Takes ownership of `abonat`, a subscriber created with new, never null
    // and not already held. When the array is full it is first doubled; if
    // that throws, the register is unchanged and `abonat` stays the caller's.
    // Adding into a free slot allocates nothing and cannot fail.
    void addAbonat(Abonat* abonat);

    // How many held subscribers have a premium subscription.
    int countPremium() const;

    // The earnings over `luni` months: for each subscriber in insertion order,
    // the smaller of its period and `luni` times its price, each product and
    // each partial sum rounded to single precision. `luni` is not clamped, so
    // 0 earns 0 and a negative count gives negative terms. Both reports read
    // each subscription through a copy and may throw std::bad_alloc, leaving
    // the register unchanged.
    float getProfits(int luni) const;

private:
    void grow();

    int capacity;
    int size = 0;
    Abonat** abonati;  // capacity slots; the first size own their subscribers
};

#endif
