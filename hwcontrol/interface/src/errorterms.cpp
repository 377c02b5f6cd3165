/*
 * Stores error correction terms: Ed, Es and Er in one list slot per port, Ex, Et and El in square
 * grids indexed by receiver and source port. The constructors fix the number of ports, the setters
 * fill cells, hasTerm() tells whether a cell holds data, and term() hands out the vector for a
 * type and port pair. The three grids sit together in one heap block owned by the object.
 */
#include <sdk/errorterms.h>

#include <algorithm>
#include <utility>

namespace sdk::corrections {

// A negative port count becomes 0. The other containers take their size from m_ed, so m_ed has to
// be initialized before them, which depends on the member declaration order in the class.
ErrorTerms::ErrorTerms(int portCount, int length)
    : m_length(length), m_ed(static_cast<std::size_t>(std::max(portCount, 0))), m_es(m_ed.size()),
      m_er(m_ed.size()), m_pairs(std::make_unique<PairBlock>(
                             PairBlock{TermGrid(m_ed.size(), m_ed.size()), TermGrid(m_ed.size(), m_ed.size()),
                                       TermGrid(m_ed.size(), m_ed.size())}))
{}

// Sized by the highest port index, not by the number of ports: {0, 3} makes four slots, so that
// port 3 can be used as an index directly.
ErrorTerms::ErrorTerms(std::span<const int> ports, int length)
    : ErrorTerms(ports.empty() ? 0 : *std::ranges::max_element(ports) + 1, length)
{}

// Copies the grids deeply. The null check matters because a moved-from source no longer owns a
// block.
ErrorTerms::ErrorTerms(const ErrorTerms& other)
    : m_length(other.m_length), m_ed(other.m_ed), m_es(other.m_es), m_er(other.m_er),
      m_pairs(other.m_pairs ? std::make_unique<PairBlock>(*other.m_pairs) : nullptr)
{}

ErrorTerms& ErrorTerms::operator=(const ErrorTerms& other)
{
    if (this != &other) {
        // All allocation happens in the copy, so if it throws the target keeps its old contents.
        ErrorTerms copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Moving takes the pair block away. The pair setters dereference it unchecked, so assign a new
// value to a moved-from object before setting terms.
ErrorTerms::ErrorTerms(ErrorTerms&& other) noexcept = default;
ErrorTerms& ErrorTerms::operator=(ErrorTerms&& other) noexcept = default;
ErrorTerms::~ErrorTerms() = default;

void ErrorTerms::setExTerm(int r, int s, TermVector&& term)
{
    assignCell(r, s, std::move(term), m_pairs->ex);
}

void ErrorTerms::setExTerm(int r, int s, const TermVector& term)
{
    assignCellCopy(r, s, term, m_pairs->ex);
}

void ErrorTerms::setEtTerm(int r, int s, TermVector&& term)
{
    assignCell(r, s, std::move(term), m_pairs->et);
}

void ErrorTerms::setEtTerm(int r, int s, const TermVector& term)
{
    assignCellCopy(r, s, term, m_pairs->et);
}

void ErrorTerms::setElTerm(int r, int s, TermVector&& term)
{
    assignCell(r, s, std::move(term), m_pairs->el);
}

void ErrorTerms::setElTerm(int r, int s, const TermVector& term)
{
    assignCellCopy(r, s, term, m_pairs->el);
}

bool ErrorTerms::hasPortTerm(const TermList& terms, int port)
{
    return port >= 0 && static_cast<std::size_t>(port) < terms.size() &&
           !terms[static_cast<std::size_t>(port)].empty();
}

bool ErrorTerms::hasPairTerm(TermGrid PairBlock::*grid, int r, int s) const
{
    // The member pointer picks the grid. Equal ports never count as a pair, even if the diagonal
    // cell has data.
    if (!m_pairs || r == s) {
        return false;
    }
    const TermGrid& g = (*m_pairs).*grid;
    return g.contains(r, s) && !g.cell(r, s).empty();
}

bool ErrorTerms::hasTerm(TermType type, ScanPorts ports) const
{
    const int r = ports.receiverPort;
    const int s = ports.sourcePort;
    switch (type) {
    case Ed:
        return r == s && hasEdTerm(s);
    case Es:
        return r == s && hasEsTerm(s);
    case Er:
        return r == s && hasErTerm(s);
    case Ex:
        return r != s && hasExTerm(r, s);
    case Et:
        return r != s && hasEtTerm(r, s);
    case El:
        return r != s && hasElTerm(r, s);
    }
    return false;
}

TermVector& ErrorTerms::term(TermType type, ScanPorts ports)
{
    // Casting const away is valid here because the object itself is not const in this overload.
    return const_cast<TermVector&>(std::as_const(*this).term(type, ports));
}

// Per-port types use the source port and ignore the receiver port, whereas hasTerm() requires the
// two to be equal.
const TermVector& ErrorTerms::term(TermType type, ScanPorts ports) const
{
    const int r = ports.receiverPort;
    const int s = ports.sourcePort;
    switch (type) {
    case Es:
        return es(s);
    case Er:
        return er(s);
    case Ex:
        return ex(r, s);
    case Et:
        return et(r, s);
    case El:
        return el(r, s);
    default:
        return ed(s);
    }
}

} // namespace sdk::corrections
