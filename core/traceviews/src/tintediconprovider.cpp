#include <dud/core/traceviews/tintediconprovider.h>

#include <QColor>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>

namespace dud::core {

TintedIconProvider::TintedIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage TintedIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // "<colour>/<file>": a file name of the icons' folder alone, never a path out of it.
    static const QRegularExpression form(
        QStringLiteral("^([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})/([A-Za-z0-9_-]+\\.[A-Za-z]+)$"));
    const QRegularExpressionMatch parts = form.match(id);
    if (!parts.hasMatch()) {
        qWarning("TintedIconProvider: \"%s\" names no colour and icon", qPrintable(id));
        return {};
    }
    QImageReader reader(QStringLiteral(":/resources/icons/") + parts.captured(2));
    // As the image engine reads a scalable icon for its items: at the size asked for.
    if (requestedSize.width() > 0 && requestedSize.height() > 0)
        reader.setScaledSize(requestedSize);
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning("TintedIconProvider: the icon \"%s\" could not be read: %s", qPrintable(parts.captured(2)),
                 qPrintable(reader.errorString()));
        return {};
    }
    if (size != nullptr)
        *size = image.size();
    const QColor colour = QColor::fromString(QLatin1Char('#') + parts.captured(1));
    if (colour.alpha() > 0) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    return image;
}

} // namespace dud::core
