#include <sdk/familyrequestbuilders.h>

#include <algorithm>
#include <stdexcept>

namespace sdk {

void refusePointRequest()
{
    throw std::runtime_error("the point records of this analyzer family are not built yet");
}

VU371RequestBuilder::VU371RequestBuilder(VU371ReflectPowerModule* powerModule, SynthesizerVU371* synthesizer,
                                         const DeviceCapabilities* capabilities)
    : m_powerModule(powerModule), m_synthesizer(synthesizer), m_capabilities(capabilities)
{}

RequestSpan VU371RequestBuilder::record(Record& area, std::uint8_t code,
                                        std::initializer_list<std::uint8_t> payload)
{
    area.fill(0);
    area[0] = code;
    area[1] = 0x00;
    area[2] = 0xFF;
    area[3] = 0xFF;
    std::ranges::copy(payload, area.begin() + 4);
    return area;
}

RequestSpan VU371RequestBuilder::joinRequests(std::initializer_list<RequestSpan> requests)
{
    m_join.clear();
    for (RequestSpan r : requests)
        m_join.insert(m_join.end(), r.begin(), r.end());
    return m_join;
}

void VU371RequestBuilder::resetRequests()
{
    for (Record* area : {&m_shared, &m_stop, &m_mode, &m_temperature})
        area->fill(0);
    m_sequence = 0;
}

} // namespace sdk
