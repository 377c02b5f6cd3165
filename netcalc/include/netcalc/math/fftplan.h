#pragma once
// A complex FFT of one length whose plan is built once and kept: forward and inverse transforms
// in place, with the results of alglib::fftc1d and alglib::fftc1dinv. Building the plan costs
// several times the transform itself, so code that transforms every sweep keeps one of these.

#include <libalglib/ap.h>

#include <memory>

namespace dud::vna {

class FftPlan
{
public:
    FftPlan();
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    // Transforms `values` in place; a new length builds a new plan. Throws alglib::ap_error
    // where ALGLIB reports an error.
    void forward(alglib::complex_1d_array& values);
    void inverse(alglib::complex_1d_array& values);
    // How often a plan was built (for the tests).
    int planBuilds() const { return m_planBuilds; }
    // Whether it holds a plan's storage: made by the first transform longer than one point, so that
    // what keeps a plan and never transforms (a trace without its time domain or gate) holds none.
    bool prepared() const { return m_state != nullptr; }

private:
    struct State;
    void apply(alglib::complex_1d_array& values);

    std::unique_ptr<State> m_state;
    int m_planBuilds = 0;
};

} // namespace dud::vna
