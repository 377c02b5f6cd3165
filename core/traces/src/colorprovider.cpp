/*
 * Gives out palette indices and counts the holders of each slot, so that a new request gets the
 * slot in least use. Callers keep an index, not a colour: switching the palette kind changes the
 * colours behind the indices and leaves the counts alone. Pair each acquire or retain with one
 * release, or the slot goes on counting as taken.
 */
#include <dud/core/traces/colorprovider.h>

#include <algorithm>

namespace dud::core {

namespace {

const QStringList& darkPalette()
{
    static const QStringList colors{"#FFFF00", "#00FFFF", "#FF33FF", "#00FF00", "#99CC99", "#FF6633",
                                    "#FF9999", "#CCCCFF", "#CC66CC", "#3366FF", "#FF4081", "#FFCC33",
                                    "#3399FF", "#00FF99", "#FF9900", "#9933FF"};
    return colors;
}

const QStringList& lightPalette()
{
    static const QStringList colors{"#459CCF", "#4ECC00", "#F027FF", "#623269", "#302BFF", "#276766",
                                    "#2F2F00", "#49991F", "#C59900", "#57CECD", "#FF4081", "#293BD2",
                                    "#C16500", "#ED006A", "#3D6EFF", "#79CC00"};
    return colors;
}

} // namespace

ColorProvider::ColorProvider(QObject* parent) : QObject(parent), m_useCounts(paletteSize, 0) {}

void ColorProvider::setPaletteKind(int kind)
{
    if (kind == m_paletteKind)
        return;
    m_paletteKind = kind;
    emit paletteColorsChanged();
}

const QStringList& ColorProvider::paletteColors() const
{
    return m_paletteKind == 0 ? darkPalette() : lightPalette();
}

int ColorProvider::acquireColorIndex()
{
    // Ties go to the lowest index: counts 1, 1, 0, 0 give 2.
    const auto least = std::min_element(m_useCounts.begin(), m_useCounts.end());
    ++*least;
    return static_cast<int>(least - m_useCounts.begin());
}

void ColorProvider::retainColorIndex(int index)
{
    ++m_useCounts[slot(index)];
}

void ColorProvider::releaseColorIndex(int index)
{
    int& count = m_useCounts[slot(index)];
    // Below zero, a slot released too often would win the next requests again and again.
    count = std::max(0, count - 1);
}

// The remainder keeps the dividend's sign: with 16 slots, -1 stays -1 and becomes 15.
int ColorProvider::slot(int index)
{
    // A negative index (never produced here) still lands inside the table.
    return ((index % paletteSize) + paletteSize) % paletteSize;
}

} // namespace dud::core

#include <dud/core/traces/moc_colorprovider.cpp>
