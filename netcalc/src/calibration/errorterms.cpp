/*
 * Stores calibration error terms as one value list per port (ed, es, er) or per ordered pair of
 * test and active port (ex, et, el). The solvers size an object once and then fill its slots
 * through the setters. Setters and take methods move whole lists in and out, while hasTerm and
 * term give uniform access by term type and port pair.
 */
#include <netcalc/calibration/errorterms.h>

#include <algorithm>
#include <utility>

namespace dud::vna {

ErrorTerms::ErrorTerms(int portCount, int length)
    : length_(length), ed_(portCount), es_(portCount), er_(portCount), ex_(portCount, portCount),
      et_(portCount, portCount), el_(portCount, portCount)
{}

// Slots are indexed by the port number itself, so the count is the largest port plus one: ports
// {1, 3} give 4 slots, 0 to 3. The span must not be empty, because the result of max_element is
// dereferenced.
ErrorTerms::ErrorTerms(std::span<const int> ports, int length)
    : ErrorTerms(*std::max_element(ports.begin(), ports.end()) + 1, length)
{}

bool ErrorTerms::hasTerm(TermType type, ScanPorts ports) const
{
    switch (type) {
    case Ed:
    case Es:
    case Er: {
        // Per-port terms answer only when both ports are the same; the pair terms below need two
        // different ports.
        if (ports.testPort != ports.activePort)
            return false;
        const PortTerms& terms = type == Ed ? ed_ : type == Es ? es_ : er_;
        return hasPortTerm(terms, ports.activePort);
    }
    case Ex:
    case Et:
    case El: {
        if (ports.testPort == ports.activePort)
            return false;
        const PairTerms& terms = type == Ex ? ex_ : type == Et ? et_ : el_;
        return hasPairTerm(terms, ports.testPort, ports.activePort);
    }
    }
    return false;
}

// Unlike hasTerm, this does not compare the two ports: for Ed, Es and Er testPort is simply
// ignored.
const ErrorTerms::TermList& ErrorTerms::term(TermType type, ScanPorts ports) const
{
    switch (type) {
    case Es:
        return es(ports.activePort);
    case Er:
        return er(ports.activePort);
    case Ex:
        return ex(ports.testPort, ports.activePort);
    case Et:
        return et(ports.testPort, ports.activePort);
    case El:
        return el(ports.testPort, ports.activePort);
    // Ed leaves the switch so that the final return covers it and every path yields a list.
    case Ed:
        break;
    }
    return ed(ports.activePort);
}

void ErrorTerms::setEdTerm(int port, TermList values)
{
    ed_.detach();
    ed_[port] = std::move(values);
}

void ErrorTerms::setEsTerm(int port, TermList values)
{
    es_.detach();
    es_[port] = std::move(values);
}

void ErrorTerms::setErTerm(int port, TermList values)
{
    er_.detach();
    er_[port] = std::move(values);
}

void ErrorTerms::setExTerm(int testPort, int activePort, TermList values)
{
    // Equal ports are ignored without an error and the values are dropped; setEtTerm and setElTerm
    // do the same.
    if (testPort != activePort)
        ex_(testPort, activePort) = std::move(values);
}

void ErrorTerms::setEtTerm(int testPort, int activePort, TermList values)
{
    if (testPort != activePort)
        et_(testPort, activePort) = std::move(values);
}

void ErrorTerms::setElTerm(int testPort, int activePort, TermList values)
{
    if (testPort != activePort)
        el_(testPort, activePort) = std::move(values);
}

ErrorTerms::TermList ErrorTerms::takeEdTerm(int port)
{
    ed_.detach();
    // The slot is left holding an empty list, so a second take returns an empty one.
    return std::exchange(ed_[port], TermList{});
}

ErrorTerms::TermList ErrorTerms::takeEsTerm(int port)
{
    es_.detach();
    return std::exchange(es_[port], TermList{});
}

ErrorTerms::TermList ErrorTerms::takeErTerm(int port)
{
    er_.detach();
    return std::exchange(er_[port], TermList{});
}

ErrorTerms::TermList ErrorTerms::takeExTerm(int testPort, int activePort)
{
    return std::exchange(ex_(testPort, activePort), TermList{});
}

ErrorTerms::TermList ErrorTerms::takeEtTerm(int testPort, int activePort)
{
    return std::exchange(et_(testPort, activePort), TermList{});
}

ErrorTerms::TermList ErrorTerms::takeElTerm(int testPort, int activePort)
{
    return std::exchange(el_(testPort, activePort), TermList{});
}

} // namespace dud::vna
