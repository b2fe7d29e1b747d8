#ifndef PERSOANA_H
#define PERSOANA_H

#include <string>

// An identity record: a numeric id, a full name and a personal numeric code.
// The code is text, so leading zeros and any length are kept. A plain value:
// copies are independent of each other.
//
// The constructor takes its texts by value and moves them in. Copying the
// caller's texts into those arguments, and the text setters, may throw
// std::bad_alloc. A constructor that throws leaves nothing behind; a setter
// that throws leaves the old value.
class Persoana {
public:
    Persoana(int id, std::string nume, std::string cnp);

    int getId() const;
    void setId(int id);
    const std::string& getNume() const;
    void setNume(const std::string& nume);
    const std::string& getCnp() const;
    void setCnp(const std::string& cnp);

private:
    int id;
    std::string nume;
    std::string cnp;
};

#endif
