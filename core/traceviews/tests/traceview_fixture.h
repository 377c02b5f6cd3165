// A trace view on the ratio measurement of a simulated two-port analyzer, 11 points of 1..2 GHz,
// with its tests attached.
#pragma once

#include "pipeline_support.h"
#include "tracetests_support.h"

#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/colorprovider.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>

#include <gtest/gtest.h>

#include <QThread>

namespace dud::test {

using namespace dud::core;

// The constructor builds the whole chain, so a test starts with a finished sweep, a view that has
// its abscissa and the attached tests. The view holds raw pointers to the measurement, the colours
// and the undo manager, which is why it is declared after them and destroyed before them.
class TraceViewFixture : public ::testing::Test
{
protected:
    // Runs once per suite, ahead of the first fixture constructor, which already needs the
    // registered creators when it calls TraceFactory::create.
    static void SetUpTestSuite()
    {
        registerMeasurementFormats();
        registerTraceCreators();
    }

    TraceViewFixture()
    {
        dud::devices::DeviceConstraints constraints;
        constraints.setPortsCount(2);
        const dud::devices::DemoVnaDeviceInfo info("hb6382", "tracetests", constraints, false, false);
        vna = manager.createVna(info);
        measurement = std::make_unique<RatioMeasurement>(vna->measurePlanFactory(), vna->constraints(),
                                                         QThread::currentThread(), nullptr);
        // Eleven points from 1e9 in steps of 1e8 put the last one at 1e9 + 10 * 1e8 = 2e9.
        const QFuture<void> updated = measurement->requestUpdateAbscissa(
            std::make_shared<ValueAbscissa>(dud::test::gridPoints(11, 1e9, 1e8)));
        // A constructor cannot use the ASSERT macros, so a timeout here is recorded as a failure
        // and the set-up goes on.
        EXPECT_TRUE(dud::test::waitFor([&] { return updated.isFinished(); }));
        view = std::make_unique<TraceView>(
            TraceFactory::create(measurement.get(), {constants::scatteringTrace(), dud::vna::ScanPorts{1, 0}},
                                 nullptr),
            &colors, measurement.get(), QThread::currentThread(), nullptr, nullptr, &undo);
        view->subscribe(measurement.get(), &colors);
        // The sweep reaches the view's output after subscribing. Waiting here lets setValues read
        // the abscissa's size without a null check.
        EXPECT_TRUE(dud::test::waitFor([&] { return view->output()->abscissa() != nullptr; }));
        attached = TraceViewTests::attach(view.get(), &undo);
    }

    // Gives each point of the sweep the same real value with a zero imaginary part. A failing
    // ASSERT leaves this helper alone; the calling test runs on.
    void setValues(double value)
    {
        QList<std::complex<double>> values(view->output()->abscissa()->size(), {value, 0.0});
        ASSERT_TRUE(view->dataTrace()->setOutputData(values));
    }

    TraceLimitLineController* limitTest() { return attached->traceTests()->traceLimitTest(); }

    dud::devices::DeviceManager manager;
    std::unique_ptr<dud::devices::VnaBase> vna;
    std::unique_ptr<RatioMeasurement> measurement;
    ColorProvider colors;
    dud::objkit::UndoManager undo;
    std::unique_ptr<TraceView> view;
    TraceViewTests* attached = nullptr;
};

} // namespace dud::test
