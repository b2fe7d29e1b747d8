/*
 * Adds a stored discount to the plain plan and overrides isPremium() and clone(), so code holding
 * only an Abonament reference still gets the premium answer and a premium copy.
 */
#include "Abonament_Premium.h"

#include <memory>
#include <string>
#include <utility>

#include "Abonament.h"

Abonament_Premium::Abonament_Premium(std::string numeAbonament, float pret, int perioada,
                                     int reducere)
    : Abonament(std::move(numeAbonament), pret, perioada), reducere(reducere) {}

int Abonament_Premium::getReducere() const { return reducere; }

// Any int is accepted, negative or above 100 included.
void Abonament_Premium::setReducere(int reducere) { this->reducere = reducere; }

bool Abonament_Premium::isPremium() const { return true; }

std::unique_ptr<Abonament> Abonament_Premium::clone() const {
    // std::make_unique cannot reach the protected copy constructor.
    return std::unique_ptr<Abonament>(new Abonament_Premium(*this));
}
