// The application's icons in one colour each, for the many marker glyphs of a diagram.
#pragma once

#include <QQuickImageProvider>

namespace dud::core {

// Serves "image://tintedicons/<colour>/<file>": the icon of that file among the application's
// icons (qrc:/resources/icons/) at the size asked for, recoloured as a ColorImage recolours it
// (every drawn pixel takes the colour, its coverage kept); <colour> is the colour's name without
// its "#" ("rrggbb" or "aarrggbb"), and a transparent colour leaves the icon as drawn. The image
// engine caches each image by its address, so that every glyph showing the same icon in the same
// colour shares one image and one texture instead of resolving, loading and recolouring its own.
class TintedIconProvider : public QQuickImageProvider
{
public:
    // The name the provider is added to an engine under.
    static constexpr const char* providerId = "tintedicons";

    TintedIconProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace dud::core
