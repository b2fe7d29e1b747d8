#include "Persoana.h"

Persoana::Persoana(int id, const std::string& nume, const std::string& cnp)
    : id(id), nume(nume), cnp(cnp) {}

int Persoana::getId() const { return id; }

void Persoana::setId(int id) { this->id = id; }

const std::string& Persoana::getNume() const { return nume; }

void Persoana::setNume(const std::string& nume) { this->nume = nume; }

const std::string& Persoana::getCnp() const { return cnp; }

void Persoana::setCnp(const std::string& cnp) { this->cnp = cnp; }
