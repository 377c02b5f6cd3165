# Precompiled headers shared by the Qt libraries.
#
# Each batch of a library's sources reads the standard headers and Qt's (QObject, QString, QFuture, the
# QML engine) as text, several seconds of a batch's front end, and so does each library's moc unit. The
# headers below are compiled once, into a header that the libraries reuse (REUSE_FROM): GCC reads it only
# when the reusing unit is compiled as it was (optimisation, position-independent code, the standard), so
# only the libraries built with the defaults of the tree reuse it; programs (position-independent
# executables), the tests' code (-Og) and the instrumented fuzzing libraries do not. The headers are
# those of Qt and the standard library alone: none of them reads a definition that differs between the
# libraries (QT_<module>_LIB, the asio and export macros), so one header serves them all. A library
# reads the QML header only when it links Qt Qml itself.
set(DUD_LIBRARY_PRECOMPILED_CORE
    <algorithm> <array> <atomic> <chrono> <cmath> <complex> <cstdint> <cstring> <expected> <functional>
    <limits> <map> <memory> <mutex> <numbers> <optional> <set> <span> <stdexcept> <string> <string_view>
    <unordered_map> <utility> <variant> <vector>
    <QByteArray> <QCoreApplication> <QDebug> <QDir> <QFile> <QFuture> <QFutureWatcher> <QHash> <QList>
    <QObject> <QPointer> <QPromise> <QSettings> <QString> <QStringList> <QThread> <QTimer> <QVariant>)
set(DUD_LIBRARY_PRECOMPILED_QML ${DUD_LIBRARY_PRECOMPILED_CORE} <QQmlEngine>)

# dud_library_pch_target(<CORE|QML> <out>): the name of the target holding the shared header of that set,
# made on first use.
function(dud_library_pch_target kind out)
    string(TOLOWER ${kind} lower)
    set(name dud_library_pch_${lower})
    if(NOT TARGET ${name})
        add_library(${name} OBJECT ${CMAKE_SOURCE_DIR}/cmake/library_precompiled.cpp)
        set_target_properties(${name} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF POSITION_INDEPENDENT_CODE ON)
        if(kind STREQUAL "QML")
            target_link_libraries(${name} PRIVATE Qt6::Core Qt6::Qml)
        else()
            target_link_libraries(${name} PRIVATE Qt6::Core)
        endif()
        target_precompile_headers(${name} PRIVATE ${DUD_LIBRARY_PRECOMPILED_${kind}})
    endif()
    set(${out} ${name} PARENT_SCOPE)
endfunction()

# dud_library_pch(<CORE|QML> <targets...>): the libraries reuse the shared precompiled header of that set.
# Targets that already have a header of their own, or that are not libraries, are left as they are.
function(dud_library_pch kind)
    if(NOT kind MATCHES "^(CORE|QML)$")
        message(FATAL_ERROR "dud_library_pch: CORE or QML, not ${kind}")
    endif()
    foreach(target IN LISTS ARGN)
        if(NOT TARGET ${target})
            continue()
        endif()
        get_target_property(type ${target} TYPE)
        get_target_property(own ${target} PRECOMPILE_HEADERS)
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" OR own OR reused)
            continue()
        endif()
        dud_library_pch_target(${kind} holder)
        target_precompile_headers(${target} REUSE_FROM ${holder})
    endforeach()
endfunction()
