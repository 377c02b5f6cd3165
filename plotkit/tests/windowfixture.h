// A window with a chart and two horizontal traces, for input and rendering tests.
#pragma once

#include "sampletrace.h"

#include <dud/charts/chart.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace Charts::test {

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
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

    // Waits until the chart has answered every queued event.
    void settle()
    {
        chart->update();
        QTest::qWait(50);
        waitFor([this] { return responses > 0; }, 300);
        QTest::qWait(30);
    }

    void click(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(window.get(), button, {}, at);
        QTest::mouseRelease(window.get(), button, {}, at);
        settle();
    }

    std::unique_ptr<QQuickWindow> window;
    Chart* chart = nullptr;
    std::unique_ptr<SampleTrace> a;
    std::unique_ptr<SampleTrace> b;
    int responses = 0;
};

} // namespace Charts::test
