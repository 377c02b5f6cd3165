/*
 * Stores the correction coefficients of a multiport calibration as one list per port or per
 * ordered port pair, addressed directly by port number. A has call checks the indices and that the
 * list holds values; the plain getters check neither themselves, so ask first unless the term is
 * known to exist. The getters return references into this object, so copy a list that must outlive
 * it. The generic hasTerm and term select the kind of term at run time.
 */
#pragma once
// Calibration error terms: per port directivity, source match and reflection tracking, per
// ordered port pair (test, active) isolation, transmission tracking and load match; one complex
// value per frequency point. An empty list means the term is absent.

#include <complex>
#include <span>

#include <QList>

#include <dud/utils/grid.h>
#include <netcalc/calibration/scanports.h>

namespace dud::vna {

class ErrorTerms
{
public:
    using TermList = QList<std::complex<double>>;

    // Ed, Es and Er belong to a single port, Ex, Et and El to an ordered pair.
    enum TermType : int
    {
        Ed = 0,
        Es = 1,
        Er = 2,
        Ex = 3,
        Et = 4,
        El = 5
    };

    ErrorTerms(int portCount, int length);
    // Sized for the largest listed port; the span must not be empty.
    ErrorTerms(std::span<const int> ports, int length);

    int length() const { return length_; }
    // Ports index the lists directly, so this can exceed the number of ports in use: ports 0 and 3
    // alone need four entries.
    int portCount() const { return int(ed_.size()); }

    const TermList& ed(int port) const { return ed_[port]; }
    const TermList& es(int port) const { return es_[port]; }
    const TermList& er(int port) const { return er_[port]; }
    // The order of the arguments matters: (1, 0) is row 1, column 0, receiving at port 1 while
    // port 0 drives, and is stored apart from (0, 1).
    const TermList& ex(int testPort, int activePort) const { return ex_(testPort, activePort); }
    const TermList& et(int testPort, int activePort) const { return et_(testPort, activePort); }
    const TermList& el(int testPort, int activePort) const { return el_(testPort, activePort); }

    bool hasEdTerm(int port) const { return hasPortTerm(ed_, port); }
    bool hasEsTerm(int port) const { return hasPortTerm(es_, port); }
    bool hasErTerm(int port) const { return hasPortTerm(er_, port); }
    bool hasExTerm(int testPort, int activePort) const { return hasPairTerm(ex_, testPort, activePort); }
    bool hasEtTerm(int testPort, int activePort) const { return hasPairTerm(et_, testPort, activePort); }
    bool hasElTerm(int testPort, int activePort) const { return hasPairTerm(el_, testPort, activePort); }

    bool hasTerm(TermType type, ScanPorts ports) const;
    const TermList& term(TermType type, ScanPorts ports) const;

    void setEdTerm(int port, TermList values);
    void setEsTerm(int port, TermList values);
    void setErTerm(int port, TermList values);
    // Ignored when testPort equals activePort.
    void setExTerm(int testPort, int activePort, TermList values);
    void setEtTerm(int testPort, int activePort, TermList values);
    void setElTerm(int testPort, int activePort, TermList values);

    TermList takeEdTerm(int port);
    TermList takeEsTerm(int port);
    TermList takeErTerm(int port);
    TermList takeExTerm(int testPort, int activePort);
    TermList takeEtTerm(int testPort, int activePort);
    TermList takeElTerm(int testPort, int activePort);

private:
    using PortTerms = QList<TermList>;
    using PairTerms = dud::utils::Grid<TermList>;

    static bool hasPortTerm(const PortTerms& terms, int port)
    {
        // The range tests come first so that an unknown port gives false instead of indexing past
        // the list.
        return port >= 0 && port < terms.size() && !terms[port].isEmpty();
    }
    static bool hasPairTerm(const PairTerms& terms, int testPort, int activePort)
    {
        // Equal ports never count as a pair, so (1, 1) gives false whatever the diagonal cell
        // holds.
        return testPort >= 0 && activePort >= 0 && testPort != activePort && testPort < terms.rows() &&
               activePort < terms.columns() && !terms(testPort, activePort).isEmpty();
    }

    int length_ = 0;
    PortTerms ed_;
    PortTerms es_;
    PortTerms er_;
    PairTerms ex_;
    PairTerms et_;
    PairTerms el_;
};

} // namespace dud::vna
