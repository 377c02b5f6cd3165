// A simulated calibration module connected to a simulated analyzer: after every switch of the module, each
// analyzer port facing a module port sees what that port presents (a reflection standard, the thru to
// another module port, the check network, or the idle load where the switch gives the port no state).
#pragma once

#include <dud/devices/simusb/simacmmodule.h>
#include <dud/devices/simusb/simanalyzer.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace dud::devices::simusb {

// What each analyzer port facing a module port sees by the module's present switch state: module port i
// faces analyzer port analyzerPorts[i] (-1, or a port from `analyzerPortCount` on: none). A thru or the
// check network is listed once, at the analyzer port of its first module port, with its partner port.
std::map<int, sim::PortTermination> moduleTerminations(const std::shared_ptr<const SimAcmModule>& module,
                                                       const std::vector<int>& analyzerPorts,
                                                       int analyzerPortCount);

class SimAcmCoupling
{
public:
    // Module port i faces analyzer port analyzerPorts[i] (module port i faces analyzer port i when empty; -1
    // leaves a module port unconnected). The analyzer's other settings stay as they are.
    SimAcmCoupling(std::shared_ptr<SimAcmModule> module, std::shared_ptr<SimAnalyzer> analyzer,
                   std::vector<int> analyzerPorts = {});
    // The analyzer gets its bench back.
    ~SimAcmCoupling();
    SimAcmCoupling(const SimAcmCoupling&) = delete;
    SimAcmCoupling& operator=(const SimAcmCoupling&) = delete;

    // The terminations of the module's present switch state (also applied after every switch).
    void apply();

private:
    std::shared_ptr<SimAcmModule> m_module;
    std::shared_ptr<SimAnalyzer> m_analyzer;
    std::vector<int> m_analyzerPorts;
    std::shared_ptr<const sim::SignalModel> m_base;
    std::mutex m_mutex;
};

} // namespace dud::devices::simusb
