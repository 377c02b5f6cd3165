// The colour of one trace view: an index into the channel's colour provider or a custom colour.
#pragma once

#include <dud/core/traces/colorprovider.h>

#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace Charts {
class AbstractTrace;
}

namespace dud::core {

class ColorProvider;

class TracePalette : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList paletteColors READ paletteColors NOTIFY paletteColorsChanged)
    Q_PROPERTY(int colorIndex READ colorIndex WRITE setColorIndex NOTIFY colorChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    TracePalette(ColorProvider* provider, Charts::AbstractTrace* chartTrace);
    ~TracePalette() override;

    QStringList paletteColors() const;
    // -1 without an index.
    int colorIndex() const { return m_colorIndex.value_or(-1); }
    // An index outside the palette is refused (the held one stays).
    void setColorIndex(int index);
    QColor color() const;
    // A custom colour: the held index is given up.
    void setColor(const QColor& color);

    ColorProvider* colorProvider() const { return m_provider.data(); }
    // Retains the held index when it fits the new provider, else acquires the least-used one.
    void setColorProvider(ColorProvider* provider);
    // Gives the index back but keeps holding it, so that the next provider retains it again.
    void releaseColorProvider();

signals:
    void paletteColorsChanged();
    void colorChanged();

private:
    bool hasValidIndex() const;
    QColor paletteColor(int index) const;
    void applyPaletteColor();

    QPointer<ColorProvider> m_provider;
    Charts::AbstractTrace* m_chartTrace;
    std::optional<int> m_colorIndex;
    QMetaObject::Connection m_providerConnection;
};

} // namespace dud::core
