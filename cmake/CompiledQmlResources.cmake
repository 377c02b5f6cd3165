# QML files compiled into a library's resources ahead of time.
#
# dud_add_compiled_qml_resources(<target> <name> PREFIX <resource prefix> BASE <folder>
#                                FILES <files>)
# puts the files under <prefix>/<path relative to BASE>, like qt_add_resources, and compiles each
# .qml and .js file to byte code when built (qmlcachegen), so that the program neither parses nor
# compiles them at start (its disk cache is off). Other files (qmldir, images) go in as they are.
# The compiled units are found by their resource path, so the files load by the same URLs.
function(dud_add_compiled_qml_resources target name)
    cmake_parse_arguments(R "" "PREFIX;BASE" "FILES" ${ARGN})
    if(NOT R_PREFIX OR NOT R_BASE)
        message(FATAL_ERROR "dud_add_compiled_qml_resources: PREFIX and BASE are required")
    endif()
    get_filename_component(base ${R_BASE} ABSOLUTE)
    set(qml_files)
    set(other_files)
    foreach(file IN LISTS R_FILES)
        get_filename_component(absolute ${file} ABSOLUTE)
        file(RELATIVE_PATH alias ${base} ${absolute})
        set_source_files_properties(${absolute} PROPERTIES QT_RESOURCE_ALIAS ${alias})
        if(absolute MATCHES "\\.(qml|js|mjs)$")
            list(APPEND qml_files ${absolute})
        else()
            list(APPEND other_files ${absolute})
        endif()
    endforeach()

    # A QML module of its own holds the compiled files: no plug-in, no types of its own; its URI
    # only names it, the files keep their resource paths. (Its empty qmldir and type registration
    # stay: the compiler's steps depend on the one, and without the other Qt 6.4's build files ask
    # for private headers that Debian does not ship.)
    set(module ${target}_${name})
    add_library(${module} STATIC)
    string(MAKE_C_IDENTIFIER ${module} uri_part)
    qt_add_qml_module(${module}
        URI dud.compiledresources.${uri_part}
        VERSION 1.0
        RESOURCE_PREFIX /dud/compiledresources
        OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${module}
        NO_PLUGIN
        NO_LINT
        NO_IMPORT_SCAN)
    # Byte code only: each file compiles on its own, without the types it uses. The generated units
    # are arrays of byte code behind the QML engine's private header, which costs each batch about
    # three seconds to read: all of them compile as one batch (nine batches of a module took 29 s,
    # one batch of the same files 4 s).
    set_target_properties(${module} PROPERTIES
        QT_QMLCACHEGEN_ARGUMENTS --only-bytecode
        POSITION_INDEPENDENT_CODE ON
        UNITY_BUILD_BATCH_SIZE 0)
    target_link_libraries(${module} PRIVATE Qt6::Core Qt6::Qml)
    qt_target_qml_sources(${module}
        PREFIX ${R_PREFIX}
        QML_FILES ${qml_files}
        RESOURCES ${other_files}
        NO_QMLDIR_TYPES
        NO_LINT)
    target_link_libraries(${target} PRIVATE ${module})
endfunction()
