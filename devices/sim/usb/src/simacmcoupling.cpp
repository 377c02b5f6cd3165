/*
 * Connects a simulated calibration module to a simulated analyzer, so that what the module's
 * switches present becomes the termination of the analyzer ports facing it. The module calls
 * apply() through its switch listener; apply() gets the terminations from moduleTerminations(),
 * lays them over the settings of m_base, the model found at construction, and installs a new
 * model. The destructor puts m_base back. apply() holds the coupling's mutex while portStates()
 * takes the module's, so the module must call the listener with its own mutex free.
 */
#include <dud/devices/simusb/simacmcoupling.h>

namespace dud::devices::simusb {

namespace {

constexpr int kThru = 5;
constexpr int kCheck = 6;

} // namespace

// An empty analyzerPorts maps module port n to analyzer port n. m_base is read through the member
// m_analyzer, the parameter being moved from, so m_analyzer must be declared before it.
SimAcmCoupling::SimAcmCoupling(std::shared_ptr<SimAcmModule> module, std::shared_ptr<SimAnalyzer> analyzer,
                               std::vector<int> analyzerPorts)
    : m_module(std::move(module)), m_analyzer(std::move(analyzer)), m_analyzerPorts(std::move(analyzerPorts)),
      m_base(m_analyzer->signalModel())
{
    if (m_analyzerPorts.empty()) {
        for (int port = 0; port < m_module->model().ports; ++port)
            m_analyzerPorts.push_back(port);
    }
    apply();
    m_module->setSwitchListener([this] { apply(); });
}

SimAcmCoupling::~SimAcmCoupling()
{
    // The listener captures this and has to go first; a later switch would otherwise lay
    // terminations over m_base again.
    m_module->setSwitchListener({});
    std::lock_guard lock(m_mutex);
    m_analyzer->setSignalModel(m_base);
}

std::map<int, sim::PortTermination> moduleTerminations(const std::shared_ptr<const SimAcmModule>& module,
                                                       const std::vector<int>& analyzerPorts,
                                                       int analyzerPortCount)
{
    std::map<int, sim::PortTermination> terminations;
    const std::vector<std::optional<int>> states = module->portStates();
    const auto facing = [&](int modulePort) {
        const int port = modulePort < static_cast<int>(analyzerPorts.size())
                             ? analyzerPorts[static_cast<std::size_t>(modulePort)]
                             : -1;
        return port < analyzerPortCount ? port : -1;
    };
    // A two-port network of module ports a and b from the module's blocks (S11, S21, S12, S22).
    const auto pairNetwork = [module](std::array<int, 4> blocks) {
        // The closure shares ownership of the module and asks presented() at each evaluation, so
        // it can outlive this call.
        return [module, blocks](double f) {
            return std::array<std::complex<double>, 4>{
                module->presented(blocks[0], f), module->presented(blocks[1], f),
                module->presented(blocks[2], f), module->presented(blocks[3], f)};
        };
    };
    std::vector<bool> done(states.size(), false);
    for (int p = 0; p < static_cast<int>(states.size()); ++p) {
        const int port = facing(p);
        if (port < 0 || done[static_cast<std::size_t>(p)])
            continue;
        sim::PortTermination termination;
        const std::optional<int> state = states[static_cast<std::size_t>(p)];
        if (!state) {
            termination.kind = sim::PortTermination::Kind::Load; // the idle load
        } else if (*state == kThru || *state == kCheck) {
            // The partner: the other port of the thru, or the check network's pair partner (0-1, 2-3).
            int partner = -1;
            for (int q = 0; q < static_cast<int>(states.size()); ++q) {
                // In the check state all four ports have state 6, so q / 2 keeps 0-1 and 2-3
                // together; a thru has just two ports in state 5.
                if (q != p && states[static_cast<std::size_t>(q)] == state &&
                    (*state == kThru || q / 2 == p / 2)) {
                    partner = q;
                    break;
                }
            }
            if (partner < 0 || facing(partner) < 0) {
                termination.kind = sim::PortTermination::Kind::Load;
            } else {
                // p acts as port 1 of the network. On a two-port module with p 0 and partner 1, a
                // thru gives blocks 6, 7, 8, 9 and the check network 10 to 13.
                std::array<int, 4> blocks{};
                for (int i = 0; i < 4; ++i) {
                    const int r = i % 2;
                    const int s = i / 2;
                    const auto block = *state == kThru
                                           ? module->thruBlock(p, partner, r, s)
                                           : module->checkBlock(r == 0 ? p : partner, s == 0 ? p : partner);
                    blocks[static_cast<std::size_t>(i)] = block.value_or(0);
                }
                termination.kind = sim::PortTermination::Kind::Thru;
                termination.partner = facing(partner);
                termination.thru = pairNetwork(blocks);
                done[static_cast<std::size_t>(partner)] = true;
            }
        } else if (const auto block = module->reflectionBlock(p, *state)) {
            termination.kind = sim::PortTermination::Kind::Reflection;
            termination.reflection = [module, b = *block](double f) { return module->presented(b, f); };
        } else {
            // Reached when the model has no block for the state, such as state 4 on a four-port
            // module.
            termination.kind = sim::PortTermination::Kind::Load;
        }
        terminations[port] = std::move(termination);
        done[static_cast<std::size_t>(p)] = true;
    }
    return terminations;
}

void SimAcmCoupling::apply()
{
    std::lock_guard lock(m_mutex);
    const int analyzerPorts = m_base->portCount();
    // Each run starts from the original settings, so terminations of an earlier switch state do
    // not linger.
    sim::SimulationSettings settings = m_base->settings();
    for (auto& [port, termination] : moduleTerminations(m_module, m_analyzerPorts, analyzerPorts))
        settings.terminations[port] = std::move(termination);
    m_analyzer->setSignalModel(std::make_shared<const sim::SignalModel>(analyzerPorts, std::move(settings)));
}

} // namespace dud::devices::simusb
