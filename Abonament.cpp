/*
 * Stores a plan's name, price and period as given, with no range check, and supplies the plain
 * answers to isPremium() and clone() that the premium kind overrides.
 */
#include "Abonament.h"

#include <memory>
#include <string>
#include <utility>

Abonament::Abonament(std::string numeAbonament, float pret, int perioada)
    : nume_abonament(std::move(numeAbonament)), pret(pret), perioada(perioada) {}

const std::string& Abonament::getNumeAbonament() const { return nume_abonament; }

void Abonament::setNumeAbonament(const std::string& numeAbonament) {
    nume_abonament = numeAbonament;
}

float Abonament::getPret() const { return pret; }

void Abonament::setPret(float pret) { this->pret = pret; }

int Abonament::getPerioada() const { return perioada; }

void Abonament::setPerioada(int perioada) { this->perioada = perioada; }

bool Abonament::isPremium() const { return false; }

// A derived kind that did not override this would be copied as a plain Abonament.
std::unique_ptr<Abonament> Abonament::clone() const {
    // std::make_unique cannot reach the protected copy constructor.
    return std::unique_ptr<Abonament>(new Abonament(*this));
}
