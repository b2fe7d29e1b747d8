#include "Abonat.h"

#include <memory>
#include <string>
#include <utility>

#include "Abonament.h"
#include "Persoana.h"

Abonat::Abonat(int id, std::string nume, std::string cnp, std::string nrTelefon,
               const Abonament& abonament)
    : Persoana(id, std::move(nume), std::move(cnp)),
      nr_telefon(std::move(nrTelefon)),
      abonament(abonament.clone()) {}

const std::string& Abonat::getNrTelefon() const { return nr_telefon; }

void Abonat::setNrTelefon(const std::string& nrTelefon) { nr_telefon = nrTelefon; }

std::unique_ptr<Abonament> Abonat::getAbonament() const { return abonament->clone(); }

void Abonat::setAbonament(const Abonament& abonament) {
    // The copy is made before the held one is let go, so a failure keeps it.
    std::unique_ptr<Abonament> copy = abonament.clone();
    this->abonament = std::move(copy);
}
