/*
 * Checks the container for raw receiver readings and the two functions that merge one chunk into a
 * larger response, by writing it at a start point or by averaging it in.
 */
#include <dud/devices/deviceresponse.h>

#include <gtest/gtest.h>

namespace {

using dud::devices::DeviceResponse;

// Gives values that tell the lists and points apart: R rises in the real part, T in the imaginary
// part, P stays constant. T at point 3 of a chunk from 10 is 13i.
DeviceResponse chunk(int points, int ports, double value)
{
    DeviceResponse response;
    response.resize(points);
    response.resetPortsCount(ports);
    for (int port = 0; port < ports; ++port) {
        for (int i = 0; i < points; ++i) {
            response.R(port)[i] = {value + i, 0.0};
            response.T(port)[i] = {0.0, value + i};
            response.P(port)[i] = {value, 0.0};
        }
    }
    return response;
}

TEST(DeviceResponse, ShapeAndOutOfRangePorts)
{
    DeviceResponse response;
    response.resize(5);
    response.resetPortsCount(2);
    EXPECT_EQ(response.pointsCount(), 5);
    EXPECT_EQ(response.receiverCount(), 2);
    EXPECT_EQ(response.R(1).size(), 5);
    EXPECT_TRUE(response.R(2).isEmpty());
    // as_const picks the const overload, which must also give an empty list for a port that does
    // not exist.
    EXPECT_TRUE(std::as_const(response).T(-1).isEmpty());
    response.resize(7);
    EXPECT_EQ(response.P(0).size(), 7);
}

TEST(DeviceResponse, AssignGrowsAndNeverWritesPastTheEnd)
{
    DeviceResponse target;
    // Four points written from point 3 make the target grow to 3 + 4 = 7; points 0 to 2 stay zero.
    dud::devices::assign(target, 3, chunk(4, 2, 10.0));
    EXPECT_EQ(target.pointsCount(), 7);
    EXPECT_EQ(target.receiverCount(), 2);
    EXPECT_EQ(target.R(1)[3], std::complex<double>(10.0, 0.0));
    EXPECT_EQ(target.T(0)[6], std::complex<double>(0.0, 13.0));
    EXPECT_EQ(target.R(0)[0], std::complex<double>());

    // A chunk whose own lists are shorter than its point count writes only what it has.
    DeviceResponse ragged = chunk(3, 1, 1.0);
    ragged.R(0).resize(1);
    dud::devices::assign(target, 0, ragged);
    EXPECT_EQ(target.R(0)[0], std::complex<double>(1.0, 0.0));
    EXPECT_EQ(target.R(0)[1], std::complex<double>());

    dud::devices::assign(target, -1, chunk(2, 2, 5.0)); // a negative start is ignored
    EXPECT_EQ(target.pointsCount(), 7);
}

TEST(DeviceResponse, AverageWeighsTheSweepsSoFar)
{
    DeviceResponse target = chunk(2, 1, 1.0);
    dud::devices::average(target, 0, chunk(2, 1, 4.0), 2);
    EXPECT_EQ(target.R(0)[0], std::complex<double>(2.0, 0.0)); // (2*1 + 4) / 3
    EXPECT_EQ(target.R(0)[1], std::complex<double>(3.0, 0.0)); // (2*2 + 5) / 3
    // With no sweeps before it, the new chunk replaces the old values.
    dud::devices::average(target, 0, chunk(2, 1, 8.0), 0);
    EXPECT_EQ(target.R(0)[0], std::complex<double>(8.0, 0.0));
}

} // namespace
