/*
 * Copies error terms between the device layer's type and the SDK's, and finds the name to show for
 * a model. The two term conversions mirror each other: both build a result of the same port count
 * and length, then copy the terms that are present. A kind of term added to one has to be added to
 * the other, or it is lost on a round trip.
 */
#include <dud/devices/sdkconversions.h>

#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>

namespace dud::devices {

namespace {

sdk::corrections::TermVector toSdkTerm(const dud::vna::ErrorTerms::TermList& values)
{
    return sdk::corrections::TermVector(values.begin(), values.end());
}

} // namespace

sdk::corrections::ErrorTerms errorTermsToSdk(const dud::vna::ErrorTerms& terms)
{
    sdk::corrections::ErrorTerms out(terms.portCount(), terms.length());
    for (int p = 0; p < terms.portCount(); ++p) {
        // A missing term is skipped rather than written as zeros, so the result does not claim a
        // term the source lacks.
        if (terms.hasEdTerm(p))
            out.setEdTerm(p, toSdkTerm(terms.ed(p)));
        if (terms.hasEsTerm(p))
            out.setEsTerm(p, toSdkTerm(terms.es(p)));
        if (terms.hasErTerm(p))
            out.setErTerm(p, toSdkTerm(terms.er(p)));
        for (int a = 0; a < terms.portCount(); ++a) {
            // The ex, et and el terms belong to a pair of different ports. With 2 ports this
            // leaves the pairs (0,1) and (1,0), with 4 ports 12 pairs.
            if (a == p)
                continue;
            if (terms.hasExTerm(p, a))
                out.setExTerm(p, a, toSdkTerm(terms.ex(p, a)));
            if (terms.hasEtTerm(p, a))
                out.setEtTerm(p, a, toSdkTerm(terms.et(p, a)));
            if (terms.hasElTerm(p, a))
                out.setElTerm(p, a, toSdkTerm(terms.el(p, a)));
        }
    }
    return out;
}

dud::vna::ErrorTerms errorTermsFromSdk(const sdk::corrections::ErrorTerms& terms)
{
    dud::vna::ErrorTerms out(terms.portCount(), terms.length());
    const auto list = [](const sdk::corrections::TermVector& values) {
        return dud::vna::ErrorTerms::TermList(values.begin(), values.end());
    };
    for (int p = 0; p < terms.portCount(); ++p) {
        if (terms.hasEdTerm(p))
            out.setEdTerm(p, list(terms.ed(p)));
        if (terms.hasEsTerm(p))
            out.setEsTerm(p, list(terms.es(p)));
        if (terms.hasErTerm(p))
            out.setErTerm(p, list(terms.er(p)));
        for (int a = 0; a < terms.portCount(); ++a) {
            if (a == p)
                continue;
            if (terms.hasExTerm(p, a))
                out.setExTerm(p, a, list(terms.ex(p, a)));
            if (terms.hasEtTerm(p, a))
                out.setEtTerm(p, a, list(terms.et(p, a)));
            if (terms.hasElTerm(p, a))
                out.setElTerm(p, a, list(terms.el(p, a)));
        }
    }
    return out;
}

QString prettyModelName(sdk::Model model)
{
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findLatestByModel(model);
    // A null spec, a null display name and an empty one all fall through to the model's own text.
    if (spec && spec->displayName && *spec->displayName)
        return QString::fromUtf8(spec->displayName);
    return QString::fromStdString(std::string(model));
}

} // namespace dud::devices
