// The per-stimulus factory corrections of the one-path two-port analyzers (the Vi4817 and the QA2857).
#include <sdk/devicespecregistry.h>
#include <sdk/familypowermodules.h>
#include <sdk/onepathcorrections.h>
#include <sdk/qa2857powermodule.h>
#include <sdk/qa2857synthesizer.h>
#include <sdk/stimulus.h>

#include <gtest/gtest.h>

using namespace sdk;

namespace {

using C = std::complex<double>;

// Receiver correction 2, receiver terms 1 + 1i (port 1) and 0.5 (port 2); er 2, ed 0.1, es 0.3 + 0.2i, et 0.8.
class FixedOnePathModule : public FamilyPowerModule
{
public:
    double referenceScale(int, double) const override { return 2.0; }
    C testFactor(int port, double) const override { return port == 0 ? C(1, 1) : port == 1 ? C(0.5) : C(1); }
    void portTerms(int, double, C& er, C& ed, C& es) const override
    {
        er = 2.0;
        ed = 0.1;
        es = C(0.3, 0.2);
    }
    void auxiliaryTerm(int, int, double, C& out) const override { out = 0.8; }
};

LinearStimulus threePoints()
{
    LinearStimulus::Params params;
    params.points = 3;
    params.start = 1e9;
    params.stop = 2e9;
    return LinearStimulus(params);
}

void expectNear(C got, C want)
{
    EXPECT_NEAR(std::abs(got - want), 0.0, 1e-12) << got << " vs " << want;
}

struct OnePathCase
{
    bool apply;
    double scale;
    C factor0, factor1;
    C er, ed, es, et;
};

class OnePathCorrections : public ::testing::TestWithParam<OnePathCase>
{
};

// With apply off the scale is 1 and both factors 1 and the terms are the module's; with apply on, scale 2 and
// factors 1 + 1i and 0.5: er and ed are multiplied by 0.5 + 0.5i, et by 0.25, es unchanged. Exactly one terms
// correction of kind 6 for ports {0, 1}; port 2's scale and the sensitivities stay 0.
TEST_P(OnePathCorrections, ScalesFactorsAndOneTermsCorrection)
{
    const auto& c = GetParam();
    FixedOnePathModule module;
    const auto stimulus = threePoints();
    const auto result = onePathCorrections(module, stimulus, c.apply);
    ASSERT_EQ(result.scales.size(), 2u);
    ASSERT_EQ(result.sensitivities.size(), 2u);
    ASSERT_EQ(result.terms.size(), 1u);
    const auto& terms = result.terms.front();
    EXPECT_EQ(terms.kind, 6);
    EXPECT_EQ(terms.ports, (std::vector<std::int32_t>{0, 1}));
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.scales[0].first[i], c.scale);
        EXPECT_EQ(result.scales[1].first[i], 0.0); // only port 1 has a scale
        expectNear(result.scales[0].second[i], c.factor0);
        expectNear(result.scales[1].second[i], c.factor1);
        for (const auto& [r, t] : result.sensitivities) {
            expectNear(r[i], 0.0);
            expectNear(t[i], 0.0);
        }
        expectNear(terms.terms.er(0)[i], c.er);
        expectNear(terms.terms.ed(0)[i], c.ed);
        expectNear(terms.terms.es(0)[i], c.es);
        expectNear(terms.terms.et(1, 0)[i], c.et);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Module, OnePathCorrections,
    ::testing::Values(OnePathCase{false, 1.0, 1.0, 1.0, 2.0, 0.1, C(0.3, 0.2), 0.8},
                      OnePathCase{true, 2.0, C(1, 1), 0.5, 2.0 * C(0.5, 0.5), 0.1 * C(0.5, 0.5), C(0.3, 0.2),
                                  0.8 * 0.25}));

// The QA2857 module fills the same record from its own tables: no tables give 1, 0, 0 and et 1 everywhere;
// with the tables the scale is its receiver correction and the factors its receiver terms.
TEST(Qa2857PortCorrections, FromTheModulesOwnTables)
{
    const DeviceSpec* spec = deviceSpecRegistry().findByModelAndRevision(Model("qa2857"), 4);
    ASSERT_TRUE(spec);
    QA2857Synthesizer synthesizer(spec);
    QA2857PowerModule module(spec, &synthesizer);
    const auto stimulus = threePoints();

    const auto empty = module.portCorrections(stimulus, true);
    ASSERT_EQ(empty.terms.size(), 1u);
    EXPECT_EQ(empty.terms[0].kind, 6);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(empty.scales[0].first[i], 1.0);
        expectNear(empty.terms[0].terms.er(0)[i], 1.0);
        expectNear(empty.terms[0].terms.ed(0)[i], 0.0);
        expectNear(empty.terms[0].terms.es(0)[i], 0.0);
        expectNear(empty.terms[0].terms.et(1, 0)[i], 1.0);
    }

    // Receiver correction 1 / 10^((RefLevel - Power) / 20) = 0.5 (about 6.02 dB) at every frequency.
    QA2857PowerCalRecord low;
    low.frequency = 0.5e9f;
    low.power = 0.0f;
    low.refLevel = static_cast<float>(20.0 * std::log10(2.0));
    auto high = low;
    high.frequency = 2.5e9f;
    module.setPowerCal({low, high});
    module.setTerms({0.5e9, 2.5e9}, {C(0.9, 0.1), C(0.9, 0.1)}, {C(0.01), C(0.01)}, {C(0.02), C(0.02)},
                    {C(0.7, -0.1), C(0.7, -0.1)});
    const auto on = module.portCorrections(stimulus, true);
    const auto off = module.portCorrections(stimulus, false);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const double f = stimulus.frequency(static_cast<int>(i));
        const double scale = module.referenceScale(0, f);
        EXPECT_NEAR(scale, 0.5, 1e-6);
        EXPECT_EQ(on.scales[0].first[i], scale);
        expectNear(on.scales[0].second[i], module.testFactor(0, f));
        expectNear(on.scales[1].second[i], module.testFactor(1, f));
        expectNear(on.terms[0].terms.er(0)[i], C(0.9, 0.1) * module.testFactor(0, f) / scale);
        expectNear(on.terms[0].terms.et(1, 0)[i], C(0.7, -0.1) * module.testFactor(1, f) / scale);
        expectNear(on.terms[0].terms.es(0)[i], 0.02);
        EXPECT_EQ(off.scales[0].first[i], 1.0);
        expectNear(off.terms[0].terms.er(0)[i], C(0.9, 0.1));
        expectNear(off.terms[0].terms.et(1, 0)[i], C(0.7, -0.1));
    }
}

} // namespace
