/*
 * Turns the model and hardware revision of a spec record into a set of boolean traits, all
 * computed once in the constructor. Family membership is worked out first, from the model groups,
 * and later flags are built from those results, so the order of the assignments matters. The
 * object keeps the address of the record, which must therefore outlive it.
 */
#include <sdk/devicetraits.h>
#include <sdk/models.h>

#include <algorithm>
#include <initializer_list>

namespace sdk {
namespace {

bool in(const std::vector<Model>& group, Model model)
{
    return std::ranges::find(group, model) != group.end();
}

bool oneOf(Model model, std::initializer_list<const char*> codes)
{
    return std::ranges::any_of(codes, [&](const char* code) { return Model(code) == model; });
}

} // namespace

DeviceTraits::DeviceTraits(const DeviceSpec& record) : spec(&record)
{
    using namespace models;
    const Model m = record.model;
    const int rev = record.hardwareRevision;

    ravuvi = in(ravuviModels, m) || in(ravuviModels2, m);
    pelvar = in(pelvarModels, m);
    ze3146 = in(ze3146Models, m) || in(ux38Models, m);
    reflectometer = in(reflectometerModels, m);
    qa = in(qaModels, m);
    fy = in(fyModels, m);
    const bool notQa2857 = m != Model("qa2857");
    // Within the qa group, qa2857 is the exception: group membership alone does not give it this
    // trait.
    traitA = reflectometer || fy || (qa && notQa2857);
    traitB = oneOf(m, {"hb3725", "hb7513", "hb6248", "hb1836"});

    traitC = in(ravuviModels2, m);
    // The revision 2 condition binds to the listed hb models only; pelvar and ze3146 models
    // qualify at any revision.
    hdrMode = (oneOf(m, {"hb6382", "hb3725", "hb9352", "hb6248", "hb8157", "hb4531"}) && rev == 2) ||
              pelvar || ze3146;
    ravuviAgain = ravuvi;
    adcLinearizer = ravuvi || pelvar || ze3146;
    traitD = ravuvi || pelvar || ze3146 || fy || (qa && notQa2857);
    // Here qa2857 does count within the qa group, but only at revision 2. The two jom models are
    // left out of the fy branch.
    traitE = ravuvi || pelvar || ze3146 || (fy && !oneOf(m, {"jom7364", "jom4817"})) ||
             (qa && (notQa2857 || rev == 2));
    traitF = oneOf(m, {"hb8157", "hb6248", "hb9146", "hb7513", "hb2693", "hb1836"});

    traitG = traitF;
    traitH = oneOf(m, {"tyc7293", "tyc5471", "tyc8725", "tyc9253", "nolt5471", "nolt8725", "nolt9253"});
    traitI =
        (m == Model("hb6814") && (rev == 1 || rev == 2 || rev == 3)) || (m == Model("hb3167") && rev == 3);
    traitJ = pelvar || ze3146 || oneOf(m, {"tav8623", "vi4817", "zuvi371"});
    traitK = rev == 3 && oneOf(m, {"hb7513", "hb3167", "hb1836", "hb9146", "hb6814", "hb2693"});

    // Revision rules differ by model: zek29 needs 3, zek625 takes anything but 1, the next five
    // need 2, and the last two take any.
    powerTableInMemory = ze3146 || (m == Model("zek29") && rev == 3) || (m == Model("zek625") && rev != 1) ||
                         (oneOf(m, {"jom7364", "kesh3168", "kesh4817", "kesh7364", "jom4817"}) && rev == 2) ||
                         oneOf(m, {"olp7364", "vi4817"});
    // The multiport power modules of the models with their power table in memory read its IF-switch section
    // below the memory's end.
    hasIfswCalibration = powerTableInMemory && (ravuvi || pelvar || ze3146);
    // Must stay ahead of the next assignment, which copies it.
    traitL = m == Model("hb7293") && rev == 2;
    traitM = traitL;
}

} // namespace sdk
