// An emulated hb7293 with its file target, its I/O and the file memory over that I/O.
#pragma once

#include "simanalyzer_fixture.h"

#include <dud/devices/simusb/simfiletarget.h>

#include <sdk/vnafilememory.h>

#include <cstdint>
#include <memory>

namespace sdk::testing {

class FileTargetTest : public SimAnalyzerTest
{
protected:
    // `serial`: the instrument's serial number.
    explicit FileTargetTest(std::uint32_t serial) : m_serial(serial) {}

    void SetUp() override
    {
        SimAnalyzerTest::SetUp();
        auto a = SimAnalyzer::create("hb7293", m_serial);
        a->setFileTargetPresent(true);
        attach(a);
        memory = std::make_unique<VnaFileMemory>(io.get());
    }
    void TearDown() override
    {
        memory.reset();
        SimAnalyzerTest::TearDown();
    }
    dud::devices::simusb::SimFileTarget& target() { return analyzer->fileTarget(); }

    std::unique_ptr<VnaFileMemory> memory;

private:
    std::uint32_t m_serial;
};

} // namespace sdk::testing
