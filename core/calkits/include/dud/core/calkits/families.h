// The SOLT and TRL families of a kit: which standards each accepts, the class of every member,
// the order within a class, and the models the class-editing windows use.
#pragma once

#include <dud/core/calkits/standardview.h>
#include <dud/objkit/collections.h>

#include <QItemSelectionModel>
#include <QPointer>
#include <QSortFilterProxyModel>

#include <optional>

namespace dud::core {

// Value result of FamilyBase::position(): a class id together with a zero-based row inside that
// class, not a row of the family collection. The third standard of class 257 is {257, 2}.
struct StandardPosition
{
    qint32 classType = 0;
    qint32 position = 0;
    friend bool operator==(const StandardPosition&, const StandardPosition&) = default;
};

// One row of a family collection, pairing a standard with its class. The pointer is plain, so
// copying or dropping a row never deletes the standard. Equality compares the class and the
// pointer, so the same standard in another class counts as a different value.
struct FamilyStandardProxy
{
    Q_GADGET

public:
    // Zero is the id FamilyBase gives to its first class collection, the one unallocated()
    // returns, so a default-made row is unallocated.
    int classType = 0;
    StandardView* standard = nullptr;
    friend bool operator==(const FamilyStandardProxy&, const FamilyStandardProxy&) = default;
};

class FamilyCollection : public objkit::ValueCollection<FamilyStandardProxy>
{
    Q_OBJECT

public:
    // Model roles start above Qt::UserRole (256) to stay clear of Qt's own. That makes them 257
    // and 258, which are also valid class ids, so a swapped role and class argument would still
    // compile and look plausible.
    enum Roles
    {
        Class = Qt::UserRole + 1,
        Standard = Qt::UserRole + 2,
    };
    Q_ENUM(Roles)

    explicit FamilyCollection(StandardViewCollection* standards);
    ~FamilyCollection() override;

    // Makes exactly the standards of indexes the members of classType (the indexes may come
    // from a proxy of this collection).
    Q_INVOKABLE void assignClass(const QModelIndexList& indexes, int classType);
    Q_INVOKABLE void assignClass(dud::core::StandardView* standard, int classType);
    Q_INVOKABLE void autoAllocate();
    Q_INVOKABLE void unAllocate();
    void setClassType(const StandardView* standard, int classType);
    // An empty result and 0 mean different things: 0 is the unallocated class and leads
    // FamilyBase::position() to a row lookup, while an empty result ends that lookup at once.
    std::optional<int> classType(const StandardView* standard) const;
    int rowOf(const StandardView* standard) const;

    QVariant get(int row, int role) const override;
    bool set(int row, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    virtual bool isSupported(const StandardView* standard, int classType) const = 0;
    virtual bool isSupported(const StandardView* standard) const = 0;

    // Families are built with their kit: they must connect before any standard exists.
    void attach();

protected:
    // Pure virtual like both isSupported() overloads, so the rules of SOLT and TRL can be reached
    // only once the derived collection is constructed.
    virtual std::optional<int> preferredClass(const StandardView* standard) const = 0;

private:
    void addStandards(int first, int last);
    void removeStandards(int first, int last);
    void standardTypeChanged(StandardView* standard);

    // QPointer turns null when the collection is destroyed, so it has to be tested before use if
    // the family can outlive the standards.
    QPointer<StandardViewCollection> m_standards;
};

class SOLTCollection : public FamilyCollection
{
    Q_OBJECT

public:
    // Ids overlap with those of TRLCollection: 257 is Reflection2 here and Reflection there. A
    // bare class number therefore has meaning only together with its family. The values must match
    // the list in the FamilyBase constructor.
    enum Class
    {
        Reflection1 = 256,
        Reflection2 = 257,
        Reflection3 = 258,
        Thru = 259,
    };
    Q_ENUM(Class)

    using FamilyCollection::FamilyCollection;
    bool isSupported(const StandardView* standard, int classType) const override;
    bool isSupported(const StandardView* standard) const override;

protected:
    std::optional<int> preferredClass(const StandardView* standard) const override;
};

class TRLCollection : public FamilyCollection
{
    Q_OBJECT

public:
    // The same four numbers as in SOLTCollection with other meanings, which lets FamilyBase build
    // the class collections of both families from one list.
    enum Class
    {
        ThruLine = 256,
        Reflection = 257,
        MatchedLoad = 258,
        Line = 259,
    };
    Q_ENUM(Class)

    using FamilyCollection::FamilyCollection;
    bool isSupported(const StandardView* standard, int classType) const override;
    bool isSupported(const StandardView* standard) const override;

protected:
    std::optional<int> preferredClass(const StandardView* standard) const override;
};

// The standards of one class in class order.
class ClassCollection : public objkit::ValueCollection<StandardView*>
{
    Q_OBJECT
    Q_PROPERTY(int classType READ classType CONSTANT)

public:
    ClassCollection(FamilyCollection* family, int classType);

    int classType() const { return m_classType; }
    // Passes the row straight to the collection's index operator without a range check of its own,
    // so a negative result of indexOf() must be filtered out first.
    StandardView* at(int row) const { return (*this)[row]; }
    // A negative result means the standard is not in this class; FamilyBase::position() relies on
    // that.
    int indexOf(const StandardView* standard) const;

    Q_INVOKABLE void moveBefore(const dud::core::StandardView* standard,
                                const dud::core::StandardView* before);
    Q_INVOKABLE void moveToEnd(const dud::core::StandardView* standard);
    // Exchanges the standard with the one at position.
    void setPosition(const StandardView* standard, int position);

private:
    void removeStandard(const StandardView* standard);
    void moveRow(int from, int to);

    QPointer<FamilyCollection> m_family;
    int m_classType;
};

class IFamily : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::FamilyCollection* mainCollection READ mainCollection CONSTANT)
    Q_PROPERTY(dud::core::ClassCollection* unallocated READ unallocated CONSTANT)

public:
    using QObject::QObject;
    virtual std::optional<StandardPosition> position(const StandardView* standard) const = 0;
    virtual ClassCollection* classCollection(int classType) const = 0;
    virtual FamilyCollection* mainCollection() const = 0;
    virtual ClassCollection* unallocated() const = 0;
};

// Shared implementation of both families. It carries no Q_OBJECT because moc does not support
// class templates; the properties are declared in IFamily and in the concrete families instead.
template <class Collection> class FamilyBase : public IFamily
{
public:
    explicit FamilyBase(StandardViewCollection* standards) : m_collection(standards)
    {
        // By now m_collection is fully built, so virtual calls made during attach() reach the SOLT
        // or TRL overrides. The base constructor of FamilyCollection could not reach them.
        m_collection.attach();
        // The order fixes the index of every class in m_classes: 0 is unallocated and 1 to 4 are
        // ids 256 to 259. The named accessors of the families use these indexes directly, so a new
        // id belongs at the end.
        for (int id : {0, 256, 257, 258, 259})
            m_classes.push_back(std::make_unique<ClassCollection>(&m_collection, id));
    }

    std::optional<StandardPosition> position(const StandardView* standard) const override
    {
        // Looks up the class first and then the row within it. With a standard in class 259 at row
        // 1 the result is {259, 1}; an unknown standard, a class without a collection or a missing
        // row all give an empty result.
        const std::optional<int> id = m_collection.classType(standard);
        if (!id)
            return std::nullopt;
        const ClassCollection* collection = classCollection(*id);
        if (collection == nullptr)
            return std::nullopt;
        const int row = collection->indexOf(standard);
        if (row < 0)
            return std::nullopt;
        return StandardPosition{*id, row};
    }
    // Searches by id, not by index, and gives null for an id outside the constructor's list. The
    // result stays owned by the family.
    ClassCollection* classCollection(int classType) const override
    {
        for (const auto& collection : m_classes) {
            if (collection->classType() == classType)
                return collection.get();
        }
        return nullptr;
    }
    // The interface hands out a mutable collection from a const method, while m_collection is
    // const in here, hence the cast.
    Collection* mainCollection() const override { return const_cast<Collection*>(&m_collection); }
    ClassCollection* unallocated() const override { return m_classes[0].get(); }

protected:
    // Must stay declared before m_classes: the class collections are built with a pointer to it,
    // and reverse destruction order removes them while it still exists.
    Collection m_collection;
    std::vector<std::unique_ptr<ClassCollection>> m_classes;
};

class SOLTFamily : public FamilyBase<SOLTCollection>
{
    Q_OBJECT
    Q_PROPERTY(dud::core::ClassCollection* reflection1 READ reflection1 CONSTANT)
    Q_PROPERTY(dud::core::ClassCollection* reflection2 READ reflection2 CONSTANT)
    Q_PROPERTY(dud::core::ClassCollection* reflection3 READ reflection3 CONSTANT)
    Q_PROPERTY(dud::core::ClassCollection* thru READ thru CONSTANT)

public:
    explicit SOLTFamily(StandardViewCollection* standards) : FamilyBase(standards) {}

    // Index 1 holds id 256, Reflection1, and so on up to index 4 with id 259, Thru. Changing the
    // enum or the constructor list means changing these accessors too.
    ClassCollection* reflection1() const { return m_classes[1].get(); }
    ClassCollection* reflection2() const { return m_classes[2].get(); }
    ClassCollection* reflection3() const { return m_classes[3].get(); }
    ClassCollection* thru() const { return m_classes[4].get(); }

    bool useFlushThru() const { return true; }
    bool useUnknownThru() const { return true; }
    bool permitReflectionForIsolation() const { return true; }
    bool measureAllStandards() const { return false; }
    bool linkForwardAndReverseThru() const { return true; }
};

class TRLFamily : public FamilyBase<TRLCollection>
{
    Q_OBJECT
    Q_PROPERTY(dud::core::ClassCollection* thruLine READ thruLine CONSTANT)
    Q_PROPERTY(dud::core::ClassCollection* reflection READ reflection CONSTANT)
    Q_PROPERTY(dud::core::ClassCollection* matched READ matched CONSTANT)
    Q_PROPERTY(dud::core::ClassCollection* line READ line CONSTANT)

public:
    explicit TRLFamily(StandardViewCollection* standards) : FamilyBase(standards) {}

    // The same slots as in SOLTFamily read with the TRL ids: index 1 is ThruLine (256), index 4 is
    // Line (259).
    ClassCollection* thruLine() const { return m_classes[1].get(); }
    ClassCollection* reflection() const { return m_classes[2].get(); }
    ClassCollection* matched() const { return m_classes[3].get(); }
    ClassCollection* line() const { return m_classes[4].get(); }

    bool useFlushThru() const { return true; }
    bool permitReflectionForIsolation() const { return true; }
    bool lineDefinesReferenceZ0() const { return false; }
    bool thruDefinesTestPortReference() const { return false; }
    bool autoUseTRMonLowerFrequencies() const { return false; }
};

// Selects the rows of its model that belong to classType.
class FamilyClassSelectionModel : public QItemSelectionModel
{
    Q_OBJECT
    Q_PROPERTY(int classType READ classType WRITE setClassType NOTIFY classTypeChanged)

public:
    explicit FamilyClassSelectionModel(QAbstractItemModel* model = nullptr);

    int classType() const { return m_classType; }
    // Selects the members of the new class, and only those.
    void setClassType(int classType);
    // Selects the rows whose class is the model's class, and only those.
    Q_INVOKABLE void reselect();

signals:
    void classTypeChanged();

private:
    void attach();
    void selectMatching(const QModelIndex& parent, int first, int last);

    int m_classType = 0;
    // Handles of connections to the model, with which exactly those connections can be cut without
    // touching others made to the same model.
    QList<QMetaObject::Connection> m_modelConnections;
};

// The rows of a family collection that classType accepts.
class FamilyProxyFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int classType READ classType WRITE setClassType NOTIFY classTypeChanged)

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    int classType() const { return m_classType; }
    void setClassType(int classType);
    void setSourceModel(QAbstractItemModel* model) override;

signals:
    void classTypeChanged();

protected:
    // The row counts in the source model, not in the filtered one, so it must not be used as a row
    // of this proxy.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_classType = 0;
};

} // namespace dud::core
