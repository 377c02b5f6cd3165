// Builds the drawing markup of a report image and its relationship in the template's trees.
#pragma once

#include <QDomDocument>
#include <QDomElement>

namespace dud::core {

class DocxImageWriter
{
public:
    // The documents share their trees with the template's: edits land there.
    DocxImageWriter(QDomDocument document, QDomDocument relationships);

    // A paragraph holding the drawing, appended at the end of the body.
    void appendImage(quint32 imageNumber, qint64 cx, qint64 cy);
    // The drawing in place of every child of `run` (its run properties included).
    void replaceRun(QDomElement run, quint32 imageNumber, qint64 cx, qint64 cy);

private:
    // A relationship to "media/image<N>.png" under an identifier that no relationship has yet.
    int addRelationship(quint32 imageNumber);
    QDomElement drawing(int relationship, quint32 imageNumber, qint64 cx, qint64 cy);
    QDomElement element(const QString& name,
                        std::initializer_list<std::pair<const char*, QString>> attributes);

    QDomDocument m_document;
    QDomDocument m_relationships;
};

} // namespace dud::core
