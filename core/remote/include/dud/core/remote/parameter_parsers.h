// How each parameter type of a handler is read from the parser context.
#pragma once

#include <dud/automation/automation_error.h>
#include <dud/automation/parameter_type.h>
#include <dud/automation/scpi_context.h>
#include <dud/automation/scpi_rules.h>
#include <dud/core/remote/keyword_table.h>

#include <QList>

#include <chrono>
#include <complex>
#include <string>
#include <type_traits>
#include <vector>

namespace dud::automation::details {

// Scalars read by the library's ParameterType; enumerations through their keyword table.
// Command-specific records specialize this template.
template <class T, class Enable = void> struct ScpiParameter
{
    static void parse(T& value, _scpi_t* context) { ParameterType<T>::parse(value, context); }
};

template <class T> struct ScpiParameter<T, std::enable_if_t<std::is_enum_v<T>>>
{
    static void parse(T& value, _scpi_t* context) { value = dud::core::parseScpiEnum<T>(context); }
};

template <> struct ScpiParameter<std::chrono::duration<double>>
{
    static void parse(std::chrono::duration<double>& value, _scpi_t* context)
    {
        double seconds = 0;
        ParameterType<double>::parse(seconds, context);
        value = std::chrono::duration<double>(seconds);
    }
};

template <class T> inline constexpr bool isComplexElement = false;
template <class T> inline constexpr bool isComplexElement<std::complex<T>> = true;

// A list takes every remaining parameter of the command (two per complex element).
template <class List> struct ScpiListParameter
{
    using Element = typename List::value_type;

    static void parse(List& list, _scpi_t* context)
    {
        int remaining = parameterCount(context) - context->paramsRead;
        if (remaining < 0)
            throwErrorOrDefault(context, -220);
        if constexpr (isComplexElement<Element>) {
            if (remaining % 2 != 0)
                throwErrorOrDefault(context, -220);
            remaining /= 2;
        }
        list.reserve(remaining);
        for (int i = 0; i < remaining; ++i) {
            Element element{};
            ScpiParameter<Element>::parse(element, context);
            list.push_back(std::move(element));
        }
    }
};

template <class E, class A> struct ScpiParameter<std::vector<E, A>> : ScpiListParameter<std::vector<E, A>>
{
};
template <class E> struct ScpiParameter<QList<E>> : ScpiListParameter<QList<E>>
{
};

} // namespace dud::automation::details
