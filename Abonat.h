#ifndef ABONAT_H
#define ABONAT_H

#include <memory>
#include <string>

#include "Abonament.h"
#include "Persoana.h"

// A subscriber: a person with a phone number and a subscription of their own.
//
// The person part is a private base: a subscriber is built on it, but does not
// offer the person's accessors. The subscriber owns its texts and its own copy
// of the subscription, which keeps the kind it was given; callers keep what
// they pass in and may change or release it at once.
//
// Subscribers are created on the free store and handed to the register, which
// destroys them through the virtual destructor. They cannot be copied.
//
// The constructor takes its texts by value and moves them in. It, the copies
// of the caller's texts into its arguments, setNrTelefon(), getAbonament() and
// setAbonament() allocate and may throw std::bad_alloc. A constructor that
// throws releases what it had built; a setter that throws leaves the old value.
class Abonat : private Persoana {
public:
    Abonat(int id, std::string nume, std::string cnp, std::string nrTelefon,
           const Abonament& abonament);
    Abonat(const Abonat&) = delete;
    Abonat& operator=(const Abonat&) = delete;
    virtual ~Abonat() = default;

    const std::string& getNrTelefon() const;
    void setNrTelefon(const std::string& nrTelefon);

    // A fresh copy of the held subscription, of the same kind. Changing it
    // does not change the subscriber.
    std::unique_ptr<Abonament> getAbonament() const;
    // Replaces the held subscription with a copy of the argument, of its kind.
    void setAbonament(const Abonament& abonament);

private:
    std::string nr_telefon;
    std::unique_ptr<Abonament> abonament;  // never null
};

#endif
