/*
 * Keeps an id and two texts, stored as given with no check of format.
 */
#include "Persoana.h"

#include <string>
#include <utility>

Persoana::Persoana(int id, std::string nume, std::string cnp)
    : id(id), nume(std::move(nume)), cnp(std::move(cnp)) {}

int Persoana::getId() const { return id; }

void Persoana::setId(int id) { this->id = id; }

// The reference is to the member itself, so a later setNume() shows through it.
const std::string& Persoana::getNume() const { return nume; }

void Persoana::setNume(const std::string& nume) { this->nume = nume; }

const std::string& Persoana::getCnp() const { return cnp; }

void Persoana::setCnp(const std::string& cnp) { this->cnp = cnp; }
