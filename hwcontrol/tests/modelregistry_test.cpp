#include <sdk/accessoryspecs.h>
#include <sdk/devicespecregistry.h>
#include <sdk/devicetraits.h>
#include <sdk/models.h>
#include <sdk/usbvendors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

const sdk::DeviceSpecRegistry& registry()
{
    return sdk::deviceSpecRegistry();
}

TEST(ModelRegistry, HoldsEveryRecordInFamilyOrder)
{
    const auto& records = registry().records();
    ASSERT_EQ(records.size(), 131u);
    // First record of every family, at its position in the registry.
    const std::map<std::size_t, std::string> firsts{{0, "hb6382"},   {31, "hb9382"},  {33, "tyc7293"},
                                                    {41, "tyc5471"}, {53, "zuvi2"},   {78, "lof3146_16"},
                                                    {99, "tav8623"}, {120, "qa2857"}, {130, "vi4817"}};
    for (const auto& [index, code] : firsts) {
        SCOPED_TRACE(code);
        EXPECT_EQ(std::string(records[index]->model), code);
    }
    EXPECT_EQ(records[85]->model, sdk::Model("lof3816"));
    EXPECT_EQ(records[85]->usbIdsAfterFirmware.vendorId, sdk::kVendorId2);
}

TEST(ModelRegistry, SupportedModels)
{
    const auto models = sdk::supportedModels();
    EXPECT_EQ(models.size(), 68u);
    EXPECT_FALSE(models.contains(sdk::Model("amp38pvh")));
    EXPECT_FALSE(models.contains(sdk::Model("amp81pvh")));
    EXPECT_TRUE(models.contains(sdk::Model("acm1975")));
    for (const auto& model : sdk::models::analyzerModels()) {
        EXPECT_TRUE(models.contains(model)) << std::string(model);
    }
}

TEST(ModelRegistry, LookupsByModelAndRevision)
{
    const auto* first = registry().findByModelAndRevision("hb9146", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->hardwareRevision, 1);
    EXPECT_EQ(registry().findByModelAndRevision("hb9146", 5), nullptr);
    EXPECT_EQ(registry().findLatestByModel("hb9146")->hardwareRevision, 4);

    const auto* hb7293 = registry().findLatestByModel("hb7293");
    ASSERT_NE(hb7293, nullptr);
    EXPECT_EQ(hb7293->hardwareRevision, 2);
    EXPECT_EQ(hb7293->usbIdsAfterFirmware.vendorId, sdk::kVendorId1);
    EXPECT_EQ(hb7293->auxCount, 10000u);

    const auto* h703 = registry().findByModelAndRevision("zek703", 1);
    ASSERT_NE(h703, nullptr);
    EXPECT_STREQ(h703->displayName, "H703");

    for (const char* code : {"kesh3168", "kesh7364", "kesh4817", "jom7364", "jom4817"}) {
        SCOPED_TRACE(code);
        const auto* record = registry().findByModelAndRevision(code, 2);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->minFrequency, 50e6);
    }
    EXPECT_EQ(registry().findByModel("no-such-model"), nullptr);
}

TEST(ModelRegistry, LookupByUsbIds)
{
    const auto* v1 = registry().findByUsbIds({sdk::kVendorId1, 0x0048, 0x0101});
    const auto* v2 = registry().findByUsbIds({sdk::kVendorId2, 0x0048, 0x0101});
    ASSERT_NE(v1, nullptr);
    ASSERT_NE(v2, nullptr);
    EXPECT_NE(v1, v2);
    EXPECT_EQ(v1->model, sdk::Model("tyc7293"));
    EXPECT_TRUE(*v1 == *v2);

    const auto* waiting = registry().findByUsbIds({sdk::kVendorId1, 0x0024, 0x0100});
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->model, sdk::Model("hb6382"));
    EXPECT_EQ(waiting->hardwareRevision, 1);

    const auto* vu371 = registry().findByUsbIds({sdk::kVendorId2, 0x1001, 0x0100});
    ASSERT_NE(vu371, nullptr);
    EXPECT_EQ(vu371->firmwareImage.size, 0u);
    EXPECT_EQ(vu371->outEndpoint, 0);

    const auto* wd2 = registry().findByUsbIds({sdk::kVendorId1, 0x0030, 0x0101});
    const auto* wd73 = registry().findByUsbIds({sdk::kVendorId1, 0x0030, 0x0201});
    ASSERT_TRUE(wd2 && wd73);
    EXPECT_EQ(wd2->model, sdk::Model("zuvi2"));
    EXPECT_EQ(wd73->model, sdk::Model("zuvi73"));

    // Same model and revision, different display names or limits: not equal.
    const auto* h703v1 = registry().findByUsbIds({sdk::kVendorId1, 0x0018, 0x0202});
    const auto* h703v2 = registry().findByUsbIds({sdk::kVendorId2, 0x0018, 0x0202});
    ASSERT_TRUE(h703v1 && h703v2);
    EXPECT_FALSE(*h703v1 == *h703v2);
    EXPECT_STREQ(h703v2->displayName, "H486D");

    const auto* fy50 = registry().findByUsbIds({sdk::kVendorId2, 0x1803, 0x0201});
    const auto* fy20 = registry().findByUsbIds({sdk::kVendorId2, 0x1803, 0x0281});
    ASSERT_TRUE(fy50 && fy20);
    EXPECT_FALSE(*fy50 == *fy20);
    EXPECT_EQ(fy20->minFrequency, 20e6);

    EXPECT_EQ(registry().findByUsbIds({0x1234, 0x0024, 0x0101}), nullptr);
}

TEST(ModelRegistry, RecordValues)
{
    const auto* hb6382 = registry().findLatestByModel("hb6382");
    ASSERT_NE(hb6382, nullptr);
    EXPECT_EQ(hb6382->portCount, 2u);
    EXPECT_EQ(hb6382->ifbwValues.size(), 37u);
    EXPECT_EQ(hb6382->ifbwValues.front(), 2.0);
    EXPECT_EQ(hb6382->ifbwValues.back(), 2e6);
    EXPECT_EQ(hb6382->maxPoints, 500001u);
    EXPECT_EQ(hb6382->minPower, -60);
    EXPECT_EQ(hb6382->maxPower, 15);
    EXPECT_STREQ(hb6382->displayName, "6382.4");

    const auto* tav = registry().findByModel("tav8623");
    ASSERT_NE(tav, nullptr);
    ASSERT_TRUE(std::holds_alternative<sdk::IncompleteReceiversConfig>(tav->receiverConfig));
    EXPECT_EQ(std::get<sdk::IncompleteReceiversConfig>(tav->receiverConfig).testReceiverIds.size(), 4u);

    const auto* zek29 = registry().findByModelAndRevision("zek29", 1);
    ASSERT_NE(zek29, nullptr);
    EXPECT_EQ(zek29->powerLevels.size(), 2u);

    const auto* tyc5471 = registry().findByModel("tyc5471");
    ASSERT_NE(tyc5471, nullptr);
    EXPECT_EQ(tyc5471->maxPower, 5);
    EXPECT_EQ(tyc5471->maxPoints, 500001u);
    EXPECT_EQ(tyc5471->hardwareRevision, 1);

    const auto* lof16 = registry().findByModel("lof3146_16");
    ASSERT_NE(lof16, nullptr);
    EXPECT_EQ(lof16->portCount, 16u);
    EXPECT_NE(lof16->preloadImage1.size, 0u);
}

TEST(DeviceTraits, CapabilityRules)
{
    const auto traitsOf = [](const char* model, std::uint8_t revision) {
        const auto* record = sdk::deviceSpecRegistry().findByModelAndRevision(model, revision);
        EXPECT_NE(record, nullptr) << model;
        return sdk::DeviceTraits(*record);
    };
    const auto qa = traitsOf("qa2857", 2);
    EXPECT_TRUE(qa.traitE);
    EXPECT_FALSE(qa.traitD);
    const auto vi = traitsOf("vi4817", 1);
    EXPECT_TRUE(vi.traitE);
    EXPECT_TRUE(vi.traitD);
    EXPECT_TRUE(vi.powerTableInMemory);

    const auto hb6382 = traitsOf("hb6382", 2);
    EXPECT_TRUE(hb6382.ravuvi);
    EXPECT_TRUE(hb6382.hdrMode);
    EXPECT_TRUE(hb6382.adcLinearizer);
    EXPECT_FALSE(traitsOf("hb6382", 4).hdrMode);
    EXPECT_TRUE(traitsOf("hb6814", 3).traitI);
    EXPECT_FALSE(traitsOf("hb6814", 4).traitI);
    EXPECT_TRUE(traitsOf("hb7293", 2).traitL);
    EXPECT_TRUE(traitsOf("zek29", 3).powerTableInMemory);
    EXPECT_FALSE(traitsOf("zek29", 2).powerTableInMemory);
    EXPECT_TRUE(traitsOf("zek29", 3).reflectometer);
    EXPECT_EQ(hb6382.auxIndex, -1);
    EXPECT_EQ(hb6382.spec, sdk::deviceSpecRegistry().findByModelAndRevision("hb6382", 2));
}

TEST(AccessoryTables, AcmAndLna)
{
    EXPECT_EQ(sdk::acmModelCodes().size(), 22u);
    EXPECT_EQ(sdk::acmSpecTable().size(), 22u);
    EXPECT_EQ(sdk::findAcmByTypeCode(21), nullptr);
    EXPECT_EQ(sdk::findAcmByTypeCode(22), nullptr);
    const auto* ozd = sdk::findAcmByTypeCode(16);
    ASSERT_NE(ozd, nullptr);
    EXPECT_EQ(ozd->code->model, sdk::Model("ozd4698"));
    EXPECT_EQ(ozd->specs.maxPointsCount, 3232u);
    EXPECT_EQ(sdk::acmSpecTable()[20].code->typeCode, 16);
    EXPECT_EQ(ozd->specs.switchSettleTime, 500u);
    const auto* record = sdk::findAcmMemoryRecord(*ozd->code);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->factoryCharacterizationAddress, 128u);
    EXPECT_EQ(record->thermocompensationAddress, 800000u);
    EXPECT_EQ(record->userCharacterizationBase, 0xE0000u);
    EXPECT_EQ(record->userCharacterizationStride, 174762u);
    EXPECT_EQ(record->supportedCodes, (std::vector<std::uint32_t>{0, 1, 3, 19}));

    const auto* acm7362 = sdk::findAcmSpecs("acm7362", 1);
    ASSERT_NE(acm7362, nullptr);
    EXPECT_EQ(acm7362->portCount, 4);
    EXPECT_EQ(acm7362->settableStates.size(), 4u);
    using S = sdk::AcmPortState;
    EXPECT_EQ(acm7362->settableStates.at(3),
              (std::vector<S>{S::Reflection0, S::Reflection1, S::Reflection2, S::Reflection3}));
    EXPECT_EQ(acm7362->switchSettleTime, 2000u);
    EXPECT_EQ(acm7362->maxPointsCount, 1696u);
    EXPECT_EQ(acm7362->maxSegmentsCount, 5u);
    EXPECT_EQ(sdk::findAcmSpecs("acm7362", 0), &sdk::acmSpecTable()[4].specs);
    EXPECT_EQ(sdk::findAcmSpecs("acm7362", 3), nullptr);

    const auto* lna = sdk::findLnaSpecs("amp81pvh");
    ASSERT_NE(lna, nullptr);
    EXPECT_EQ(lna->typeCode, 19);
    EXPECT_EQ(lna->settleTime, 20u);
    EXPECT_EQ(lna->minFrequency, 1e9);
    EXPECT_EQ(sdk::findLnaSpecs("hb6382"), nullptr);
}

} // namespace
