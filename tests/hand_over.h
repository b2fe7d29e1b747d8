#ifndef HAND_OVER_H
#define HAND_OVER_H

#include <memory>

#include "Abonat.h"
#include "Clienti.h"

// Hands `abonat` to the register. Once addAbonat has returned, the register
// owns the subscriber and `abonat` is empty; if addAbonat throws, `abonat`
// still owns it.
inline void handOver(Clienti& clienti, std::unique_ptr<Abonat>& abonat) {
    clienti.addAbonat(abonat.get());
    static_cast<void>(abonat.release());
}

#endif
