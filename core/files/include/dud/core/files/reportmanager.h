// Turns what the workspace shows into an output: a word-processing report from the built-in
// template or the user's, an image file, an image for the desktop's viewer, or a printed page
// with or without a preview. Keeps the report options saved with the application state.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QPrinter;
class QQmlApplicationEngine;
class QSettings;
class QUrl;

namespace dud::devices {
class VnaBase;
}

namespace dud::utils {
class WorkFolder;
}

namespace dud::core {

class ReportManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool invertImage READ invertImage WRITE setInvertImage NOTIFY invertImageChanged)
    Q_PROPERTY(bool printDate READ printDate WRITE setPrintDate NOTIFY printDateChanged)
    Q_PROPERTY(PaintMode paintMode READ paintMode WRITE setPaintMode NOTIFY paintModeChanged)
    Q_PROPERTY(ReportType reportType READ reportType WRITE setReportType NOTIFY reportTypeChanged)
    Q_PROPERTY(QString templateFileName READ templateFileName WRITE setTemplateFileName NOTIFY
                   templateFileNameChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)
    Q_PROPERTY(QString appPath READ appPath CONSTANT)
    // Whether the last print preview was closed without printing: no report, and no error either.
    Q_PROPERTY(bool cancelled READ cancelled NOTIFY cancelledChanged)

public:
    enum class PaintMode
    {
        Color = 0,
        Gray = 1,
        BlackWhite = 2
    };
    Q_ENUM(PaintMode)

    enum class ReportType
    {
        Word = 0,
        Template = 1,
        ImageViewer = 2,
        Image = 3,
        Printer = 4
    };
    Q_ENUM(ReportType)

    // Neither the engine nor the analyzer is owned; the analyzer may be none.
    ReportManager(QQmlApplicationEngine* engine, devices::VnaBase* vna, QObject* parent = nullptr);
    ~ReportManager() override;

    void setVna(devices::VnaBase* vna);
    devices::VnaBase* vna() const;
    // Whether the dark theme is in effect (the application settings answer it).
    void setDarkThemeSource(std::function<bool()> darkTheme) { m_darkTheme = std::move(darkTheme); }

    bool invertImage() const { return m_invertImage; }
    void setInvertImage(bool invert);
    bool printDate() const { return m_printDate; }
    void setPrintDate(bool print);
    PaintMode paintMode() const { return m_paintMode; }
    void setPaintMode(PaintMode mode);
    ReportType reportType() const { return m_reportType; }
    void setReportType(ReportType type);
    QString templateFileName() const { return m_templateFileName; }
    void setTemplateFileName(const QString& fileName);
    QString errorString() const { return m_errorString; }
    QString appPath() const { return m_appPath; }
    bool cancelled() const { return m_cancelled; }
    // What asks the desktop to open a file with its default program (the desktop services unless
    // set); it answers whether a program took the file.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { m_urlOpener = std::move(opener); }

    Q_INVOKABLE bool saveAsImage(const QString& fileName);
    Q_INVOKABLE bool saveAsDocx(const QString& fileName);
    Q_INVOKABLE bool print();
    Q_INVOKABLE bool printWithPreview();
    Q_INVOKABLE bool openImageOnViewer();
    // What to tell the user after a report call that answered `done`: empty when it worked or a
    // print preview was closed without printing, else the reason it failed.
    Q_INVOKABLE QString failureMessage(bool done) const;
    void abortPrint();
    // The page with the processed workspace image; false when the painter cannot start on the
    // printer or there is no image.
    bool paintPage(QPrinter* printer);

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

    // The workspace area of the main window as an image; null when there is none or the grab
    // does not become ready within 5 s.
    QImage grabWorkspace() const;
    // Colour mode, threshold, inversion and date stamp, in that order.
    static QImage processImage(QImage image, PaintMode mode, bool invertImage, bool printDate, bool darkTheme,
                               const QDateTime& stamp = QDateTime::currentDateTime());

signals:
    void reportTypeChanged();
    void invertImageChanged();
    void printDateChanged();
    void paintModeChanged();
    void templateFileNameChanged();
    void errorStringChanged();
    void cancelledChanged();

private:
    void setCancelled(bool cancelled);
    // Captures the workspace and writes it to the file; false with the reason set when either fails.
    bool writeCapture(const QString& fileName);
    // Where the image viewer's picture goes; empty when no folder can be made for it.
    QString viewerImagePath();
    bool darkTheme() const;
    QImage capture() const;
    void setErrorString(const QString& text);
    bool saveTemplateReport(const QString& fileName);
    bool savePlainReport(const QString& fileName);

    QQmlApplicationEngine* m_engine;
    QPointer<QObject> m_vna;
    bool m_invertImage = false;
    bool m_printDate = false;
    PaintMode m_paintMode = PaintMode::Color;
    QString m_templateFileName = QStringLiteral("template.docx");
    ReportType m_reportType = ReportType::Template;
    QString m_errorString;
    QString m_appPath;
    std::function<bool()> m_darkTheme;
    std::function<bool(const QUrl&)> m_urlOpener;
    bool m_cancelled = false;
    std::unique_ptr<utils::WorkFolder> m_viewerFolder;
};

} // namespace dud::core
