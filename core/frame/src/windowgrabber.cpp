#include <dud/core/frame/windowgrabber.h>

#include <dud/utils/savefile.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace dud::core {

namespace {

int environmentNumber(const char* name, int fallback, int minimum, int maximum)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= minimum && value <= maximum ? value : fallback;
}

// The visible items of the tree with the name, in window coordinates.
void collectAreas(QQuickItem* item, const QString& name, qreal scale, QJsonArray& areas)
{
    if (item == nullptr || !item->isVisible())
        return;
    if (item->objectName() == name && item->width() > 0 && item->height() > 0) {
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        areas.append(QJsonArray{qRound(rect.x() * scale), qRound(rect.y() * scale),
                                qRound(rect.width() * scale), qRound(rect.height() * scale)});
    }
    for (QQuickItem* child : item->childItems())
        collectAreas(child, name, scale, areas);
}


} // namespace

WindowGrabber::WindowGrabber(QQuickWindow* window, const QString& folder, int intervalMs, int count)
    : QObject(window), m_window(window), m_folder(folder), m_count(count)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &WindowGrabber::grab);
    m_timer.start();
}

WindowGrabber* WindowGrabber::startFromEnvironment(QQuickWindow* window)
{
    const QString folder = qEnvironmentVariable("DUD_SCREENSHOT_DIR");
    if (window == nullptr || folder.isEmpty())
        return nullptr;
    if (!QDir().mkpath(folder)) {
        qWarning("Cannot create the screenshot folder %s", qPrintable(folder));
        return nullptr;
    }
    return new WindowGrabber(window, folder,
                             environmentNumber("DUD_SCREENSHOT_INTERVAL_MS", 1000, 10, 3600000),
                             environmentNumber("DUD_SCREENSHOT_COUNT", 5, 1, 1000));
}

QString WindowGrabber::fileName(int n) const
{
    return QDir(m_folder).filePath(QStringLiteral("window-%1.png").arg(n));
}

QString WindowGrabber::geometryFileName(int n) const
{
    return QDir(m_folder).filePath(QStringLiteral("window-%1.json").arg(n));
}

void WindowGrabber::newDataShown()
{
    m_paced = true;
    m_newData = true;
}

void WindowGrabber::grab()
{
    if (!m_window || m_saved >= m_count) {
        m_timer.stop();
        return;
    }
    if (!m_window->isVisible() || (m_paced && !m_newData))
        return;
    m_newData = false;
    const QImage image = m_window->grabWindow();
    QJsonArray areas;
    collectAreas(m_window->contentItem(), QStringLiteral("plotter"),
                 image.isNull() ? 1.0 : image.width() / qMax<qreal>(1.0, m_window->width()), areas);
    const QString name = fileName(m_saved + 1);
    const QString geometry = geometryFileName(m_saved + 1);
    // A new pair replaces an older pair of that number whole, or not at all: the picture is
    // written beside its place, the geometry put in place with the older geometry kept under a
    // second name, then the picture checked and put in place; should that fail, the older
    // geometry goes back. A failure at any step leaves the older pair (or none) as it was.
    // The first write that fails tells why, so that the message names a full disk as such.
    const utils::WriteFailureWatch failures;
    utils::SaveFile picture(name);
    bool written = !image.isNull() && picture.open(QIODevice::WriteOnly) && image.save(&picture, "PNG");
    const QString aside = QDir(m_folder).filePath(QStringLiteral(".window-%1.json.old").arg(m_saved + 1));
    ::unlink(QFile::encodeName(aside).constData());
    // A second name for the older geometry takes no room on the disk.
    const bool hadGeometry =
        written && ::link(QFile::encodeName(geometry).constData(), QFile::encodeName(aside).constData()) == 0;
    bool geometryWritten = false;
    if (written) {
        geometryWritten =
            utils::saveFile(geometry,
                            QJsonDocument(QJsonObject{{QStringLiteral("plotAreas"), areas}}).toJson())
                .has_value();
        written = geometryWritten && picture.commit().has_value();
    }
    if (!written) {
        picture.cancelWriting();
        if (geometryWritten) {
            if (hadGeometry)
                ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(geometry).constData());
            else
                QFile::remove(geometry);
        }
        ::unlink(QFile::encodeName(aside).constData());
        QString reason = QStringLiteral("the window gave no picture");
        if (const std::optional<utils::FileSaveError> failure = failures.failure())
            reason = utils::fileSaveReason(*failure);
        else if (!image.isNull())
            reason = utils::fileSaveReason(utils::FileSaveError::CannotWrite);
        const QString message = QStringLiteral("Cannot save the picture of the window to %1: %2").arg(name, reason);
        qWarning("%s", qPrintable(message));
        emit failed(message);
        m_timer.stop();
        return;
    }
    ::unlink(QFile::encodeName(aside).constData());
    ++m_saved;
    emit saved(name);
}

} // namespace dud::core

#include <dud/core/frame/moc_windowgrabber.cpp>
