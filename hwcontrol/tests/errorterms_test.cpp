/*
 * Checks how ErrorTerms stores vectors of error terms by port or by pair of ports. The tests fill
 * terms through setters and references, then ask the specific and the generic queries whether they
 * agree. Copies, moves and the hand-over to TermsCorrection must keep the terms.
 */
#include <sdk/errorterms.h>

#include <gtest/gtest.h>

#include <array>

namespace {

using sdk::corrections::ErrorTerms;
using sdk::corrections::TermVector;

TEST(ErrorTerms, EmptyTermsAndQueries)
{
    ErrorTerms terms(2, 201);
    EXPECT_EQ(terms.length(), 201);
    EXPECT_EQ(terms.portCount(), 2);
    // Ports -1 and 2 lie just outside a two-port set; the queries must answer false for them.
    for (int p = -1; p <= 2; ++p) {
        EXPECT_FALSE(terms.hasEdTerm(p));
        EXPECT_FALSE(terms.hasEsTerm(p));
        EXPECT_FALSE(terms.hasErTerm(p));
    }
    EXPECT_FALSE(terms.hasEtTerm(0, 1));

    const TermVector v{{1, 0}, {0, 1}};
    terms.setEtTerm(1, 1, v);
    // The setter ignores equal ports, so the diagonal entry stays empty.
    EXPECT_TRUE(terms.et(1, 1).empty());
    terms.setEtTerm(1, 0, v);
    EXPECT_TRUE(terms.hasEtTerm(1, 0));
    EXPECT_FALSE(terms.hasEtTerm(0, 1));
    // The reference gets past the setter's check and fills the diagonal, yet hasEtTerm still
    // denies a term between a port and itself.
    terms.et(0, 0) = v;
    EXPECT_FALSE(terms.hasEtTerm(0, 0));
    EXPECT_FALSE(terms.hasEtTerm(-1, 0));
    EXPECT_FALSE(terms.hasEtTerm(2, 0));

    terms.setEdTerm(1, v);
    EXPECT_FALSE(terms.hasTerm(ErrorTerms::Ed, {1, 0}));
    EXPECT_TRUE(terms.hasTerm(ErrorTerms::Ed, {1, 1}));
    EXPECT_EQ(terms.hasTerm(ErrorTerms::Et, {1, 0}), terms.hasEtTerm(1, 0));
    EXPECT_FALSE(terms.hasTerm(static_cast<ErrorTerms::TermType>(9), {1, 0}));
    EXPECT_EQ(terms.term(ErrorTerms::Et, {1, 0}), v);
    // An unknown type counts as absent in hasTerm, but term() falls back to the Ed entry; the
    // addresses prove it is the same object.
    EXPECT_EQ(&terms.term(static_cast<ErrorTerms::TermType>(9), {1, 1}), &terms.ed(1));
}

TEST(ErrorTerms, SpanConstructorCopyAndMove)
{
    constexpr std::array<int, 2> ports{0, 3};
    ErrorTerms terms(ports, 5);
    // The count is the highest listed port plus one, not the two ports listed.
    EXPECT_EQ(terms.portCount(), 4);

    terms.setEsTerm(3, TermVector{{2, 0}});
    terms.setElTerm(3, 0, TermVector{{3, 0}});
    ErrorTerms copy(terms);
    terms.setEsTerm(3, TermVector{{9, 0}});
    EXPECT_EQ(copy.es(3), (TermVector{{2, 0}}));
    EXPECT_EQ(copy.el(3, 0), (TermVector{{3, 0}}));

    ErrorTerms moved(std::move(copy));
    EXPECT_TRUE(moved.hasElTerm(3, 0));
    ErrorTerms assigned(1, 1);
    assigned = moved;
    EXPECT_TRUE(assigned.hasElTerm(3, 0));
    EXPECT_EQ(assigned.portCount(), 4);

    sdk::corrections::TermsCorrection correction(std::move(assigned), 6, {0, 3});
    EXPECT_EQ(correction.kind, 6);
    EXPECT_TRUE(correction.terms.hasEsTerm(3));
}

} // namespace
