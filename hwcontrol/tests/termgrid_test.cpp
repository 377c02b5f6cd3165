// The term containers of the error terms and the triangular stepping sequence.
#include <sdk/errorterms.h>
#include <sdk/termgrid.h>
#include <sdk/triangularstepper.h>

#include <gtest/gtest.h>

using namespace sdk;
using namespace sdk::corrections;

namespace {

TermVector values(double first, std::size_t n = 3)
{
    TermVector v;
    for (std::size_t i = 0; i < n; ++i)
        v.emplace_back(first + double(i), -double(i));
    return v;
}

} // namespace

TEST(TermGrid, SizesAndRowMajorCells)
{
    EXPECT_TRUE(TermGrid(0, 0).cells.empty());
    const TermGrid four(4, 4);
    EXPECT_EQ(four.cells.size(), 16u);
    for (const auto& cell : four.cells)
        EXPECT_TRUE(cell.empty());

    TermGrid three(3, 3);
    assignCell(1, 0, values(7), three);
    EXPECT_EQ(three.cells[3], values(7));
    assignCellCopy(0, 2, values(9), three);
    EXPECT_EQ(three.cells[2], values(9));
    // A copy keeps both sizes and every cell.
    const TermGrid copy = three;
    EXPECT_EQ(copy.rows, 3u);
    EXPECT_EQ(copy.columns, 3u);
    EXPECT_EQ(copy.cells, three.cells);
}

// A diagonal cell is never written, by move or by copy, and neither is a pair outside the grid.
TEST(TermGrid, DiagonalAndOutsideCellsStayUntouched)
{
    TermGrid grid(3, 3);
    const TermGrid before = grid;
    for (int a = 0; a < 3; ++a) {
        auto moved = values(1);
        assignCell(a, a, std::move(moved), grid);
        EXPECT_EQ(moved, values(1)); // not taken over
        assignCellCopy(a, a, values(2), grid);
    }
    assignCell(3, 0, values(3), grid);
    assignCell(0, -1, values(3), grid);
    EXPECT_EQ(grid.cells, before.cells);
}

TEST(TermList, MoveTakesTheVectorCopyKeepsTheSource)
{
    TermList list(3);
    auto source = values(4);
    assignRow(1, std::move(source), list);
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(list[1], values(4));
    const auto kept = values(5);
    assignRowCopy(2, kept, list);
    EXPECT_EQ(kept, values(5));
    EXPECT_EQ(list[2], values(5));
    assignRow(3, values(6), list); // outside: nothing changes
    assignRow(-1, values(6), list);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].empty());
}

// The error terms keep their pair terms in grids: the diagonal stays empty whatever is set there.
TEST(TermGrid, TheErrorTermsStoreThroughTheGrids)
{
    ErrorTerms terms(3, 3);
    terms.setEtTerm(1, 0, values(1));
    terms.setExTerm(2, 2, values(2));
    terms.setElTerm(0, 2, values(3));
    terms.setEdTerm(2, values(4));
    EXPECT_TRUE(terms.hasEtTerm(1, 0));
    EXPECT_FALSE(terms.hasEtTerm(0, 1));
    EXPECT_FALSE(terms.hasExTerm(2, 2));
    EXPECT_TRUE(terms.hasElTerm(0, 2));
    EXPECT_EQ(terms.et(1, 0), values(1));
    EXPECT_EQ(terms.ed(2), values(4));
    terms.setEtTerm(5, 0, values(1)); // outside: refused quietly
    EXPECT_FALSE(terms.hasEtTerm(5, 0));
}

TEST(TriangularStepper, Sequences)
{
    struct Case
    {
        const char* name;
        double start, stop, step;
        std::vector<double> expected; // values for the arguments 1, 2, 3, ...
    };
    const std::vector<Case> table{
        {"0 to 5", 0, 5, 1, {1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 0, 1, 2}},
        {"start 2 stop 6", 2, 6, 1, {1, 2, 3, 4, 5, 4, 3, 2, 0, 1}},
        {"stop 5.5", 0, 5.5, 1, {1, 2, 3, 4, 5, 4.5, 3.5, 2.5, 1.5, 0.5, 0, 1}},
        {"step 0", 0, 5, 0, {0, 0, 0}},
        {"negative step", 0, 5, -1, {0, 0}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        TriangularStepper stepper;
        stepper.start = c.start;
        stepper.stop = c.stop;
        stepper.step = c.step;
        EXPECT_EQ(stepper.next(0), 0); // a first argument of 0 does not advance
        std::vector<double> got;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            got.push_back(stepper.next(double(i + 1)));
        EXPECT_EQ(got, c.expected);
        if (c.step <= 0) {
            EXPECT_EQ(stepper.index, 0u);
            EXPECT_EQ(stepper.lastArgument, 0);
        }
    }
}

TEST(TriangularStepper, UnchangedArgumentsRepeatTheValueAndResetStartsOver)
{
    TriangularStepper stepper;
    stepper.stop = 5;
    stepper.step = 1;
    EXPECT_EQ(stepper.next(10), 1);
    EXPECT_EQ(stepper.next(10), 1);
    EXPECT_EQ(stepper.next(10 + 5e-14), 1); // closer than 1e-13: the same argument
    EXPECT_EQ(stepper.next(10 + 2e-13), 2);
    EXPECT_EQ(stepper.next(std::nan("")), 3); // a NaN difference counts as a change
    stepper.reset();
    EXPECT_EQ(stepper.index, 0u);
    EXPECT_EQ(stepper.lastArgument, 0);
    EXPECT_EQ(stepper.next(0), 0);
    EXPECT_EQ(stepper.next(1e9), 1);
}
