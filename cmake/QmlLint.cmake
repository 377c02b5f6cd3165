# Runs qmllint over every QML file of the project's modules (run with cmake -P by the test
# "qml_lint"). The files are found when the test runs, by globbing each module folder, so QML
# added anywhere in those folders is checked without touching this script. Test fixtures (any
# "tests" folder) are left out.
#
#   -DQMLLINT=<qmllint> -DSOURCE_DIR=<source tree> -DBINARY_DIR=<build tree>
#   -DFOLDERS=<folder|folder|...>   the module folders, relative to the source tree
#
# Two kinds of QML file:
# - files of the modules built with qt_add_qml_module: the build tree's import folder holds a
#   copy of each beside the generated qmldir and qmltypes, and the copy is what gets checked, so
#   that the module's own types resolve;
# - files whose imports the core registers from C++ when it starts (its resources): qmllint
#   cannot see those types, so what follows from an unresolved type is reported, not failed.
# Either way, imports that only the running program provides, access to context properties and
# outer ids, the untyped groups of the palettes and ids on deferred properties are reported
# without failing. Qt 6.4's qmllint cannot import a module whose qmldir prefers its resource
# copy (every style type of "dud.controls"), so what follows from an unresolved type (unknown
# properties, aliases and required properties) is reported too; every other finding fails.
string(REPLACE "|" ";" FOLDERS "${FOLDERS}")

file(GLOB_RECURSE copies LIST_DIRECTORIES false ${BINARY_DIR}/qml/*.qml)
foreach(copy IN LISTS copies)
    file(SHA256 ${copy} hash)
    set(copy_${hash} ${copy})
endforeach()

set(module_files)
set(runtime_files)
foreach(folder IN LISTS FOLDERS)
    if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
        continue()
    endif()
    file(GLOB_RECURSE found LIST_DIRECTORIES false ${SOURCE_DIR}/${folder}/*.qml)
    foreach(file IN LISTS found)
        file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
        if(relative MATCHES "(^|/)tests/")
            continue()
        endif()
        file(SHA256 ${file} hash)
        if(DEFINED copy_${hash})
            list(APPEND module_files ${copy_${hash}})
        else()
            list(APPEND runtime_files ${file})
        endif()
    endforeach()
endforeach()

list(LENGTH module_files module_count)
list(LENGTH runtime_files runtime_count)
message(STATUS "qmllint: ${module_count} files of built modules, ${runtime_count} files of run-time modules")
if(module_count EQUAL 0 AND runtime_count EQUAL 0)
    message(FATAL_ERROR "No QML file found under: ${FOLDERS}")
endif()

set(common_options --ignore-settings -I ${BINARY_DIR}/qml
    --import info --unqualified info --type info --deferred-property-id info
    --property info --alias info --required info)
set(failed FALSE)
if(module_files)
    execute_process(COMMAND ${QMLLINT} ${common_options} ${module_files} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        set(failed TRUE)
    endif()
endif()
if(runtime_files)
    execute_process(COMMAND ${QMLLINT} ${common_options} ${runtime_files}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        set(failed TRUE)
    endif()
endif()
if(failed)
    message(FATAL_ERROR "qmllint found problems (the lines marked \"Warning\" above)")
endif()
