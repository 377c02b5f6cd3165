// An S21 trace view on the ratio measurement of a simulated two-port analyzer, swept over the
// given points, for the tests that show markers on a real trace.
#pragma once

#include "trace_support.h"

#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/traces/colorprovider.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>

#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace dud::test {

// The constructor arguments fix the sweep, so each test can pick the points its markers need.
// Members are destroyed in reverse order: the view goes before the undo manager, colours and
// measurement it points to, and the analyzer goes after the measurement built on its plan factory.
struct SimulatedTraceView
{
    SimulatedTraceView(int points, double start, double stop)
    {
        devices::DeviceConstraints constraints;
        constraints.setPortsCount(2);
        vna = manager.createVna(devices::DemoVnaDeviceInfo("hb6382", "markers", constraints, false, false));
        measurement = std::make_unique<core::RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                               QThread::currentThread(), nullptr);
        // The sweep is finished before the trace is created, so the view subscribes to a
        // measurement that already has its points.
        const QFuture<void> updated = measurement->requestUpdateAbscissa(linearAbscissa(points, start, stop));
        EXPECT_TRUE(waitFor([&] { return updated.isFinished(); }));
        view = std::make_unique<core::TraceView>(
            core::TraceFactory::create(measurement.get(),
                                       {core::constants::scatteringTrace(), vna::ScanPorts{1, 0}}, nullptr),
            &colors, measurement.get(), QThread::currentThread(), nullptr, nullptr, &undo);
        // The constructor returns straight after subscribing and does not wait for the view's
        // output to take over the abscissa.
        view->subscribe(measurement.get(), &colors);
    }

    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    std::unique_ptr<core::RatioMeasurement> measurement;
    core::ColorProvider colors;
    objkit::UndoManager undo;
    std::unique_ptr<core::TraceView> view;
};

} // namespace dud::test
