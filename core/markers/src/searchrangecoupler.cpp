/*
 * Keeps the search ranges of several markers equal while coupling is enabled. Each coupled object
 * is followed through its signals, and a change in one is copied to all others. The list holds
 * guarded pointers, so an object deleted elsewhere leaves a null entry that is skipped or erased.
 * Whether the range lines are visible is not coupled.
 */
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/markers/searchrangecoupler.h>

#include <algorithm>

namespace dud::core {

void SearchRangeCoupler::add(MarkerSearchRangeLines* lines)
{
    if (!lines || std::find(m_lines.begin(), m_lines.end(), lines) != m_lines.end())
        return;
    if (m_enabled) {
        const auto source =
            std::find_if(m_lines.begin(), m_lines.end(), [](const auto& l) { return !l.isNull(); });
        if (source != m_lines.end())
            copy(**source, *lines);
        follow(lines);
    }
    m_lines.emplace_back(lines);
}

void SearchRangeCoupler::remove(MarkerSearchRangeLines* lines)
{
    if (!lines)
        return;
    // Two objects have to be disconnected, because follow connects to the lines and to their range
    // line.
    disconnect(lines, nullptr, this, nullptr);
    disconnect(lines->rangeLine(), nullptr, this, nullptr);
    std::erase(m_lines, lines);
}

void SearchRangeCoupler::enableWithSynchronizationOn(MarkerSearchRangeLines* source)
{
    // While coupling is on, a further call changes nothing, even with another source.
    if (m_enabled)
        return;
    // Null entries go first: front() and follow below need live objects.
    std::erase_if(m_lines, [](const auto& l) { return l.isNull(); });
    if (!source && !m_lines.empty())
        source = m_lines.front();
    if (source)
        copyToOthers(source);
    for (const auto& lines : m_lines)
        follow(lines);
    m_enabled = true;
}

void SearchRangeCoupler::disable()
{
    for (const auto& lines : m_lines) {
        if (lines) {
            disconnect(lines, nullptr, this, nullptr);
            disconnect(lines->rangeLine(), nullptr, this, nullptr);
        }
    }
    m_enabled = false;
}

void SearchRangeCoupler::follow(MarkerSearchRangeLines* lines)
{
    const auto changed = [this, lines] { copyToOthers(lines); };
    connect(lines, &MarkerSearchRangeLines::isEnabledChanged, this, changed);
    connect(lines->rangeLine(), &RangeLine::startChanged, this, changed);
    connect(lines->rangeLine(), &RangeLine::stopChanged, this, changed);
}

void SearchRangeCoupler::copyToOthers(const MarkerSearchRangeLines* source)
{
    // The setters called by copy emit the signals followed here. Without this guard a target would
    // send its half-moved range back to the source.
    if (m_copying)
        return;
    m_copying = true;
    for (const auto& lines : m_lines) {
        if (lines && lines.data() != source)
            copy(*source, *lines);
    }
    m_copying = false;
}

void SearchRangeCoupler::copy(const MarkerSearchRangeLines& from, MarkerSearchRangeLines& to)
{
    to.setIsEnabled(from.isEnabled());
    // Start, stop and start again: whichever order the lines move in, both end where they should.
    to.rangeLine()->setStart(from.rangeLine()->start());
    to.rangeLine()->setStop(from.rangeLine()->stop());
    to.rangeLine()->setStart(from.rangeLine()->start());
}

} // namespace dud::core
