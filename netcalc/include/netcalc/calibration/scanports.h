#pragma once
// One measured path of the analyzer: receiving (test) port and driven (active) port.

#include <cstddef>
#include <functional>

#include <QDebug>
#include <QHash>
#include <QMetaType>

namespace dud::vna {

struct ScanPorts
{
    Q_GADGET
    Q_PROPERTY(int testPort READ getTestPort WRITE setTestPort)
    Q_PROPERTY(int activePort READ getActivePort WRITE setActivePort)

public:
    int testPort = 0;   // receiving port, zero-based
    int activePort = 0; // driven port, zero-based

    Q_INVOKABLE void set(int newTestPort, int newActivePort)
    {
        testPort = newTestPort;
        activePort = newActivePort;
    }

    friend bool operator==(const ScanPorts& a, const ScanPorts& b)
    {
        return a.testPort == b.testPort && a.activePort == b.activePort;
    }

private:
    int getTestPort() const { return testPort; }
    int getActivePort() const { return activePort; }
    void setTestPort(int value)
    {
        if (testPort != value)
            testPort = value;
    }
    void setActivePort(int value)
    {
        if (activePort != value)
            activePort = value;
    }
};

inline uint qHash(const ScanPorts& ports, size_t seed = 0) noexcept
{
    Q_UNUSED(seed); // the hash is defined with seed 0 so that it is stable across containers
    return static_cast<uint>(qHashMulti(0, ports.testPort, ports.activePort));
}

QDebug operator<<(QDebug debug, const ScanPorts& ports);

} // namespace dud::vna

template <> struct std::hash<dud::vna::ScanPorts>
{
    std::size_t operator()(const dud::vna::ScanPorts& ports) const noexcept
    {
        return static_cast<std::size_t>(dud::vna::qHash(ports));
    }
};

Q_DECLARE_METATYPE(dud::vna::ScanPorts)
