/*
 * Dumps the configurations of an attached device into a directory, one BSON file for each of three
 * parts that the device has. Each file goes through writeDocument, so an earlier dump under the
 * same name is replaced only once the new content is complete. The first error ends the dump and
 * leaves the files written before it in place.
 */
#include <sdk/abstractsynthesizer.h>
#include <sdk/adclinearizator.h>
#include <sdk/errorcategories.h>
#include <sdk/ipowermodule.h>
#include <sdk/testcontrol.h>
#include <sdk/vnausbdevice.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace sdk {

namespace {

// Writes through "<path>.tmp" and renames it over the path once the writer succeeded.
std::error_code writeDocument(const std::string& path,
                              const std::function<std::error_code(std::ostream&)>& write)
{
    const std::string temporary = path + ".tmp";
    std::error_code error;
    {
        // The inner scope closes the stream before the rename or removal below, which some
        // platforms refuse for an open file.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return std::make_error_code(std::errc::io_error);
        error = write(out);
        out.flush();
        // A writer can report success although the stream has failed, for instance on a full disk.
        if (!error && !out)
            error = std::make_error_code(std::errc::io_error);
    }
    // A failed clean-up goes in here, so the caller still gets the error that caused it.
    std::error_code ignored;
    if (error) {
        std::filesystem::remove(temporary, ignored);
        return error;
    }
    std::filesystem::rename(temporary, path, error);
    if (error)
        std::filesystem::remove(temporary, ignored);
    return error;
}

} // namespace

std::error_code TestControlImpl::dumpConfiguration(const std::string& directory)
{
    if (!m_device)
        return makeGeneralErrorCode(6);
    if (auto* linearizator = m_device->adcLinearizator()) {
        if (auto error = writeDocument(directory + "/adclinearization.bson", [&](std::ostream& out) {
                return linearizator->writeConfig(out);
            }))
            return error;
    }
    if (auto* powerModule = m_device->powerModule()) {
        if (auto error = writeDocument(directory + "/powermodule.bson", [&](std::ostream& out) {
                return powerModule->writeConfiguration(out);
            }))
            return error;
    }
    if (auto* synthesizer = m_device->synthesizer()) {
        if (auto error = writeDocument(directory + "/synthesizer.bson",
                                       [&](std::ostream& out) { return synthesizer->writeConfig(out); }))
            return error;
    }
    return {};
}

} // namespace sdk
