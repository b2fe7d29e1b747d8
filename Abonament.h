#ifndef ABONAMENT_H
#define ABONAMENT_H

#include <memory>
#include <string>

// A plan a subscriber pays for: a name, a price per month and a period in
// months. This is the plain kind and the base of the premium kind.
//
// Subscriptions are polymorphic values. A copy is made through clone(), which
// keeps the kind. The copy constructor, which clone() uses, is protected, and
// moves and assignments are deleted, so that no copy, move or assignment can
// slice a premium subscription into a plain one; a subscription held through
// this base is destroyed as its own kind.
//
// The constructor takes its name by value and moves it in; copying the
// caller's text into that argument, clone() and setNumeAbonament() may throw
// std::bad_alloc. A constructor or clone() that throws leaves nothing behind;
// setNumeAbonament() that throws leaves the old name. Nothing else throws.
class Abonament {
public:
    Abonament(std::string numeAbonament, float pret, int perioada);
    virtual ~Abonament() = default;

    Abonament(Abonament&&) = delete;
    Abonament& operator=(const Abonament&) = delete;
    Abonament& operator=(Abonament&&) = delete;

    const std::string& getNumeAbonament() const;
    void setNumeAbonament(const std::string& numeAbonament);
    float getPret() const;
    void setPret(float pret);
    int getPerioada() const;
    void setPerioada(int perioada);

    virtual bool isPremium() const;

    // A new copy of the same kind and values, owned by the caller.
    virtual std::unique_ptr<Abonament> clone() const;

protected:
    Abonament(const Abonament&) = default;

private:
    std::string nume_abonament;
    float pret;
    int perioada;
};

#endif
