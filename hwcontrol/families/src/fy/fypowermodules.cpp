#include <sdk/errorcategories.h>
#include <sdk/fy/fyflashimage.h>
#include <sdk/fy/fypowermodules.h>
#include <sdk/errorterms.h>
#include <sdk/memoryblocks.h>
#include <sdk/stimulus.h>
#include <sdk/vnabinarymemory.h>

#include <algorithm>
#include <array>

namespace sdk {

asio::awaitable<std::error_code> FyPowerModule::loadFromDevice(IVnaBinaryMemory* memory)
{
    if (!memory)
        co_return makeGeneralErrorCode(6);
    const int blocks = m_ifSwitch ? 4 : 2;
    const std::size_t headerSize = m_ifSwitch ? fy::kFourBlockHeaderSize : fy::kTwoBlockHeaderSize;
    std::vector<std::uint8_t> header(headerSize);
    if (const std::error_code error = co_await memory->read(0, header, nullptr))
        co_return error;
    const auto word = [&header](std::size_t at) {
        return std::uint32_t(header[at]) | std::uint32_t(header[at + 1]) << 8 | std::uint32_t(header[at + 2]) << 16 |
               std::uint32_t(header[at + 3]) << 24;
    };
    if (header[0] != fy::kImageMarker || word(fy::kInformationSize) != headerSize)
        co_return makeGeneralErrorCode(2);
    const std::size_t last = fy::kInformationSize + 8 * static_cast<std::size_t>(blocks - 1);
    const std::uint64_t end = std::uint64_t(word(last)) + word(last + 4);
    if (end > fy::kMaxImageSize)
        co_return makeGeneralErrorCode(2);
    // Every block lies inside the image before anything is cut out of it.
    const auto table = fy::readBlockTable(header, blocks, end);
    if (!table)
        co_return table.error();
    const BlockResult image = co_await readCrcProtectedRegion(memory, {0, static_cast<std::uint32_t>(end)}, nullptr);
    if (!image)
        co_return image.error();
    if (image->size() < end)
        co_return makeGeneralErrorCode(2);
    const auto block = [&](int k) {
        const fy::BlockEntry& e = (*table)[static_cast<std::size_t>(k)];
        return std::span<const std::uint8_t>(image->data() + e.offset, e.length);
    };
    if (const std::error_code error = m_table.readBlock(block(1)))
        co_return error;
    if (const std::error_code error = m_factory->readRecords(block(0)))
        co_return error;
    if (m_ifSwitch) {
        if (const std::error_code error = m_ifsw.readFrequencyPlan(block(2)))
            co_return error;
        if (const std::error_code error = m_ifsw.readTableEntries(block(3)))
            co_return error;
    }
    m_reloaded = true;
    co_return std::error_code{};
}

asio::awaitable<std::error_code> FyPowerModule::readCalibration(IVnaBinaryMemory* memory)
{
    co_return co_await loadFromDevice(memory);
}

PowerCodes FyPowerModule::powerCodes(int, double frequency, double power) const
{
    const FyPowerTable::Codes codes = m_table.codes(frequency, power, 2);
    return PowerCodes{.level = static_cast<std::int16_t>(std::clamp(codes.level, 0, 127)),
                      .dac = static_cast<std::int16_t>(codes.powerCode)};
}

std::complex<double> GOKPowerModule::receiverTerm(int selector, double f) const
{
    std::complex<double> value = 1.0;
    if (selector == 0) {
        std::complex<double> ed, es;
        portTerms(0, f, value, ed, es);
    } else if (selector == 1) {
        transmissionTerm(0, 1, f, value);
    } else {
        return 1.0;
    }
    return value * receiverCorrection(0, f);
}

std::complex<double> TAVPowerModule::receiverTerm(int selector, double f) const
{
    std::complex<double> value = 1.0;
    if (selector == 0 || selector == 1) {
        std::complex<double> ed, es;
        portTerms(selector, f, value, ed, es);
        return value * receiverCorrection(selector, f);
    }
    if (selector == 2 || selector == 3) {
        transmissionTerm(0, selector, f, value);
        return value * receiverCorrection(0, f);
    }
    return 1.0;
}

PowerModuleCorrections GOKPowerModule::factoryCorrection(const IStimulus& stimulus, bool withReceiverTerms) const
{
    const int n = std::max(stimulus.pointCount(), 0);
    PowerModuleCorrections result(2, n);
    corrections::ErrorTerms terms(2, n);
    corrections::TermVector er(static_cast<std::size_t>(n)), es(er.size()), ed(er.size()), et(er.size());
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const double f = stimulus.frequency(i);
        double factor = 1.0;
        std::complex<double> term0 = 1.0;
        std::complex<double> term1 = 1.0;
        if (withReceiverTerms) {
            factor = receiverCorrection(0, f);
            term0 = receiverTerm(0, f);
            term1 = receiverTerm(1, f);
        }
        result.scales[0].first[at] = factor;
        result.scales[0].second[at] = term0;
        result.scales[1].second[at] = term1;
        std::complex<double> r = 1.0, s = 0.0, d = 0.0, t = 1.0;
        portTerms(0, f, r, d, s);
        transmissionTerm(0, 1, f, t);
        er[at] = r * term0 / factor;
        ed[at] = d * term0 / factor;
        es[at] = s;
        et[at] = t * term1 / factor;
    }
    terms.setErTerm(0, std::move(er));
    terms.setEsTerm(0, std::move(es));
    terms.setEdTerm(0, std::move(ed));
    terms.setEtTerm(1, 0, std::move(et));
    result.terms.emplace_back(std::move(terms), 6, std::vector<std::int32_t>{0, 1});
    return result;
}

PowerModuleCorrections TAVPowerModule::factoryCorrection(const IStimulus& stimulus, bool withReceiverTerms) const
{
    const int n = std::max(stimulus.pointCount(), 0);
    const auto size = static_cast<std::size_t>(n);
    PowerModuleCorrections result(4, n);
    for (int source = 0; source < 2; ++source) {
        corrections::ErrorTerms terms(4, n);
        corrections::TermVector er(size), es(size), ed(size), et2(size), et3(size);
        for (int i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const double f = stimulus.frequency(i);
            double factor = 1.0;
            std::array<std::complex<double>, 4> term{1.0, 1.0, 1.0, 1.0};
            if (withReceiverTerms) {
                factor = receiverCorrection(source, f);
                for (int k = 0; k < 4; ++k)
                    term[static_cast<std::size_t>(k)] = receiverTerm(k, f);
            }
            if (source == 0) {
                for (int k = 0; k < 4; ++k)
                    result.scales[static_cast<std::size_t>(k)].second[at] = term[static_cast<std::size_t>(k)];
                result.scales[0].first[at] = withReceiverTerms ? receiverCorrection(0, f) : 1.0;
                result.scales[1].first[at] = withReceiverTerms ? receiverCorrection(1, f) : 1.0;
            }
            std::complex<double> r = 1.0, s = 0.0, d = 0.0, t2 = 1.0, t3 = 1.0;
            portTerms(source, f, r, d, s);
            transmissionTerm(source, 2, f, t2);
            transmissionTerm(source, 3, f, t3);
            const std::complex<double> own = term[static_cast<std::size_t>(source)];
            er[at] = r * own / factor;
            ed[at] = d * own / factor;
            es[at] = s;
            et2[at] = t2 * term[2] / factor;
            et3[at] = t3 * term[3] / factor;
        }
        terms.setErTerm(source, std::move(er));
        terms.setEsTerm(source, std::move(es));
        terms.setEdTerm(source, std::move(ed));
        terms.setEtTerm(2, source, std::move(et2));
        terms.setEtTerm(3, source, std::move(et3));
        result.terms.emplace_back(std::move(terms), 6, std::vector<std::int32_t>{source, 2, 3});
    }
    return result;
}

} // namespace sdk
