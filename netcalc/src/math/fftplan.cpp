/*
 * Runs complex FFTs in place on ALGLIB's internal plan interface and keeps the plan between calls,
 * so repeated transforms of one length skip the planning. forward and inverse both go through
 * apply, which creates the state on first use and rebuilds plan and buffer when the length
 * changes. Calls write to this shared state, so one object must not be used by two threads at
 * once.
 */
#include <netcalc/math/fftplan.h>

#include <libalglib/alglibinternal.h>

#include <csetjmp>
#include <cstring>

namespace dud::vna {

namespace impl = alglib_impl;

struct FftPlan::State
{
    State()
    {
        // The error state comes first because the initializers below take it, and they expect
        // structures that are already zeroed.
        impl::ae_state_init(&state);
        std::memset(&plan, 0, sizeof(plan));
        std::memset(&buffer, 0, sizeof(buffer));
        impl::_fasttransformplan_init(&plan, &state, false);
        impl::ae_vector_init(&buffer, 0, impl::DT_REAL, &state, false);
    }
    ~State()
    {
        impl::_fasttransformplan_destroy(&plan);
        impl::ae_vector_destroy(&buffer);
        impl::ae_state_clear(&state);
    }

    impl::ae_state state;
    impl::fasttransformplan plan;
    impl::ae_vector buffer;
    alglib::ae_int_t length = -1;
};

FftPlan::FftPlan() = default;

FftPlan::~FftPlan() = default;

void FftPlan::apply(alglib::complex_1d_array& values)
{
    const alglib::ae_int_t n = values.length();
    if (n <= 1)
        return;
    if (!m_state)
        m_state = std::make_unique<State>();
    State& s = *m_state;
    std::jmp_buf breakJump;
    // ALGLIB's C core reports errors by jumping back here. breakJump lives in this stack frame, so
    // it is registered for each call and unregistered at the end.
    if (setjmp(breakJump)) {
        s.length = -1; // the plan may be half built
        throw alglib::ap_error(s.state.error_msg);
    }
    impl::ae_state_set_break_jump(&s.state, &breakJump);
    if (n != s.length) {
        impl::ftcomplexfftplan(n, 1, &s.plan, &s.state);
        impl::ae_vector_set_length(&s.buffer, 2 * n, &s.state);
        s.length = n;
        ++m_planBuilds;
    }
    // The plan works on interleaved reals, with value i at 2i and 2i + 1, hence the buffer length
    // of 2n.
    double* buffer = s.buffer.ptr.p_double;
    for (alglib::ae_int_t i = 0; i < n; ++i) {
        buffer[2 * i] = values[i].x;
        buffer[2 * i + 1] = values[i].y;
    }
    impl::ftapplyplan(&s.plan, &s.buffer, 0, 1, &s.state);
    for (alglib::ae_int_t i = 0; i < n; ++i) {
        values[i].x = buffer[2 * i];
        values[i].y = buffer[2 * i + 1];
    }
    impl::ae_state_set_break_jump(&s.state, nullptr);
}

void FftPlan::forward(alglib::complex_1d_array& values)
{
    apply(values);
}

// As ALGLIB's inverse: the conjugate's forward transform, conjugated and divided by n.
void FftPlan::inverse(alglib::complex_1d_array& values)
{
    const alglib::ae_int_t n = values.length();
    if (n <= 1)
        return;
    for (alglib::ae_int_t i = 0; i < n; ++i)
        values[i].y = -values[i].y;
    apply(values);
    const auto count = static_cast<double>(n);
    for (alglib::ae_int_t i = 0; i < n; ++i) {
        values[i].x = values[i].x / count;
        values[i].y = -values[i].y / count;
    }
}

} // namespace dud::vna
