// Error values: an interface, a base with an optional nested cause, an error of a
// std::error_code, and the error of an ErrorCode enumeration.
#pragma once

#include <dud/utils/polymorphic.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace dud::utils {

class IError
{
public:
    using Detail = polymorphic<IError>;
    using DetailRef = std::optional<std::reference_wrapper<const Detail>>;

    virtual ~IError() = default;
    // The nested cause, when there is one.
    virtual DetailRef detail() const = 0;
    virtual std::string message() const = 0;
};

class ErrorBase : public IError
{
public:
    ErrorBase() = default;
    ErrorBase(const ErrorBase&) = default;
    ErrorBase(ErrorBase&&) noexcept = default;
    ErrorBase& operator=(const ErrorBase&) = default;
    ErrorBase& operator=(ErrorBase&&) noexcept = default;
    ~ErrorBase() override = default;

    DetailRef detail() const override
    {
        if (!m_detail.isEmpty())
            return std::cref(m_detail);
        return std::nullopt;
    }
    const IError* cause() const { return m_detail.get(); }

    // Attaches a copy (or the moved value) of another error as the cause.
    template <class E, class = std::enable_if_t<std::is_base_of_v<IError, std::decay_t<E>>>>
    void setDetail(E&& cause)
    {
        m_detail = Detail(std::forward<E>(cause));
    }
    void resetDetail() { m_detail.reset(); }

protected:
    // The nested cause; an empty holder means none.
    Detail m_detail;
};

class StdCodeError : public ErrorBase
{
public:
    StdCodeError() = default;
    explicit StdCodeError(std::error_code errorCode) : code(errorCode) {}

    std::string message() const override { return code.message(); }

    std::error_code code;

    friend bool operator==(const StdCodeError& a, const StdCodeError& b) { return a.code == b.code; }
};

namespace details {

// Category for enumerations that name none: only the two common texts.
const std::error_category& fallbackErrorCategory();

template <class E, class = void>
struct HasMakeErrorCode : std::false_type
{
};
template <class E>
struct HasMakeErrorCode<E, std::void_t<decltype(make_error_code(std::declval<E>()))>> : std::true_type
{
};

} // namespace details

// Specialise to give an enumeration its category without a make_error_code overload.
template <class E>
struct ErrorCategoryOf;

namespace details {
template <class E, class = void>
struct HasCategoryTrait : std::false_type
{
};
template <class E>
struct HasCategoryTrait<E, std::void_t<decltype(ErrorCategoryOf<E>::get())>> : std::true_type
{
};
} // namespace details

template <class E>
std::error_code toErrorCode(E value)
{
    static_assert(std::is_enum_v<E>);
    if constexpr (details::HasMakeErrorCode<E>::value)
        return make_error_code(value);
    else if constexpr (details::HasCategoryTrait<E>::value)
        return std::error_code(static_cast<int>(value), ErrorCategoryOf<E>::get());
    else
        return std::error_code(static_cast<int>(value), details::fallbackErrorCategory());
}

template <class E>
class EnumError : public StdCodeError
{
public:
    using ErrorCode = E;

    EnumError(E value) : StdCodeError(toErrorCode(value)) {}
    template <class Cause, class = std::enable_if_t<std::is_base_of_v<IError, std::decay_t<Cause>>>>
    EnumError(E value, Cause&& cause) : StdCodeError(toErrorCode(value))
    {
        setDetail(std::forward<Cause>(cause));
    }

    E value() const { return static_cast<E>(code.value()); }

    friend bool operator==(const EnumError& a, const EnumError& b) { return a.code == b.code; }
    friend bool operator==(const EnumError& a, E b) { return a.code == toErrorCode(b); }
};

// The error followed by its causes, outermost first.
std::vector<const IError*> errorChain(const IError& error);

// Category messages: 1 reads "Unknown error code.", values without a text read
// "Unrecognized error code.".
std::string unknownErrorMessage();
std::string unrecognizedErrorMessage();

} // namespace dud::utils
