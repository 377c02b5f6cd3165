/*
 * Keeps the look a QML object asks for, apart from the control's own properties. The engine
 * obtains an instance through qmlAttachedProperties and writes to it through the setters. A change
 * signal then re-evaluates the bindings that read that property.
 */
#pragma once

#include "skinset_global.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace dud::controls {

// The variant a styled control is drawn in: fill style, colour style, size and a free label.
class SKINSET_EXPORT DudControlsAttached : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(DudControls)
    QML_UNCREATABLE("DudControls only for attached properties")
    QML_ATTACHED(dud::controls::DudControlsAttached)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(Style style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(ColorStyle colorStyle READ colorStyle WRITE setColorStyle NOTIFY colorStyleChanged)
    Q_PROPERTY(Size size READ size WRITE setSize NOTIFY sizeChanged)
public:
    // Unscoped, so the enumerator names of all three enums share the class scope and must not
    // repeat. The fixed type int lets a value without a name be held unchanged.
    enum Style : int
    {
        Filled = 0,
        Outline = 1,
        Flat = 2
    };
    Q_ENUM(Style)
    enum ColorStyle : int
    {
        Gray = 0,
        Blue = 1,
        Red = 2,
        Green = 3,
        Primary = 4,
        Secondary = 5
    };
    Q_ENUM(ColorStyle)
    enum Size : int
    {
        ExtraSmall = 0,
        Small = 1,
        Medium = 2,
        Large = 3,
        ExtraLarge = 4
    };
    Q_ENUM(Size)

    explicit DudControlsAttached(QObject* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    Style style() const { return m_style; }
    void setStyle(Style style);
    ColorStyle colorStyle() const { return m_colorStyle; }
    void setColorStyle(ColorStyle colorStyle);
    Size size() const { return m_size; }
    void setSize(Size size);

    // QML_ATTACHED requires this function. The result starts from the defaults below and takes
    // nothing from the parent item, so a child does not inherit its parent's variant.
    static DudControlsAttached* qmlAttachedProperties(QObject* object);

signals:
    void labelChanged();
    void styleChanged();
    void colorStyleChanged();
    void sizeChanged();

private:
    QString m_label;
    // What a control gets when its QML sets nothing; read as numbers, style 0, colour style 0 and
    // size 3.
    Style m_style = Filled;
    ColorStyle m_colorStyle = Gray;
    Size m_size = Large;
};

} // namespace dud::controls
