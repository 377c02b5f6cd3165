#include <dud/utils/progress.h>

#include <algorithm>

namespace dud::utils {

void Progress::init(int total)
{
    m_total = std::max(0, total);
    m_value = 0;
}

void Progress::start()
{
    m_value = 0;
    report();
}

void Progress::increment()
{
    // Never beyond the total: a caller that counts one step too many shows a full bar.
    m_value = std::min(m_value + 1, m_total);
    report();
}

void Progress::finish()
{
    m_value = m_total;
    report();
}

void Progress::report()
{
    if (m_reporter)
        m_reporter->report(m_value, m_total);
}

} // namespace dud::utils
