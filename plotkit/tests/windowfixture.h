// A window with a chart and two horizontal traces, for input and rendering tests.
#pragma once

#include "sampletrace.h"

#include <dud/charts/chart.h>

#include <QCoreApplication>
#include <QElapsedTimer>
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
        // Counted on the render thread, hence atomic.
        QObject::connect(
            window.get(), &QQuickWindow::frameSwapped, window.get(), [this] { ++framesSwapped; },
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

    // Waits for the next frame to be drawn.
    void frame()
    {
        const int before = framesSwapped;
        chart->update();
        waitFor([&] { return framesSwapped > before; }, 3000);
    }

    // Waits until every refresh asked for has run and the chart's tick has stopped, then for a
    // frame drawn after them; false when the tick never stops.
    bool waitForIdleChart()
    {
        const auto* ticks = chart->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        if (!ticks || !waitFor([ticks] { return !ticks->isActive(); }))
            return false;
        frame();
        return true;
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
};

} // namespace Charts::test
