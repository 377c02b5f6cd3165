// The base of the synthesizers that keep VCO tables: the three tables (LO, first and second source), their
// reading from the instrument's memory areas 0, 1 and 3, the configuration document, and the point synthesis
// that searches a source and an LO word for every frequency of a list.
#pragma once

#include <sdk/abstractsynthesizer.h>
#include <sdk/vcopoint.h>

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <optional>
#include <vector>

namespace sdk {

struct DeviceSpec;

template <typename Divider> class VcoSynthesizerBase : public AbstractSynthesizer
{
public:
    explicit VcoSynthesizerBase(const DeviceSpec* spec) : m_spec(spec) {}

    // Reads table 0 (LO), 1 (first source) and, on four-port models, 3 (second source) from the memory
    // areas of those numbers; the first failing read ends it with its error, the tables read before keep
    // their new contents.
    asio::awaitable<std::error_code> readTables(IVnaBinaryMemory* memory) override;
    // The document as BSON; io_error when the stream fails.
    std::error_code writeConfig(std::ostream& out) const override;
    // Reads a BSON document: io_error when the stream fails, invalid_argument for bytes that are no BSON
    // (after the line "Error parsing BSON: ..." on the standard error stream) or for a document whose tables
    // are not lists of {"f", "code"} numbers. Nothing changes unless the whole document reads.
    std::error_code readConfig(std::istream& in) override;
    // One record (source word, LO word) per frequency; none for an empty list. Throws std::invalid_argument
    // for a resolution of zero or below or a frequency that is not finite or of 0 Hz or below (before any
    // search), and std::runtime_error when the one frequency of a list within one resolution step cannot be
    // synthesized.
    std::unique_ptr<IDividers> synthesize(const std::vector<double>& frequencies,
                                          bool frequencyOffsetMode) const override;

    // "vcoTableLO", "vcoTableRF1" (null when empty) and "vcoTableRF2" (only when not empty).
    virtual void toJson(nlohmann::json& document) const;
    // Reads the keys the document holds into `into`; an error leaves `into` as it was given.
    virtual std::error_code fromJson(const nlohmann::json& document);

    // Per model: the window (Hz, both >= 0) of the next source word around the requested frequency.
    virtual void setSearchWindow(double below, double above) const = 0;
    virtual std::optional<Divider> synthesizeSource(double frequency) const = 0;
    virtual std::optional<Divider> synthesizeSourceAlternate(double) const { return std::nullopt; }
    virtual std::optional<Divider> synthesizeLo(double sourceFrequency, double frequency) const = 0;
    virtual double wordFrequency(const Divider& word) const = 0;

    const DeviceSpec* deviceSpec() const { return m_spec; }
    // The frequency grid of the search (Hz): the model's resolution.
    double resolution() const;

    std::vector<VcoPoint> vcoTableLo;
    std::vector<VcoPoint> vcoTableRf1;
    std::vector<VcoPoint> vcoTableRf2;

protected:
    // The band code of a point's record (source word, LO word); none where the words carry no IF index.
    virtual BandCodeFunction bandCodeFunction() const { return nullptr; }
    // After the tables were replaced by a read or a document.
    virtual void tablesChanged() {}

    const DeviceSpec* m_spec;
};

// A table of the document: an array of {"f": number, "code": number} objects (the values of an object in
// key order, one other value as one element; null: no points). Fails on anything else without throwing.
std::optional<std::vector<VcoPoint>> vcoTableFromJson(const nlohmann::json& value);
nlohmann::json vcoTableToJson(const std::vector<VcoPoint>& table);
// Reads a VCO table from memory area `area`: points equally spaced from the header's start to its stop
// frequency (MHz), codes in tenths.
asio::awaitable<std::expected<std::vector<VcoPoint>, std::error_code>> readVcoTable(IVnaBinaryMemory& memory,
                                                                                      std::uint16_t area);

} // namespace sdk
