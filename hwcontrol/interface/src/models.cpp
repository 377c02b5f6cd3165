/*
 * Defines the model constants and groups them into family lists that other code can search or
 * iterate. Each constant hashes its text and enters it in the process-wide registry of Model when
 * it is constructed, at load. The lists copy the constants, and objects in one source file are
 * initialised from top to bottom, so a constant has to stay above every list that names it.
 * analyzerModels() stands apart: it builds its list on the first call.
 */
#include <sdk/models.h>

namespace sdk::models {

// Belongs to none of the lists below, nor to analyzerModels().
const Model hbAll("hbAll");

const Model hb6382("hb6382"), hb3725("hb3725"), hb4531("hb4531"), hb9352("hb9352"), hb9146("hb9146"),
    hb7513("hb7513"), hb6814("hb6814"), hb3167("hb3167"), hb8157("hb8157"), hb2693("hb2693"),
    hb6248("hb6248"), hb1836("hb1836");
const std::vector<Model> ravuviModels{hb6382, hb3725, hb4531, hb9352, hb9146, hb7513, hb6814, hb3167};
// Kept apart from ravuviModels: the two lists share no model, so code that means all twelve has to
// look in both.
const std::vector<Model> ravuviModels2{hb8157, hb2693, hb6248, hb1836};

const Model hb7293("hb7293"), hb9382("hb9382"), tyc7293("tyc7293"), tyc5471("tyc5471"), tyc8725("tyc8725"),
    tyc9253("tyc9253"), nolt5471("nolt5471"), nolt8725("nolt8725"), nolt9253("nolt9253");
const std::vector<Model> pelvarModels{hb7293,  hb9382,   tyc7293,  tyc5471, tyc8725,
                                      tyc9253, nolt5471, nolt8725, nolt9253};

const Model lof3146_4("lof3146_4"), lof3146_6("lof3146_6"), lof3146_8("lof3146_8"), lof3146_10("lof3146_10"),
    lof3146_12("lof3146_12"), lof3146_14("lof3146_14"), lof3146_16("lof3146_16");
const Model lof3804("lof3804"), lof3806("lof3806"), lof3808("lof3808"), lof3810("lof3810"),
    lof3812("lof3812"), lof3814("lof3814"), lof3816("lof3816");
const std::vector<Model> ze3146Models{lof3146_4,  lof3146_6,  lof3146_8, lof3146_10,
                                      lof3146_12, lof3146_14, lof3146_16};
const std::vector<Model> ux38Models{lof3804, lof3806, lof3808, lof3810, lof3812, lof3814, lof3816};
// The models of ze3146Models followed by those of ux38Models, written out again; a model added to
// either list has to be added here too.
const std::vector<Model> ze3146AllModels{lof3146_4,  lof3146_6,  lof3146_8, lof3146_10, lof3146_12,
                                         lof3146_14, lof3146_16, lof3804,   lof3806,    lof3808,
                                         lof3810,    lof3812,    lof3814,   lof3816};

const Model zuvi2("zuvi2"), zuvi73("zuvi73"), zek29("zek29"), zek703("zek703"), zuvi486d("zuvi486d"),
    zek625("zek625"), zuvi371("zuvi371");
const std::vector<Model> reflectometerModels{zek29, zek703, zek625, zuvi486d, zuvi73, zuvi2, zuvi371};

const Model qa2857("qa2857"), vi4817("vi4817");
const std::vector<Model> qaModels{qa2857, vi4817};

const Model gok3168("gok3168"), tav8623("tav8623"), jom7364("jom7364"), jom4817("jom4817"),
    kesh7364("kesh7364"), kesh4817("kesh4817"), kesh3168("kesh3168"), kesh8725("kesh8725"),
    olp7364("olp7364");
const std::vector<Model> fyModels{tav8623, gok3168, kesh7364, kesh4817, kesh3168,
                                  jom7364, jom4817, kesh8725, olp7364};

// These models and the two amp constants after them appear in no list here, so analyzerModels()
// does not report them.
const Model acm7846("acm7846"), acm1359("acm1359"), acm6723("acm6723"), acm8491("acm8491"),
    acm5618("acm5618"), acm9634("acm9634"), acm3571("acm3571"), acm7362("acm7362"), acm5914("acm5914"),
    acm4815("acm4815"), acm6157("acm6157"), acm1749("acm1749"), acmd1359("acmd1359"), ozd4698("ozd4698"),
    acm1975("acm1975");

const Model amp38pvh("amp38pvh"), amp81pvh("amp81pvh");

const std::vector<Model>& analyzerModels()
{
    // Built from texts and not from the constants above. A caller that runs during the static
    // initialisation of another source file therefore gets the full list even if those constants
    // are not constructed yet; equal texts hash to equal model values. The price is a second place
    // to maintain: a new analyzer model goes into its family list and in here.
    static const std::vector<Model> all{
        "hb6382",    "hb3725",    "hb4531",    "hb9352",     "hb9146",     "hb7513",     "hb6814",
        "hb3167",    "hb8157",    "hb2693",    "hb6248",     "hb1836",     "hb7293",     "hb9382",
        "tyc7293",   "tyc5471",   "tyc8725",   "tyc9253",    "nolt5471",   "nolt8725",   "nolt9253",
        "lof3146_4", "lof3146_6", "lof3146_8", "lof3146_10", "lof3146_12", "lof3146_14", "lof3146_16",
        "lof3804",   "lof3806",   "lof3808",   "lof3810",    "lof3812",    "lof3814",    "lof3816",
        "zuvi2",     "zuvi73",    "zek29",     "zek703",     "zuvi486d",   "zek625",     "zuvi371",
        "qa2857",    "vi4817",    "gok3168",   "tav8623",    "jom7364",    "jom4817",    "kesh7364",
        "kesh4817",  "kesh3168",  "kesh8725",  "olp7364"};
    return all;
}

} // namespace sdk::models
