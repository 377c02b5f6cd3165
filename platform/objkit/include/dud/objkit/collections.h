#pragma once
// List models that own a vector of elements and keep Qt's model signals exact for every change.
// CollectionBase leaves get() to its subclasses; ValueCollection answers the single role "value".
// Subclasses react to rows entering and leaving through onItemAdded/onItemAboutToBeRemoved, which
// run inside the model notifications, before observers connected later.

#include <dud/objkit/listmodelbase.h>

#include <QJSEngine>
#include <QObject>
#include <QVariant>

#include <compare>
#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace dud::objkit {

namespace details {

// Selects at(row, raw_tag): the stored element itself instead of its view.
struct raw_tag_t
{};
inline constexpr raw_tag_t raw_tag{};

// Selects the private bulk append used by resize.
struct private_tag_t
{};
inline constexpr private_tag_t private_tag{};

// View policy of smart-pointer elements: the view is the raw pointer, ownership stays put.
template <class U>
struct get_ptr
{
    using pointee_type = U;
    U* operator()(const std::unique_ptr<U>& p) const noexcept { return p.get(); }
    U* operator()(const std::shared_ptr<U>& p) const noexcept { return p.get(); }
};

// View policy of boolean elements: std::vector<bool> has no element references to hand out.
struct bool_identity
{
    bool operator()(bool value) const noexcept { return value; }
};

template <class A>
struct is_get_ptr : std::false_type
{};
template <class U>
struct is_get_ptr<get_ptr<U>> : std::true_type
{};

} // namespace details

template <class T, class Accessor = std::identity>
class CollectionBase : public ListModelBase
{
public:
    using value_type = T;
    using accessor_type = Accessor;
    using container_type = std::vector<T>;
    using const_reference = typename container_type::const_reference;
    using view_type = std::invoke_result_t<const Accessor&, const_reference>;
    static constexpr bool holds_pointers = details::is_get_ptr<Accessor>::value;

    // Iterates the elements in row order; dereferencing yields the accessor's view.
    class iterator
    {
    public:
        using base_iterator = typename container_type::const_iterator;
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = std::remove_cvref_t<view_type>;
        using difference_type = std::ptrdiff_t;
        using reference = view_type;
        using pointer = void;

        iterator() = default;
        iterator(base_iterator it, const Accessor* accessor)
            : it_(it)
            , accessor_(accessor)
        {}

        reference operator*() const { return std::invoke(*accessor_, *it_); }
        reference operator[](difference_type n) const { return *(*this + n); }
        iterator& operator++() { ++it_; return *this; }
        iterator operator++(int) { auto old = *this; ++it_; return old; }
        iterator& operator--() { --it_; return *this; }
        iterator operator--(int) { auto old = *this; --it_; return old; }
        iterator& operator+=(difference_type n) { it_ += n; return *this; }
        iterator& operator-=(difference_type n) { it_ -= n; return *this; }
        friend iterator operator+(iterator i, difference_type n) { return i += n; }
        friend iterator operator+(difference_type n, iterator i) { return i += n; }
        friend iterator operator-(iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) { return a.it_ - b.it_; }
        friend bool operator==(const iterator& a, const iterator& b) { return a.it_ == b.it_; }
        friend auto operator<=>(const iterator& a, const iterator& b) { return a.it_ <=> b.it_; }
        base_iterator base() const { return it_; }

    private:
        base_iterator it_{};
        const Accessor* accessor_ = nullptr;
    };

    explicit CollectionBase(QObject* parent = nullptr)
        : ListModelBase(parent)
    {
        // The hooks run inside the model's own notifications, before observers connected later.
        connect(this, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { handleAddedRange(first, last); });
        connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex&, int first, int last) { handleAboutToBeRemovedRange(first, last); });
        connect(this, &QAbstractItemModel::modelAboutToBeReset, this,
                [this] { handleAboutToBeRemovedRange(0, size() - 1); });
        connect(this, &QAbstractItemModel::modelReset, this, [this] { handleAddedRange(0, size() - 1); });
    }

    ~CollectionBase() override = default;

    int size() const override { return static_cast<int>(items_.size()); }

    // Range-tested: std::out_of_range for a row outside [0, size()).
    view_type operator[](int row) const { return std::invoke(accessor_, items_.at(toIndex(row))); }
    const_reference at(int row, details::raw_tag_t) const { return items_.at(toIndex(row)); }
    view_type front() const { return (*this)[0]; }
    view_type back() const { return (*this)[size() - 1]; }

    iterator begin() const { return iterator(items_.cbegin(), &accessor_); }
    iterator end() const { return iterator(items_.cend(), &accessor_); }

    // Rows first..last inclusive; valid until the next change.
    std::pair<iterator, iterator> subrange(int first, int last) const
    {
        return {begin() + first, begin() + last + 1};
    }

    int indexOf(const T& element) const
        requires(!holds_pointers && std::equality_comparable<T>)
    {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i] == element)
                return static_cast<int>(i);
        }
        return -1;
    }

    template <class P = view_type>
        requires holds_pointers
    int indexOf(const std::remove_pointer_t<P>* object) const
    {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (std::invoke(accessor_, items_[i]) == object)
                return static_cast<int>(i);
        }
        return -1;
    }

    void append(T element) { insert(size(), std::move(element)); }

    void insert(int row, T element)
    {
        Q_ASSERT(row >= 0 && row <= size());
        beginInsertRows(QModelIndex(), row, row);
        items_.insert(items_.begin() + row, std::move(element));
        endInsertRows();
    }

    void appendRange(std::initializer_list<T> elements)
        requires std::copy_constructible<T>
    {
        insertRange(size(), elements);
    }

    void insertRange(int row, std::initializer_list<T> elements)
        requires std::copy_constructible<T>
    {
        insertRange(row, elements.begin(), elements.end());
    }

    // One insertion of the elements of [first, last) at row.
    template <std::forward_iterator It>
    void insertRange(int row, It first, It last)
        requires std::copy_constructible<T>
    {
        Q_ASSERT(row >= 0 && row <= size());
        const auto count = std::distance(first, last);
        if (count == 0)
            return;
        beginInsertRows(QModelIndex(), row, row + static_cast<int>(count) - 1);
        items_.insert(items_.begin() + row, first, last);
        endInsertRows();
    }

    // One insertion of the given elements at row, moved in (for elements that cannot be copied).
    void insertElements(int row, container_type elements)
    {
        Q_ASSERT(row >= 0 && row <= size());
        if (elements.empty())
            return;
        beginInsertRows(QModelIndex(), row, row + static_cast<int>(elements.size()) - 1);
        items_.insert(items_.begin() + row, std::make_move_iterator(elements.begin()),
                      std::make_move_iterator(elements.end()));
        endInsertRows();
    }

    void resize(int count)
    {
        Q_ASSERT(count >= 0);
        const int n = size();
        if (count < n)
            removeRange(count, n - 1);
        else if (count > n)
            append(count - n, details::private_tag);
    }

    void resize(int count, const T& value)
        requires std::copy_constructible<T>
    {
        Q_ASSERT(count >= 0);
        const int n = size();
        if (count < n) {
            removeRange(count, n - 1);
        } else if (count > n) {
            beginInsertRows(QModelIndex(), n, count - 1);
            items_.insert(items_.end(), static_cast<std::size_t>(count - n), value);
            endInsertRows();
        }
    }

    void assign(int count, const T& value)
        requires std::copy_constructible<T>
    {
        Q_ASSERT(count >= 0);
        replace([&](container_type& fresh) { fresh.assign(static_cast<std::size_t>(count), value); });
    }

    void assign(std::initializer_list<T> elements)
        requires std::copy_constructible<T>
    {
        replace([&](container_type& fresh) { fresh.assign(elements.begin(), elements.end()); });
    }

    // Replaces every element with one model reset; the old elements die after it.
    void reset(container_type elements)
    {
        replace([&](container_type& fresh) { fresh = std::move(elements); });
    }

    void removeAt(int row) { removeRange(row, row); }
    void removeLast() { removeRange(size() - 1, size() - 1); }

    void removeRange(int first, int last)
    {
        // The removed elements die only after endRemoveRows: every observer has seen them go.
        container_type removed = takeRange(first, last);
    }

    void clear()
    {
        if (isEmpty())
            return;
        removeRange(0, size() - 1);
    }

    T takeAt(int row)
    {
        Q_ASSERT(row >= 0 && row < size());
        beginRemoveRows(QModelIndex(), row, row);
        T element = std::move(items_.at(toIndex(row)));
        items_.erase(items_.begin() + row);
        endRemoveRows();
        return element;
    }

    container_type takeRange(int first, int last)
    {
        // The changing members trust their callers; debug builds check them.
        Q_ASSERT(first >= 0 && first <= last && last < size());
        container_type taken;
        taken.reserve(static_cast<std::size_t>(last - first + 1));
        beginRemoveRows(QModelIndex(), first, last);
        auto from = items_.begin() + first;
        auto to = items_.begin() + last + 1;
        std::move(from, to, std::back_inserter(taken));
        items_.erase(from, to);
        endRemoveRows();
        return taken;
    }

protected:
    // Range-tested write access for subclasses that edit rows in place; the caller announces
    // the change with dataChanged.
    typename container_type::reference mutableAt(int row) { return items_.at(toIndex(row)); }

    virtual void onItemAdded(int row, view_type item)
    {
        Q_UNUSED(row)
        Q_UNUSED(item)
    }
    virtual void onItemAboutToBeRemoved(int row, view_type item)
    {
        Q_UNUSED(row)
        Q_UNUSED(item)
    }

private:
    static std::size_t toIndex(int row)
    {
        // A negative row wraps to a huge index, which vector::at rejects like any other.
        return static_cast<std::size_t>(static_cast<std::make_unsigned_t<int>>(row));
    }

    void append(int count, details::private_tag_t)
    {
        const int n = size();
        beginInsertRows(QModelIndex(), n, n + count - 1);
        items_.resize(items_.size() + static_cast<std::size_t>(count));
        endInsertRows();
    }

    template <class Fill>
    void replace(Fill&& fill)
    {
        beginResetModel();
        container_type old;
        old.swap(items_);
        fill(items_);
        endResetModel();
        // old dies here, after modelReset reached every observer.
    }

    void handleAddedRange(int first, int last)
    {
        for (int row = first; row <= last; ++row) {
            view_type item = (*this)[row];
            if constexpr (holds_pointers) {
                using Pointee = std::remove_pointer_t<view_type>;
                if constexpr (std::is_base_of_v<QObject, Pointee>) {
                    // QML must never collect an object that the collection owns.
                    if (item != nullptr)
                        QJSEngine::setObjectOwnership(const_cast<std::remove_const_t<Pointee>*>(item),
                                                      QJSEngine::CppOwnership);
                }
            }
            onItemAdded(row, item);
        }
    }

    void handleAboutToBeRemovedRange(int first, int last)
    {
        for (int row = first; row <= last; ++row)
            onItemAboutToBeRemoved(row, (*this)[row]);
    }

    [[no_unique_address]] Accessor accessor_{};
    container_type items_;
};

// A collection that shows each element to QML as the role "value" (Qt::UserRole).
template <class T, class Accessor = std::identity>
class ValueCollection : public CollectionBase<T, Accessor>
{
    using Base = CollectionBase<T, Accessor>;

public:
    static constexpr int ValueRole = Qt::UserRole;

    ValueCollection()
        : Base(nullptr)
    {}
    explicit ValueCollection(QObject* parent)
        : Base(parent)
    {}

    QVariant get(int row, int role) const override
    {
        if (role != ValueRole || row < 0 || row >= this->size())
            return {};
        using Shown = std::remove_cvref_t<typename Base::view_type>;
        return QVariant::fromValue<Shown>((*this)[row]);
    }

    QHash<int, QByteArray> roleNames() const override { return {{ValueRole, QByteArrayLiteral("value")}}; }
};

} // namespace dud::objkit
