// The handler templates of the remote commands: a handler stores the client, the header's
// numeric suffixes and the parameters of one command, and calls the command's callable with them.
#pragma once

#include <dud/automation/automation_error.h>
#include <dud/automation/iscpi_client.h>
#include <dud/automation/scpi_handler_base.h>
#include <dud/automation/scpi_rules.h>
#include <dud/core/remote/parameter_parsers.h>

#include <QFuture>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace dud::automation {

// A header number held zero-based (SENSe2 gives 1; a missing number gives 0).
struct IndexSuffix
{
    int value = 0;
    constexpr operator int() const { return value; }
};

// A header number held as written (MARKer3 gives 3; a missing number gives 1).
struct NumericSuffix
{
    int value = 0;
    constexpr operator int() const { return value; }
};

namespace details {

// A list of types, used only as a template argument.
template <class... T> struct Types
{
};

template <class Suffix> Suffix suffixFromHeaderNumber(std::int32_t number)
{
    if constexpr (std::is_same_v<Suffix, IndexSuffix>)
        return IndexSuffix{number == std::numeric_limits<std::int32_t>::min() ? number : number - 1};
    else
        return NumericSuffix{number};
}

struct NoClient
{
};

template <class ClientList, class SuffixList, class ParameterList> class HandlerWithArgs;

template <class... Clients, class... Suffixes, class... Parameters>
class HandlerWithArgs<Types<Clients...>, Types<Suffixes...>, Types<Parameters...>> : public ScpiHandlerBase
{
    static_assert(sizeof...(Clients) == 0 ||
                      (sizeof...(Clients) == 1 && (std::is_same_v<Clients, IScpiClient*> && ...)),
                  "the client list is empty or holds IScpiClient*");

public:
    static constexpr bool hasClient = sizeof...(Clients) == 1;
    static constexpr std::size_t suffixCount = sizeof...(Suffixes);

    void parseSuffixes(_scpi_t* context) override
    {
        if constexpr (suffixCount > 0) {
            std::array<std::int32_t, suffixCount> numbers;
            numbers.fill(1);
            if (!readHeaderNumbers(context, numbers.data(), suffixCount, 1)) {
                throwErrorIfExist(context);
                throw AutomationError(-113);
            }
            [&]<std::size_t... I>(std::index_sequence<I...>)
            {
                ((std::get<I>(m_suffixes) = suffixFromHeaderNumber<Suffixes>(numbers[I])), ...);
            }
            (std::index_sequence_for<Suffixes...>{});
        }
    }

    void parseParameters(_scpi_t* context) override
    {
        if constexpr (sizeof...(Parameters) > 0) {
            std::apply(
                [context](auto&... p) { (ScpiParameter<std::decay_t<decltype(p)>>::parse(p, context), ...); },
                m_parameters);
        }
    }

    void reset() override
    {
        if constexpr (suffixCount > 0 || sizeof...(Parameters) > 0) {
            m_suffixes = {};
            m_parameters = {};
        }
    }

    void setClient(IScpiClient* client) override
    {
        if constexpr (hasClient)
            m_client = client;
        else
            (void)client;
    }

protected:
    // The arguments of the callable: client, suffixes, parameters.
    auto arguments()
    {
        auto tie = [](auto& tuple) { return std::apply([](auto&... x) { return std::tie(x...); }, tuple); };
        if constexpr (hasClient)
            return std::tuple_cat(std::tie(m_client), tie(m_suffixes), tie(m_parameters));
        else
            return std::tuple_cat(tie(m_suffixes), tie(m_parameters));
    }

    [[no_unique_address]] std::conditional_t<hasClient, IScpiClient*, NoClient> m_client{};
    std::tuple<Suffixes...> m_suffixes{};
    std::tuple<Parameters...> m_parameters{};
};

template <class Callable, class ClientList, class SuffixList, class ParameterList>
class LambdaHandler : public HandlerWithArgs<ClientList, SuffixList, ParameterList>
{
public:
    explicit LambdaHandler(Callable callable) : m_callable(std::move(callable)) {}

    std::unique_ptr<ScpiHandlerBase> clone() const override { return std::make_unique<LambdaHandler>(*this); }

    QFuture<void> invoke() override
    {
        // The fields are emptied when invoke is left, also by an exception; a callable that
        // finishes later copies what it needs into its continuation.
        struct ResetGuard
        {
            LambdaHandler* handler;
            ~ResetGuard() { handler->reset(); }
        } guard{this};
        using Result = decltype(std::apply(m_callable, this->arguments()));
        if constexpr (std::is_void_v<Result>) {
            std::apply(m_callable, this->arguments());
            // One finished future serves every command that completes at once.
            static const QFuture<void> done = QtFuture::makeReadyFuture();
            return done;
        } else {
            static_assert(std::is_same_v<Result, QFuture<void>>,
                          "a command returns nothing or QFuture<void>");
            return std::apply(m_callable, this->arguments());
        }
    }

private:
    Callable m_callable;
};

// Fixes the first template argument of a handler template; `type` is the class registration
// allocates.
template <template <class...> class Template, class First> struct BindFirstTypeArgument
{
    template <class... Rest> class type : public Template<First, Rest...>
    {
    public:
        using Base = Template<First, Rest...>;
        using Base::Base;
        std::unique_ptr<ScpiHandlerBase> clone() const override { return std::make_unique<type>(*this); }
    };
};

using WithoutClient = Types<>;
using WithClient = Types<IScpiClient*>;

// Creates the handler of one command: ClientList is WithClient or WithoutClient, SuffixList a
// Types<> of IndexSuffix/NumericSuffix, ParameterList a Types<> of parameter types.
template <class ClientList, class SuffixList, class ParameterList, class Callable>
std::unique_ptr<ScpiHandlerBase> makeHandler(Callable callable)
{
    using Handler =
        typename BindFirstTypeArgument<LambdaHandler, Callable>::template type<ClientList, SuffixList,
                                                                               ParameterList>;
    auto handler = std::make_unique<Handler>(std::move(callable));
    handler->reset();
    return handler;
}

} // namespace details
} // namespace dud::automation
