// The emergency reserve: held from the start, given back when the room under an address-space cap
// falls below the serving reserve (then the room grows by it, and work may not take it), held as
// given back while the room stays between, and taken again once the room is back with a margin;
// each keeping tells the room it leaves.
#include <dud/utils/memoryroom.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace utils = dud::utils;
constexpr qint64 MiB = qint64(1) << 20;

// The address space the process maps now.
qint64 mapped()
{
    std::ifstream statm("/proc/self/statm");
    qint64 pages = 0;
    statm >> pages;
    return pages * ::sysconf(_SC_PAGESIZE);
}

// Caps the address space at `room` above what the process maps now, for the life of the object.
class Cap
{
public:
    explicit Cap(qint64 room)
    {
        getrlimit(RLIMIT_AS, &m_before);
        const rlimit cap{static_cast<rlim_t>(mapped() + room), m_before.rlim_max};
        m_set = setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~Cap() { setrlimit(RLIMIT_AS, &m_before); }
    bool isSet() const { return m_set; }

private:
    rlimit m_before{};
    bool m_set = false;
};

TEST(MemoryRoom, TheEmergencyReserveIsGivenBackWhenTheRoomRunsShortAndTakenOnceItIsBack)
{
    ASSERT_TRUE(utils::takeEmergencyReserve());
    // Without a cap the reserve stays held and work finds room.
    utils::keepServingRoom();
    EXPECT_FALSE(utils::emergencyReserveInUse());
    EXPECT_TRUE(utils::roomFor(100 * MiB));

    struct Case
    {
        qint64 room;     // the room under the cap, the reserve held or not as the case before left it
        bool givenBack;  // the reserve is given back afterwards
        qint64 workRoom; // work of this size is admitted (0: none is)
    };
    const Case cases[] = {
        // Plenty of room: held, work admitted up to what leaves the serving reserve.
        {utils::servingReserve + 200 * MiB, false, 100 * MiB},
        // Below the serving reserve: given back; the room grows by it, and no work takes it.
        {utils::servingReserve - 8 * MiB, true, 0},
        {0, true, 0},
        // The room back, but not with the margin: still given back (no taking and giving by turns).
        {utils::servingReserve + 4 * MiB, true, 0},
        // Back with the reserve and the margin besides: taken again, and work admitted again.
        {utils::emergencyReserve + utils::servingReserve + 48 * MiB, false, 8 * MiB},
        // Short again: given back again.
        {8 * MiB, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room / MiB);
        const bool heldBefore = !utils::emergencyReserveInUse();
        const Cap cap(c.room);
        ASSERT_TRUE(cap.isSet());
        const qint64 before = utils::addressSpaceRoom();
        const qint64 left = utils::keepServingRoom();
        EXPECT_EQ(utils::emergencyReserveInUse(), c.givenBack);
        const qint64 after = utils::addressSpaceRoom();
        // The room it tells is the room it left, the reserve given back or taken included.
        EXPECT_NEAR(double(left), double(after), double(4 * MiB));
        if (heldBefore && c.givenBack) {
            EXPECT_GE(after - before, utils::emergencyReserve - 4 * MiB);
        }
        if (!heldBefore && !c.givenBack) {
            EXPECT_LE(after - before, -(utils::emergencyReserve - 4 * MiB));
        }
        if (c.workRoom > 0) {
            EXPECT_TRUE(utils::roomFor(c.workRoom));
        }
        EXPECT_FALSE(utils::roomFor(after));
        if (c.givenBack) {
            EXPECT_FALSE(utils::roomFor(1));
        }
    }

    // The cap lifted: taken again.
    utils::keepServingRoom();
    EXPECT_FALSE(utils::emergencyReserveInUse());
}

} // namespace
