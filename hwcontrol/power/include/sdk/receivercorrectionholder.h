// The factory receiver correction the VU371 power module holds: present once a receiver calibration was
// applied (the module does not read the receiver files of the file memory yet).
#pragma once

#include <sdk/receivercorrections.h>

#include <optional>

namespace sdk {

class ReceiverCorrectionHolder
{
public:
    const std::optional<corrections::io::PortCorrectionTables>& receiverCorrection() const
    {
        return m_receiverCorrection;
    }
    // Replaces the held correction as a whole (every port record of the old one goes), or removes it.
    void setReceiverCorrection(std::optional<corrections::io::PortCorrectionTables> correction)
    {
        m_receiverCorrection = std::move(correction);
    }
    // The factory-correction flag a held receiver correction makes available.
    std::uint16_t receiverCorrectionFlag() const { return m_receiverCorrection ? kReceiverCorrectionFlag : 0; }

    static constexpr std::uint16_t kReceiverCorrectionFlag = 0x08;

protected:
    ~ReceiverCorrectionHolder() = default;

private:
    std::optional<corrections::io::PortCorrectionTables> m_receiverCorrection;
};

} // namespace sdk
