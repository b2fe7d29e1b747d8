#ifndef ABONAMENT_PREMIUM_H
#define ABONAMENT_PREMIUM_H

#include <memory>
#include <string>

#include "Abonament.h"

// The premium kind of subscription: a plain one that also carries a whole-number
// discount and answers yes to isPremium(). The discount is stored and copied
// with the subscription; no computation reads it.
//
// Failure guarantees are those of Abonament.
class Abonament_Premium : public Abonament {
public:
    Abonament_Premium(std::string numeAbonament, float pret, int perioada, int reducere);
    ~Abonament_Premium() override = default;

    Abonament_Premium(Abonament_Premium&&) = delete;
    Abonament_Premium& operator=(const Abonament_Premium&) = delete;
    Abonament_Premium& operator=(Abonament_Premium&&) = delete;

    int getReducere() const;
    void setReducere(int reducere);

    bool isPremium() const override;
    std::unique_ptr<Abonament> clone() const override;

protected:
    Abonament_Premium(const Abonament_Premium&) = default;

private:
    int reducere;
};

#endif
