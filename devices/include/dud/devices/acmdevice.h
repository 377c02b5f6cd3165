// An automatic calibration module (ACM) as the device layer offers it, with its value types.
#pragma once

#include <complex>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace dud::devices {

namespace acm {

// The numbers carry meaning: isReflection compares them, so the reflecting states must stay
// together at the bottom, with LoadSecond the last of them.
enum class PortState : std::uint32_t
{
    Short = 0,
    OpenFirst = 1,
    OpenSecond = 2,
    LoadFirst = 3,
    LoadSecond = 4,
    Thru = 5,
    Check = 6,
    None = 7,
};

// Short, opens and loads: the states in which a port reflects.
constexpr bool isReflection(PortState state)
{
    // LoadSecond (4) still passes, Thru (5) does not, and neither do Check, None or a larger
    // number cast to the enum.
    return static_cast<std::uint32_t>(state) <= static_cast<std::uint32_t>(PortState::LoadSecond);
}

// Equality respects order: {0, 1} and {1, 0} differ. There is no ordering, so a pair cannot be a
// std::map key as it stands.
struct PortPair
{
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    friend bool operator==(const PortPair&, const PortPair&) = default;
};

// Serves as a map key in ThruStandard and Characterization, which is why it has an ordering.
// Members compare in the order declared, receivePort first, so {0, 1} sorts before {1, 0};
// swapping the members would change the order in which those maps are walked.
struct PortDirection
{
    std::uint32_t receivePort = 0;
    std::uint32_t sourcePort = 0;
    friend bool operator==(const PortDirection&, const PortDirection&) = default;
    friend auto operator<=>(const PortDirection&, const PortDirection&) = default;
};

struct Segment
{
    double start = 0.0;
    double stop = 0.0;
    std::uint32_t points = 0;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// Holds no data, just the scope for the two enums that ConnectorRecord and ConnectorInfo draw on.
struct Connector
{
    enum class Gender
    {
        Male = 0,
        Female = 1,
        None = 2
    };
    enum class Type
    {
        Apc7 = 0,
        TypeF = 1,
        TypeN50 = 2,
        TypeN75 = 3,
        Mm24 = 4,
        Mm292 = 5,
        Mm35 = 6
    };
};

// Names its port itself and gives the connector type as text, while ConnectorInfo uses the enum
// and gets its port from the map key in CharacterizationHeader.
struct ConnectorRecord
{
    std::uint32_t port = 0;
    std::string type;
    Connector::Gender gender = Connector::Gender::None;
    std::string adapter;
    friend bool operator==(const ConnectorRecord&, const ConnectorRecord&) = default;
};

// The description of a characterization without its measured data, as characterizationData()
// returns it and characterizationChanged() reports it. Writing takes a Characterization instead.
struct CharacterizationData
{
    // One second is 10,000,000 ticks. Unix time leaves leap seconds out, so dividing by that
    // number is not enough to convert; the leap seconds up to the date must be taken off as well.
    std::int64_t dateTime = 0; // 100 ns ticks since 1970 on a scale that counts leap seconds
    double minFrequency = 0.0;
    double maxFrequency = 0.0;
    std::uint32_t points = 0;
    double temperature = 0.0;
    std::string analyzer;
    std::string location;
    std::string operatorName;
    std::vector<ConnectorRecord> connectors;
    std::vector<Segment> segments;
    double ifbw = 0.0;
    double power = 0.0;
    // Doubles are compared exactly, so a rounded value makes two records differ, and a NaN makes a
    // record unequal even to itself.
    friend bool operator==(const CharacterizationData&, const CharacterizationData&) = default;
};

struct ConnectorInfo
{
    Connector::Type type = Connector::Type::Apc7;
    Connector::Gender gender = Connector::Gender::None;
    std::string adapter;
};

struct CharacterizationHeader
{
    std::int64_t time = 0;
    double temperature = 0.0;
    std::string analyzerName;
    std::string locationName;
    std::string operatorName;
    // Keyed by port: a port has at most one connector, and walking the map visits the ports in
    // ascending order.
    std::map<unsigned, ConnectorInfo> connectors;
    std::vector<Segment> segments;
};

struct ReflectionStandard
{
    unsigned port = 0;
    PortState portState = PortState::Short;
    std::vector<std::complex<double>> data;
};

struct ThruStandard
{
    unsigned firstPort = 0;
    unsigned secondPort = 0;
    // Nothing in the type ties these keys to firstPort and secondPort; whoever fills the map has
    // to keep them in step.
    std::map<PortDirection, std::vector<std::complex<double>>> data;
};

struct Characterization
{
    CharacterizationHeader header;
    std::vector<ReflectionStandard> reflections;
    std::vector<ThruStandard> thrus;
    std::map<PortDirection, std::vector<std::complex<double>>> check;
};

// Test for 0 before comparing: with maxPoints 0, a bare "points > maxPoints" would turn down 201
// points although any number is allowed.
struct CharacterizationLimits
{
    std::uint32_t maxPoints = 0;   // 0 = unlimited
    std::uint32_t maxSegments = 0; // 0 = unlimited
};

struct Standard
{
    // A plain number here, whereas standard() takes a PortState; comparing the two needs a cast.
    std::uint32_t state = 0;
    std::vector<std::uint32_t> ports;
    std::uint32_t reserved = 0;
    std::vector<std::vector<std::complex<double>>> data; // one inner vector per S-parameter
};

struct WriteProgress
{
    std::uint32_t slot = 0;
    // Starts at 0, so check it before dividing to get a percentage.
    std::uint32_t total = 0;
    std::uint32_t written = 0;
};

} // namespace acm

// Queries and commands report failure in their Result. connect() and disconnect() return nothing,
// so their outcome has to be read from connectionState() or from a watcher's
// connectionStateChanged().
class IAcmDevice
{
public:
    enum class ConnectionState
    {
        Unavailable = 0,
        Available = 1,
        Connecting = 2,
        Connected = 3,
        Occupied = 4
    };
    // Starts at 1 because std::error_code treats 0 as success; a code numbered 0 would test as no
    // error.
    enum class ErrorCode
    {
        Unknown = 1,
        NotConnected = 2,
        Busy = 3,
        InvalidPort = 4,
        UnsupportedState = 5,
        Canceled = 6,
        WriteTimeout = 7,
        VerificationFailed = 8,
        InvalidPointCount = 9,
        UnsupportedCombination = 10,
        ReadFailed = 11,
        EmptySlot = 12,
        ThermocompensationUnavailable = 13,
    };
    // The largest 32-bit unsigned value, so an index counted up from 0 below some count cannot
    // equal it. Keep it unsigned: in an int it would become -1.
    static constexpr std::uint32_t kFactoryCharacterization = 4294967295u;

    // createWatcher() hands the watcher to the caller, who owns it. Observers are passed as raw
    // pointers, so keep one alive until it has been removed.
    class IWatcher
    {
    public:
        // Called on the module's worker thread; every notification has an empty default.
        class IObserver
        {
        public:
            virtual ~IObserver() = default;
            virtual void temperatureChanged(double) {}
            // Copy the data before passing it to another thread; nothing here promises that the
            // reference outlives the call.
            virtual void characterizationChanged(std::uint32_t, const acm::CharacterizationData&) {}
            virtual void userCharacterizationCountChanged(unsigned) {}
            virtual void connectionStateChanged(ConnectionState) {}
            virtual void deviceInfoChanged(std::string, int, int, unsigned) {}
            virtual void writeProgress(const acm::WriteProgress&) {}
            // The analyzer ports the module's ports are cabled to (terminatedPorts) changed.
            virtual void cablingChanged() {}
            // A fault the module met on its own (an unreadable memory record, a failed transfer), in
            // words for the user.
            virtual void errorOccurred(const std::string&) {}
        };

        virtual ~IWatcher() = default;
        virtual void addObserver(IObserver* observer) = 0;
        virtual void removeObserver(IObserver* observer) = 0;
    };

    // Check for a value before using * on it: on an error that is undefined behaviour, while
    // value() throws.
    template <class T> using Result = std::expected<T, ErrorCode>;

    virtual ~IAcmDevice() = default;
    virtual std::unique_ptr<IWatcher> createWatcher() = 0;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual ConnectionState connectionState() const = 0;

    virtual Result<std::string> modelName() const = 0;
    virtual Result<int> serialNumber() const = 0;
    virtual Result<int> revision() const = 0;
    virtual Result<unsigned> portCount() const = 0;
    virtual Result<unsigned> userCharacterizationCount() const = 0;
    virtual Result<acm::CharacterizationData> characterizationData(std::uint32_t index) const = 0;
    virtual Result<void> eraseCharacterization(std::uint32_t index) = 0;
    virtual Result<std::map<unsigned, std::vector<acm::PortState>>> portStates() const = 0;
    // Not virtual: it forwards to portStates(), so an implementation overrides that one and both
    // stay in agreement.
    Result<std::map<unsigned, std::vector<acm::PortState>>> supportedPortStates() const
    {
        return portStates();
    }
    virtual Result<acm::PortState> portState(unsigned port) const = 0;
    virtual Result<void> setPortState(acm::PortState state, unsigned port) = 0;
    // A braced {2} picks the single-port overload above, {0, 1} picks this one. A class that
    // overrides just one of the two hides the other from calls made through its own type.
    virtual Result<void> setPortState(acm::PortState state, const std::vector<unsigned>& ports) = 0;
    virtual Result<void> setPortsState(acm::PortState state, const std::vector<unsigned>& ports) = 0;
    virtual Result<bool> thermocompensationAvailable() const = 0;
    virtual Result<acm::Standard> standard(std::uint32_t index, acm::PortState state,
                                           std::vector<std::uint32_t> ports,
                                           std::uint32_t thermocompensation) const = 0;
    virtual Result<bool> isCheckSupported() const = 0;
    virtual Result<std::vector<acm::PortPair>> checkReflectionPairs() const = 0;
    virtual Result<acm::CharacterizationLimits> characterizationLimits() const = 0;
    virtual Result<double> temperature() const = 0;
    virtual Result<void> writeCharacterization(std::uint32_t slot,
                                               const acm::Characterization& characterization) = 0;
    // The analyzer port (from 0) each module port is cabled to, as the simulation bench cables its
    // modules: entry i for module port i, -1 when that port is cabled to none. Empty when nothing tells
    // (a module on a real bench). Any thread.
    virtual std::vector<int> terminatedPorts() const { return {}; }
};

// The category "acm device": one sentence per code.
const std::error_category& acmDeviceErrorCategory();
// std::error_code finds this function by argument-dependent lookup, so it must stay in the
// namespace that encloses IAcmDevice.
std::error_code make_error_code(IAcmDevice::ErrorCode code);

} // namespace dud::devices
