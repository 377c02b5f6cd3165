// The channel's palette of trace colours with a use count per colour, so that each new trace
// takes the least-used colour; the palette follows the light or dark theme.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

namespace dud::core {

class ColorProvider : public QObject
{
    Q_OBJECT

public:
    static constexpr int paletteSize = 16;

    explicit ColorProvider(QObject* parent = nullptr);

    // Kind 0 is the dark-theme palette, any other kind the light-theme palette.
    int paletteKind() const { return m_paletteKind; }
    void setPaletteKind(int kind);
    const QStringList& paletteColors() const;

    // The lowest index of the smallest use count, after counting it.
    int acquireColorIndex();
    // Both take the index modulo the palette size; a count never drops below 0.
    void retainColorIndex(int index);
    void releaseColorIndex(int index);
    const QList<int>& useCounts() const { return m_useCounts; }

signals:
    void paletteColorsChanged();

private:
    static int slot(int index);

    int m_paletteKind = 0;
    QList<int> m_useCounts;
};

} // namespace dud::core
