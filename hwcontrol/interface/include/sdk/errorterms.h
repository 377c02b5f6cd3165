// Twelve-term calibration error terms of an analyzer, one complex vector per term.
#pragma once

#include <sdk/ports.h>
#include <sdk/termgrid.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sdk::corrections {

// Holds the terms in two shapes: m_ed, m_es and m_er are indexed by port, and the grids in m_pairs
// by receiver and source. With two ports that is three terms for each port plus three for each of
// the two directions, twelve in total. portCount() is read from m_ed, so the three port lists have
// to stay equally long.
class ErrorTerms
{
public:
    enum TermType : std::int32_t
    {
        Ed = 0,
        Es = 1,
        Er = 2,
        Ex = 3,
        Et = 4,
        El = 5
    };

    ErrorTerms(int portCount, int length);
    // Port count = the largest listed port plus one; the span must not be empty.
    ErrorTerms(std::span<const int> ports, int length);
    // Copying has to be written out because the unique_ptr in m_pairs makes a memberwise copy
    // impossible.
    ErrorTerms(const ErrorTerms& other);
    ErrorTerms& operator=(const ErrorTerms& other);
    // Being noexcept lets std::vector move elements when it grows instead of copying every term.
    ErrorTerms(ErrorTerms&& other) noexcept;
    ErrorTerms& operator=(ErrorTerms&& other) noexcept;
    ~ErrorTerms();

    int length() const { return m_length; }
    int portCount() const { return static_cast<int>(m_ed.size()); }

    // Indexes without a check of its own: port has to lie in 0 to portCount() - 1, and the cast
    // turns a negative port into a huge index.
    TermVector& ed(int port) { return m_ed[static_cast<std::size_t>(port)]; }
    const TermVector& ed(int port) const { return m_ed[static_cast<std::size_t>(port)]; }
    TermVector& es(int port) { return m_es[static_cast<std::size_t>(port)]; }
    const TermVector& es(int port) const { return m_es[static_cast<std::size_t>(port)]; }
    TermVector& er(int port) { return m_er[static_cast<std::size_t>(port)]; }
    const TermVector& er(int port) const { return m_er[static_cast<std::size_t>(port)]; }
    // Pair terms are addressed receiver first, then source, and need m_pairs to be non-null.
    TermVector& ex(int receiver, int source) { return m_pairs->ex.cell(receiver, source); }
    const TermVector& ex(int receiver, int source) const { return m_pairs->ex.cell(receiver, source); }
    TermVector& et(int receiver, int source) { return m_pairs->et.cell(receiver, source); }
    const TermVector& et(int receiver, int source) const { return m_pairs->et.cell(receiver, source); }
    TermVector& el(int receiver, int source) { return m_pairs->el.cell(receiver, source); }
    const TermVector& el(int receiver, int source) const { return m_pairs->el.cell(receiver, source); }

    // An rvalue argument is handed on to be moved from, while an lvalue goes to the copying helper
    // and stays intact for the caller.
    void setEdTerm(int port, TermVector&& term) { assignRow(port, std::move(term), m_ed); }
    void setEdTerm(int port, const TermVector& term) { assignRowCopy(port, term, m_ed); }
    void setEsTerm(int port, TermVector&& term) { assignRow(port, std::move(term), m_es); }
    void setEsTerm(int port, const TermVector& term) { assignRowCopy(port, term, m_es); }
    void setErTerm(int port, TermVector&& term) { assignRow(port, std::move(term), m_er); }
    void setErTerm(int port, const TermVector& term) { assignRowCopy(port, term, m_er); }
    void setExTerm(int receiver, int source, TermVector&& term);
    void setExTerm(int receiver, int source, const TermVector& term);
    void setEtTerm(int receiver, int source, TermVector&& term);
    void setEtTerm(int receiver, int source, const TermVector& term);
    void setElTerm(int receiver, int source, TermVector&& term);
    void setElTerm(int receiver, int source, const TermVector& term);

    bool hasEdTerm(int port) const { return hasPortTerm(m_ed, port); }
    bool hasEsTerm(int port) const { return hasPortTerm(m_es, port); }
    bool hasErTerm(int port) const { return hasPortTerm(m_er, port); }
    // The member pointer lets one function serve the three grids. A reference to the grid would
    // have to dereference m_pairs here, before the function could look at the pointer.
    bool hasExTerm(int receiver, int source) const { return hasPairTerm(&PairBlock::ex, receiver, source); }
    bool hasEtTerm(int receiver, int source) const { return hasPairTerm(&PairBlock::et, receiver, source); }
    bool hasElTerm(int receiver, int source) const { return hasPairTerm(&PairBlock::el, receiver, source); }

    bool hasTerm(TermType type, ScanPorts ports) const;
    TermVector& term(TermType type, ScanPorts ports);
    const TermVector& term(TermType type, ScanPorts ports) const;

private:
    struct PairBlock
    {
        TermGrid ex;
        TermGrid et;
        TermGrid el;
    };

    static bool hasPortTerm(const TermList& terms, int port);
    bool hasPairTerm(TermGrid PairBlock::*grid, int receiver, int source) const;

    std::int32_t m_length = 0;
    TermList m_ed;
    TermList m_es;
    TermList m_er;
    std::unique_ptr<PairBlock> m_pairs;
};

// A finished set of terms with the ports they were computed for.
struct TermsCorrection
{
    // Takes over the terms and the port list by move, leaving the caller's objects moved-from.
    // Inside the parentheses the names mean the parameters, outside them the members.
    TermsCorrection(ErrorTerms&& terms, std::int32_t kind, std::vector<std::int32_t>&& ports)
        : terms(std::move(terms)), kind(kind), ports(std::move(ports))
    {}

    ErrorTerms terms;
    std::int32_t kind = 0;
    std::vector<std::int32_t> ports;
};

} // namespace sdk::corrections
