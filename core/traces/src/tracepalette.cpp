/*
 * Links the colour of a chart trace to an index in a palette shared through a provider. The
 * provider is told when an index is taken, kept or given up, so each change of index, provider or
 * colour has to keep those calls paired. A colour set by hand gives up the index and no longer
 * follows the palette.
 */
#include <dud/charts/abstracttrace.h>
#include <dud/core/traces/colorprovider.h>
#include <dud/core/traces/tracepalette.h>

namespace dud::core {

TracePalette::TracePalette(ColorProvider* provider, Charts::AbstractTrace* chartTrace)
    : m_chartTrace(chartTrace)
{
    connect(m_chartTrace, &Charts::AbstractTrace::colorChanged, this, &TracePalette::colorChanged);
    setColorProvider(provider);
}

TracePalette::~TracePalette()
{
    if (hasValidIndex())
        m_provider->releaseColorIndex(*m_colorIndex);
}

QStringList TracePalette::paletteColors() const
{
    return m_provider ? m_provider->paletteColors() : QStringList();
}

// An index counts as held only while a provider is set and its current palette contains that
// index.
bool TracePalette::hasValidIndex() const
{
    return m_provider && m_colorIndex && *m_colorIndex >= 0 &&
           *m_colorIndex < m_provider->paletteColors().size();
}

QColor TracePalette::paletteColor(int index) const
{
    if (!m_provider || index < 0 || index >= m_provider->paletteColors().size())
        return {};
    return QColor(m_provider->paletteColors().at(index));
}

void TracePalette::applyPaletteColor()
{
    if (hasValidIndex())
        m_chartTrace->setColor(paletteColor(*m_colorIndex));
}

void TracePalette::setColorProvider(ColorProvider* provider)
{
    if (provider == m_provider)
        return;
    disconnect(m_providerConnection);
    m_provider = provider;
    if (!provider)
        return;
    // The index stays the same when the palette changes; the trace just takes the new colour found
    // there.
    m_providerConnection = connect(provider, &ColorProvider::paletteColorsChanged, this, [this] {
        applyPaletteColor();
        emit paletteColorsChanged();
    });
    emit paletteColorsChanged();
    // An index chosen earlier, perhaps with no provider set, is kept and registered; otherwise the
    // provider picks one.
    if (hasValidIndex())
        provider->retainColorIndex(*m_colorIndex);
    else
        m_colorIndex = provider->acquireColorIndex();
    applyPaletteColor();
}

void TracePalette::releaseColorProvider()
{
    if (!m_provider)
        return;
    // Needs the provider still set. The index itself is kept, so a later provider can take it up
    // again.
    if (hasValidIndex())
        m_provider->releaseColorIndex(*m_colorIndex);
    disconnect(m_providerConnection);
    m_provider = nullptr;
    emit paletteColorsChanged();
}

void TracePalette::setColorIndex(int index)
{
    if (m_colorIndex == index)
        return;
    // Only indices of the palette: a recalled or scripted value outside it must not select
    // a colour that does not exist.
    if (index < 0 || index >= ColorProvider::paletteSize)
        return;
    if (hasValidIndex())
        m_provider->releaseColorIndex(*m_colorIndex);
    m_colorIndex = index;
    if (m_provider) {
        m_provider->retainColorIndex(index);
        m_chartTrace->setColor(paletteColor(index));
    }
}

QColor TracePalette::color() const
{
    return m_chartTrace->color();
}

void TracePalette::setColor(const QColor& color)
{
    if (hasValidIndex())
        m_provider->releaseColorIndex(*m_colorIndex);
    // Without an index, applyPaletteColor() does nothing, so a later palette change cannot
    // overwrite this colour.
    m_colorIndex.reset();
    m_chartTrace->setColor(color);
}

} // namespace dud::core

#include <dud/core/traces/moc_tracepalette.cpp>
