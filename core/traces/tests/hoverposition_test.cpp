// The resting place of the pointer read from a hover handler: announced when the pointer moves,
// enters or leaves, never again for the same place.
#include <dud/core/traces/hoverposition.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Stands for a hover handler's point: its position in the item.
struct HandlerPoint
{
    Q_GADGET
    Q_PROPERTY(QPointF position MEMBER position)

public:
    QPointF position;
    friend bool operator==(const HandlerPoint&, const HandlerPoint&) = default;
};

// Stands for a hover handler: it announces its point with every delivery, moved or not.
class Handler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hovered MEMBER hovered NOTIFY hoveredChanged)
    Q_PROPERTY(HandlerPoint point MEMBER point NOTIFY pointChanged)

public:
    void deliver(bool over, QPointF at)
    {
        point.position = at;
        if (over != hovered) {
            hovered = over;
            emit hoveredChanged();
        }
        emit pointChanged();
    }

    bool hovered = false;
    HandlerPoint point;

signals:
    void hoveredChanged();
    void pointChanged();
};

TEST(HoverPosition, FollowsThePointerAndStaysQuietWhileItRests)
{
    Handler handler;
    dud::core::HoverPosition rest;
    QSignalSpy changes(&rest, &dud::core::HoverPosition::positionChanged);
    rest.setHandler(&handler);
    EXPECT_EQ(rest.position(), QPointF(-1, -1)) << "not hovered yet";
    EXPECT_EQ(changes.size(), 0);

    struct Step
    {
        const char* name;
        bool over;
        QPointF at;
        QPointF expected;
        int announcements;
    };
    const std::vector<Step> steps{
        {"enters", true, {10, 20}, {10, 20}, 1},
        {"a frame's delivery at rest", true, {10, 20}, {10, 20}, 0},
        {"another frame at rest", true, {10, 20}, {10, 20}, 0},
        {"moves", true, {11, 20}, {11, 20}, 1},
        {"leaves", false, {11, 20}, {-1, -1}, 1},
        {"a delivery while away", false, {30, 40}, {-1, -1}, 0},
        {"comes back", true, {30, 40}, {30, 40}, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        changes.clear();
        handler.deliver(step.over, step.at);
        EXPECT_EQ(rest.position(), step.expected);
        EXPECT_EQ(changes.size(), step.announcements);
    }

    // Without a handler the pointer rests nowhere.
    changes.clear();
    rest.setHandler(nullptr);
    EXPECT_EQ(rest.position(), QPointF(-1, -1));
    EXPECT_EQ(changes.size(), 1);
    handler.deliver(true, {5, 5});
    EXPECT_EQ(changes.size(), 1) << "the old handler is no longer followed";
}

} // namespace

#include "hoverposition_test.moc"
