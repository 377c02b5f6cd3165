// Cable corrections: their values, their controller, file storage and manager.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace dud::core {

// A row of the cable-correction list: the handle of the correction it shows.
struct CableCorrectionItem
{
    std::uint64_t handle = 0;

    friend bool operator==(const CableCorrectionItem&, const CableCorrectionItem&) = default;
};

// The values of one cable correction as kept in lists and written to files.
struct CableCorrectionParameters
{
    QString typeName;
    double velocityFactor = 1.0;
    double loss = 0.0;
    double frequency = 1e9;

    friend bool operator==(const CableCorrectionParameters&, const CableCorrectionParameters&) = default;
};

class CableCorrectionsController : public QObject
{
    Q_OBJECT

public:
    CableCorrectionsController()
        : CableCorrectionsController(nullptr)
    {}
    explicit CableCorrectionsController(QObject* parent)
        : QObject(parent)
    {}
    ~CableCorrectionsController() override = default;
};

class CableCorrectionsFileStorage : public QObject
{
    Q_OBJECT

public:
    explicit CableCorrectionsFileStorage(CableCorrectionsController* controller, QObject* parent = nullptr)
        : QObject(parent)
        , m_controller(controller)
    {}
    ~CableCorrectionsFileStorage() override = default;

private:
    CableCorrectionsController* m_controller;
};

class CableCorrectionsManager : public QObject
{
    Q_OBJECT

public:
    CableCorrectionsManager(CableCorrectionsController* controller, QObject* parent)
        : QObject(parent)
        , m_controller(controller)
    {}
    ~CableCorrectionsManager() override = default;

private:
    CableCorrectionsController* m_controller;
};

} // namespace dud::core

Q_DECLARE_METATYPE(dud::core::CableCorrectionItem)
