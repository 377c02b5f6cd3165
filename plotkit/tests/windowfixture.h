// A window with a chart and two horizontal traces, for input and rendering tests.
#pragma once

#include "sampletrace.h"

#include <dud/charts/chart.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace Charts::test {

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

class ChartWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 300);
        chart = new Chart(window->contentItem());
        chart->setSize(QSizeF(400, 300));
        // Counted on the render thread, hence atomic. The scene is synchronized while the GUI
        // thread waits, so a synchronization counted there came after whatever the GUI thread did
        // before; each swapped frame notes the synchronization it drew.
        QObject::connect(
            window.get(), &QQuickWindow::afterSynchronizing, window.get(), [this] { ++synchronized; },
            Qt::DirectConnection);
        QObject::connect(
            window.get(), &QQuickWindow::frameSwapped, window.get(),
            [this] {
                swappedSynchronization = synchronized.load();
                ++framesSwapped;
            },
            Qt::DirectConnection);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override { window.reset(); }

    // Trace A at pixel y 225, trace B at pixel y 75.
    void addTwoTraces()
    {
        a = std::make_unique<SampleTrace>();
        b = std::make_unique<SampleTrace>();
        a->setName("A");
        b->setName("B");
        a->fill(101, flatLine(0.25, 101));
        b->fill(101, flatLine(0.75, 101));
        a->data()->setColor(Qt::red);
        b->data()->setColor(Qt::blue);
        chart->addTrace(a.get());
        chart->addTrace(b.get());
    }

    // Asks the chart for a frame and waits until one synchronized after the request is swapped;
    // a frame already under way (synchronized before) is not taken for it. False when none comes.
    [[nodiscard]] bool frame()
    {
        const int asked = synchronized;
        chart->update();
        return frameSince(asked);
    }

    // Waits until a frame synchronized after the given count of synchronizations is swapped.
    [[nodiscard]] bool frameSince(int synchronizations)
    {
        return waitFor([&] { return swappedSynchronization > synchronizations; }, 3000);
    }

    // Waits until every refresh asked for has run and the chart's tick has stopped, the window
    // system's events sent so far (the exposures of showing the window) have been handled, and a
    // frame asked for after them is drawn: nothing is under way or pending then. False when the
    // tick never stops or no frame comes.
    bool waitForIdleChart()
    {
        const auto* ticks = chart->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        if (!ticks || !waitFor([ticks] { return !ticks->isActive(); }))
            return false;
        QGuiApplication::sync();
        return frame();
    }

    // Waits until the chart has answered the events queued since responses was reset: the
    // first answer (which may have come already), then quiet.
    void settle()
    {
        chart->update();
        waitFor([&] { return responses > 0; }, 5000);
        int seen = -1;
        while (seen != responses) {
            seen = responses;
            // Time itself: quiet means no new answer within a few of the chart's frames.
            QTest::qWait(60);
        }
    }

    void click(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        responses = 0;
        QTest::mousePress(window.get(), button, {}, at);
        QTest::mouseRelease(window.get(), button, {}, at);
        settle();
    }

    std::unique_ptr<QQuickWindow> window;
    Chart* chart = nullptr;
    std::unique_ptr<SampleTrace> a;
    std::unique_ptr<SampleTrace> b;
    int responses = 0;
    std::atomic<int> framesSwapped{0};
    std::atomic<int> synchronized{0};
    // The count of synchronizations when the last frame was swapped.
    std::atomic<int> swappedSynchronization{0};
};

} // namespace Charts::test
