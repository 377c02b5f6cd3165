# In the sanitizer build every test checks for leaks; the suppression file names only
# allocations that Qt and the C++ runtime keep until exit (full stacks, so that the names in it
# are found even below Qt's own frames; the OpenGL tests on a virtual display keep the fast
# unwinder, which the software OpenGL driver's many allocations need). Undefined behaviour halts
# the test. Tests run without a D-Bus session bus (an address where none listens): Qt's
# accessibility bridge on X11 then finds none at once, instead of libdbus autolaunching one.
# Instrumented code runs several times slower (the Qt Quick tests and the command groups on the
# simulated analyzer most of all): the sanitizer build gives every test, and each wait of a test
# for the program (DUD_TEST_WAIT_SCALE), this many times its time.
set(DUD_SANITIZER_TIMEOUT_FACTOR 5 CACHE STRING "Factor on every test's timeout in the sanitizer build")
set(DUD_SANITIZER_ENV)
if(DUD_SANITIZE)
    set(DUD_SANITIZER_ENV
        "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        "DUD_TEST_WAIT_SCALE=${DUD_SANITIZER_TIMEOUT_FACTOR}")
endif()
# dud_test_command(<out> <test name>): the words that start a test's command, so that the test runs in
# folders of its own, made fresh for each run: HOME, the XDG folders and the temporary folder under
# testhome/<test name> (tools/testenv.sh).
function(dud_test_command out name)
    set(${out} ${CMAKE_SOURCE_DIR}/tools/testenv.sh ${CMAKE_BINARY_DIR}/testhome/${name} PARENT_SCOPE)
endfunction()

# A test's time limit unless it names one: a guard only, for a test program that would never end; on
# a machine busy with other builds the longest programs take several minutes.
set(DUD_TEST_DEFAULT_TIMEOUT 900)
function(dud_test_timeout out seconds)
    if(DUD_SANITIZE)
        math(EXPR seconds "${seconds} * ${DUD_SANITIZER_TIMEOUT_FACTOR}")
    endif()
    set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# The tests are packed by the processors they keep busy. ./test.sh gives CTest this many slots per
# processor (its -j), and a test takes slots for the share of one processor it uses when it runs alone,
# its LOAD in percent (default 100: a whole processor's slots). A test that mostly waits (sweeps at
# a simulated instrument's pace, the USB analyzers' binding time, a peer process) takes one slot, so that
# several of them run beside each other and beside a computing one; a computing test takes a processor,
# so that computing tests do not pile up on one. A test's LOAD is its processor time over its wall time,
# measured alone: tools/testenv.sh writes both when DUD_TEST_TIMES names a file.
set(DUD_TEST_SLOTS_PER_PROCESSOR 5 CACHE STRING "CTest slots per processor that ./test.sh gives (a test takes its LOAD's share)")
# Beside each other the tests keep less of a processor busy than their LOAD, measured alone, says (a test
# that waits for a program waits longer when that program shares the processors): on two processors with
# exactly their slots the suite kept them seven eighths busy, and only three quarters while the remote
# end-to-end shards ran. ./test.sh gives CTest the slots of this share of the processors, in percent.
set(DUD_TEST_PROCESSOR_SHARE 130 CACHE STRING "Processors whose slots ./test.sh gives CTest, in percent of those there are")
# dud_test_load(<test> <percent>): the slots of a test that keeps <percent> of one processor busy, to the
# nearest slot and at least one (a test of several busy threads may take more than one processor's).
function(dud_test_load test percent)
    math(EXPR slots "(${percent} * ${DUD_TEST_SLOTS_PER_PROCESSOR} + 50) / 100")
    if(slots LESS 1)
        set(slots 1)
    endif()
    set_tests_properties(${test} PROPERTIES PROCESSORS ${slots})
endfunction()

# dud_test_code(<target>): the code under test is optimised as the program ships; the tests' own
# code, mostly assertions and fixtures, compiles at the debugging level, which takes a third to
# half off the cost of its largest files. -O0 would take only a twentieth more off (24 of the largest
# units one after another on one core: 329 s at -Og, 313 s at -O0), and the tests whose own code computes
# would run longer by more than that saves: a shard of the calibration mathematics ran twice as long, and
# 43 other programs' processor time rose by a fifteenth.
function(dud_test_code target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-Og>)
endfunction()

# The headers that nearly every test file reads (the standard library's, GoogleTest's and Qt Core's)
# are compiled once, as a precompiled header that the test programs share: read as text in every
# unit they were a large part of a small test program's cost. The header's target takes the usage requirements of
# the shared test main, so that its definitions match those of the programs that reuse it (GCC
# reads a precompiled header only when they do, and otherwise reads the headers as text, with a
# warning). QtTest's headers stay out: they test definitions that differ between programs.
set(DUD_TEST_PRECOMPILED
    <algorithm> <array> <chrono> <cmath> <complex> <cstdint> <cstring> <expected> <functional> <limits>
    <map> <memory> <numbers> <optional> <span> <sstream> <stdexcept> <string> <string_view> <utility>
    <variant> <vector>
    <gtest/gtest.h>
    <QByteArray> <QCoreApplication> <QDir> <QFile> <QObject> <QPointer> <QSettings> <QString>
    <QStringList> <QTemporaryDir> <QThread> <QTimer> <QVariant>)

# dud_add_test_pch(NAME <name> HEADERS <headers...> [LIBS <targets...>]): a precompiled header for test
# programs to reuse (dud_add_test ... PCH_FROM <name>), compiled as they are: at the tests' optimisation,
# with the shared test main's usage requirements and those of LIBS. Its own target compiles nothing
# else, so the programs that reuse it wait for the header alone.
function(dud_add_test_pch)
    if(NOT DUD_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "NAME" "HEADERS;LIBS" ${ARGN})
    add_library(${T_NAME} OBJECT ${CMAKE_SOURCE_DIR}/tests/support/test_precompiled.cpp)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} dud_test_main GTest::gtest GTest::gmock)
    dud_test_code(${T_NAME})
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
    target_precompile_headers(${T_NAME} PRIVATE ${T_HEADERS})
endfunction()

function(dud_test_shared_pch)
    if(NOT TARGET dud_test_pch)
        dud_add_test_pch(NAME dud_test_pch HEADERS ${DUD_TEST_PRECOMPILED})
    endif()
endfunction()

# dud_test_automoc(<target> <sources...>): moc runs for a test program only when one of its files (or
# the header beside a source, as AUTOMOC pairs them) declares a class with signals, properties or
# enums for the meta-object system; for the others its scan and its generated unit cost time for
# nothing. A target that sets AUTOMOC itself afterwards keeps its own choice.
function(dud_test_automoc target)
    set(files)
    foreach(source IN LISTS ARGN)
        if(source MATCHES "^\\$<")
            continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        get_filename_component(dir ${path} DIRECTORY)
        get_filename_component(stem ${path} NAME_WLE)
        list(APPEND files ${path} ${dir}/${stem}.h)
    endforeach()
    foreach(file IN LISTS files)
        if(EXISTS ${file})
            file(STRINGS ${file} declarations REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
            if(declarations)
                return()
            endif()
        endif()
    endforeach()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# The first display number the shards of a test on a virtual X display look from (shard i from this
# number plus 10 i): above the numbers from 99 up that the other such tests take, one at a time.
set(DUD_XVFB_SHARD_DISPLAY 200 CACHE STRING "First X display number of the shards of tests on a virtual display")

# dud_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#              [XVFB [XVFB_SCREEN <width>x<height>]] [ENV <VAR=value...>] [TIMEOUT <seconds>] [SHARDS <n>] [ALONE <filter>]
#              [PCH_FROM <target> | NO_PCH] [UMOCKDEV] [COST <seconds>] [LOAD <percent>])
#
# Builds one GoogleTest program and registers it with CTest. The shared main creates a
# QGuiApplication, so Qt objects, signals and event loops work in every test; GUI tests
# run offscreen unless XVFB asks for a real (virtual) display, its screen 1920 x 1080 unless
# XVFB_SCREEN gives another size (a test of windows larger than that). SHARDS registers a long program
# as n CTest tests <name>_shard<i>, each running every n-th of its tests (GoogleTest's
# sharding): they run side by side (each on a display of its own with XVFB), and each keeps within
# its time under the sanitizers too.
# ALONE registers the tests that GoogleTest's filter names as <name>_alone, which runs with no other
# test beside it (a measurement of the program's own load); the rest run beside other tests.
# The program reuses the shared precompiled header of the tests (above), or the one PCH_FROM names
# (made by dud_add_test_pch with the definitions of the program's libraries); a NO_MAIN program, whose
# definitions differ, takes none, nor does a NO_PCH one (whose files read few of the shared headers:
# loading a large precompiled header then costs more than it saves). UMOCKDEV runs the program under
# umockdev's preload library (umockdev-wrapper), where the testbeds it makes stand for /sys and /dev.
# COST gives the seconds a test (each shard) usually runs: CTest starts the costliest tests first, also
# in a fresh build directory that holds no record of an earlier run, so that on a small machine the longest
# programs do not start last and end the run alone. LOAD gives the share of a processor the test (each
# shard) keeps busy, in percent (above): 100 unless given.
function(dud_add_test)
    if(NOT DUD_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "XVFB;NO_MAIN;NO_PCH;UMOCKDEV" "NAME;TIMEOUT;SHARDS;ALONE;PCH_FROM;COST;LOAD;XVFB_SCREEN" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    if(NOT T_LOAD)
        set(T_LOAD 100)
    endif()
    set(wrapper)
    if(T_UMOCKDEV)
        find_program(DUD_UMOCKDEV_WRAPPER umockdev-wrapper REQUIRED)
        set(wrapper ${DUD_UMOCKDEV_WRAPPER})
        if(T_XVFB OR T_ALONE)
            message(FATAL_ERROR "dud_add_test(${T_NAME}): UMOCKDEV goes with neither XVFB nor ALONE")
        endif()
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    dud_test_code(${T_NAME})
    dud_test_automoc(${T_NAME} ${T_SOURCES})
    if(T_PCH_FROM)
        target_precompile_headers(${T_NAME} REUSE_FROM ${T_PCH_FROM})
    elseif(NOT T_NO_MAIN AND NOT T_NO_PCH)
        dud_test_shared_pch()
        target_precompile_headers(${T_NAME} REUSE_FROM dud_test_pch)
    endif()
    if(NOT T_NO_MAIN)
        target_link_libraries(${T_NAME} PRIVATE dud_test_main)
    endif()
    if(NOT T_SHARDS)
        set(T_SHARDS 1)
    endif()
    set(tests ${T_NAME})
    if(T_SHARDS GREATER 1)
        set(tests)
        math(EXPR last "${T_SHARDS} - 1")
        foreach(index RANGE ${last})
            list(APPEND tests ${T_NAME}_shard${index})
        endforeach()
    endif()
    if(T_XVFB)
        if(NOT T_XVFB_SCREEN)
            set(T_XVFB_SCREEN 1920x1080)
        endif()
        # Two xvfb-run -a starting at once may pick the same display number: the tests of one
        # display number start one after another. Each shard looks for a free display from a number
        # of its own, so that the shards of a program run side by side.
        set(index 0)
        foreach(test IN LISTS tests)
            dud_test_command(prefix ${test})
            if(T_SHARDS GREATER 1)
                math(EXPR display "${DUD_XVFB_SHARD_DISPLAY} + 10 * ${index}")
                add_test(NAME ${test} COMMAND ${prefix} xvfb-run -a -n ${display} -s "-screen 0 ${T_XVFB_SCREEN}x24"
                    $<TARGET_FILE:${T_NAME}>)
                set_tests_properties(${test} PROPERTIES RESOURCE_LOCK xvfb_${index})
                math(EXPR index "${index} + 1")
            else()
                add_test(NAME ${test} COMMAND ${prefix} xvfb-run -a -s "-screen 0 ${T_XVFB_SCREEN}x24" $<TARGET_FILE:${T_NAME}>)
                set_tests_properties(${test} PROPERTIES RESOURCE_LOCK xvfb)
            endif()
        endforeach()
        set(platform "QT_QPA_PLATFORM=xcb")
        set(unwind "ASAN_OPTIONS=detect_leaks=1")
    elseif(T_ALONE)
        if(T_SHARDS GREATER 1)
            message(FATAL_ERROR "dud_add_test(${T_NAME}): ALONE is not available with SHARDS")
        endif()
        dud_test_command(prefix ${T_NAME})
        add_test(NAME ${T_NAME} COMMAND ${prefix} $<TARGET_FILE:${T_NAME}> --gtest_filter=-${T_ALONE})
        dud_test_command(prefix ${T_NAME}_alone)
        add_test(NAME ${T_NAME}_alone COMMAND ${prefix} $<TARGET_FILE:${T_NAME}> --gtest_filter=${T_ALONE})
        list(APPEND tests ${T_NAME}_alone)
        set(platform "QT_QPA_PLATFORM=offscreen")
        set(unwind "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0")
    else()
        foreach(test IN LISTS tests)
            dud_test_command(prefix ${test})
            add_test(NAME ${test} COMMAND ${prefix} ${wrapper} $<TARGET_FILE:${T_NAME}>)
        endforeach()
        set(platform "QT_QPA_PLATFORM=offscreen")
        set(unwind "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0")
        if(T_UMOCKDEV)
            # The preload library comes before the sanitizer's runtime.
            string(APPEND unwind ":verify_asan_link_order=0")
        endif()
    endif()
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT ${DUD_TEST_DEFAULT_TIMEOUT})
    endif()
    dud_test_timeout(T_TIMEOUT ${T_TIMEOUT})
    set(index 0)
    foreach(test IN LISTS tests)
        set(shard)
        if(T_SHARDS GREATER 1)
            set(shard "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
            math(EXPR index "${index} + 1")
        endif()
        set_tests_properties(${test} PROPERTIES
            LABELS "${T_LABELS}"
            TIMEOUT ${T_TIMEOUT}
            ENVIRONMENT "${platform};QML_IMPORT_PATH=${CMAKE_BINARY_DIR}/qml;QML2_IMPORT_PATH=${CMAKE_BINARY_DIR}/qml;DUD_TESTDATA=${CMAKE_SOURCE_DIR}/../shared/testdata;DUD_SOURCE_DIR=${CMAKE_SOURCE_DIR};DUD_BINARY_DIR=${CMAKE_BINARY_DIR};${DUD_SANITIZER_ENV};${T_ENV};${shard}")
        if(DUD_SANITIZE)
            set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "${unwind}")
        endif()
        if(T_COST)
            set_tests_properties(${test} PROPERTIES COST ${T_COST})
        endif()
        dud_test_load(${test} ${T_LOAD})
    endforeach()
    if(T_ALONE)
        set_tests_properties(${T_NAME}_alone PROPERTIES RUN_SERIAL TRUE)
    endif()
endfunction()

# dud_add_python_test(NAME <name> SCRIPT <file> [ARGS ...] [LABELS ...] [DEPENDS targets] [LOAD <percent>])
# Runs a script with Debian's interpreter, which sees Debian's scikit-rf and pyvisa.
function(dud_add_python_test)
    if(NOT DUD_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "NAME;SCRIPT;TIMEOUT;LOAD" "ARGS;LABELS;ENV" ${ARGN})
    if(NOT T_LOAD)
        set(T_LOAD 100)
    endif()
    dud_test_command(prefix ${T_NAME})
    add_test(NAME ${T_NAME} COMMAND ${prefix} ${DUD_PYTHON} ${T_SCRIPT} ${T_ARGS})
    if(NOT T_LABELS)
        set(T_LABELS peer)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT ${DUD_TEST_DEFAULT_TIMEOUT})
    endif()
    dud_test_timeout(T_TIMEOUT ${T_TIMEOUT})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
        SKIP_RETURN_CODE 77
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DUD_TESTDATA=${CMAKE_SOURCE_DIR}/../shared/testdata;DUD_SOURCE_DIR=${CMAKE_SOURCE_DIR};DUD_BINARY_DIR=${CMAKE_BINARY_DIR};PYTHONPATH=${CMAKE_SOURCE_DIR}/tests/support;${T_ENV}")
    dud_test_load(${T_NAME} ${T_LOAD})
    if(DUD_SANITIZE)
        # The programs a script starts check for leaks with the same suppressions.
        set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT
            ${DUD_SANITIZER_ENV} "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0")
    endif()
endfunction()

# dud_add_fuzz(NAME <name> SOURCES <files...> [COMPILER gcc] [SECONDS <n>] [INCLUDES ...] [DEFINES ...]
#              [CORPUS ...] [LIBS ...])
# builds a libFuzzer target and runs it for a minute (SECONDS) under the label "fuzz". LIBS are linker
# arguments (such as -lQt6Core for readers built on Qt's streams), or, for COMPILER gcc, libraries made by
# dud_add_fuzz_library: the code under test is then compiled once for all the targets that link it.
#
# By default the target is compiled by clang-14 with -fsanitize=fuzzer, when clang and its fuzzing runtime
# are installed. COMPILER gcc compiles it with the project's GCC instead, for code that clang-14 cannot
# compile against Debian's standard library (std::expected, coroutines): an ordinary program target under
# AddressSanitizer and UndefinedBehaviorSanitizer, with GCC's block and comparison tracing
# (-fsanitize-coverage=trace-pc,trace-cmp), linked with libFuzzer's archive from libfuzzer-14-dev, whose
# main drives the target. See tools/fuzz/gcc_trace_pc.cpp for how block coverage reaches libFuzzer.
set(DUD_LIBFUZZER_ARCHIVE /usr/lib/llvm-14/lib/libFuzzer.a)

function(dud_fuzz_gcc_runtime)
    if(TARGET dud_fuzz_gcc_runtime)
        return()
    endif()
    # libFuzzer's own trace-pc hook only aborts; a copy of the archive with that definition weak lets the
    # counting hook of tools/fuzz take its place.
    set(archive ${CMAKE_BINARY_DIR}/fuzz/libFuzzerGcc.a)
    add_custom_command(OUTPUT ${archive}
        COMMAND ${CMAKE_OBJCOPY} --weaken-symbol=__sanitizer_cov_trace_pc ${DUD_LIBFUZZER_ARCHIVE} ${archive}
        DEPENDS ${DUD_LIBFUZZER_ARCHIVE}
        COMMENT "Preparing libFuzzer for GCC-instrumented targets" VERBATIM)
    add_custom_target(dud_fuzz_gcc_archive DEPENDS ${archive})
    # The hook is compiled without coverage and without sanitizers: it runs at every instrumented block.
    add_library(dud_fuzz_gcc_runtime OBJECT ${CMAKE_SOURCE_DIR}/tools/fuzz/gcc_trace_pc.cpp)
    set_target_properties(dud_fuzz_gcc_runtime PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
    target_compile_options(dud_fuzz_gcc_runtime PRIVATE -fno-sanitize=all)
    add_dependencies(dud_fuzz_gcc_runtime dud_fuzz_gcc_archive)
    set_property(GLOBAL PROPERTY DUD_FUZZ_GCC_ARCHIVE ${archive})
endfunction()

# Sets <out> true when GCC-instrumented fuzz targets can be built here.
function(dud_fuzz_gcc_available out)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND EXISTS ${DUD_LIBFUZZER_ARCHIVE} AND CMAKE_OBJCOPY)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# The instrumentation of GCC-compiled fuzz code: line tables (-g1) are enough for the sanitizers' reports.
# Assertions stay on (-UNDEBUG); undefined behaviour ends the run as a crash. At
# this optimisation level GCC inlines asio's coroutine-frame allocator (aligned_alloc in the frame's operator
# new, free in its operator delete) and then takes the pair for a mismatch.
function(dud_fuzz_gcc_instrument target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
    target_compile_options(${target} PRIVATE -O1 -g1 -UNDEBUG -fno-omit-frame-pointer
        -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fsanitize-coverage=trace-pc,trace-cmp -Wno-mismatched-new-delete)
endfunction()

# dud_fuzz_unity_groups(<target> <size> <files...>): the files compile in batches of <size>, in their order.
function(dud_fuzz_unity_groups target size)
    set(index 0)
    foreach(file IN LISTS ARGN)
        math(EXPR group "${index} / ${size}")
        set_source_files_properties(${file} PROPERTIES UNITY_GROUP ${target}_${size}_${group})
        math(EXPR index "${index} + 1")
    endforeach()
endfunction()

# dud_add_fuzz_library(NAME <name> SOURCES <files...> [LIGHT <files...>] [ALONE <files...>] [INCLUDES ...]
#                      [DEFINES ...] [PRECOMPILED <headers...>])
# compiles code under test once with the instrumentation of GCC fuzz targets, as a static library whose
# includes and definitions pass to the targets that link it (dud_add_fuzz ... COMPILER gcc LIBS <name>).
# Each target takes from it only the objects it uses. PRECOMPILED names the headers that its batches read
# as one precompiled header of its own (the instrumentation's flags differ from every other target's).
# SOURCES compile in pairs, in their order: the instrumented code of the SDK's power and synthesis files
# is heavy, and a larger batch of them takes over 45 s (five took 54 s on a core of a two-core build).
# LIGHT files, whose instrumented code is small beside the headers' (the inline and template code that each
# batch instruments again), compile in batches of eight; ALONE files, the heaviest, each by itself.
function(dud_add_fuzz_library)
    if(NOT DUD_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIGHT;ALONE;INCLUDES;DEFINES;PRECOMPILED" ${ARGN})
    dud_fuzz_gcc_available(available)
    if(NOT available)
        return()
    endif()
    add_library(${T_NAME} STATIC ${T_SOURCES} ${T_LIGHT} ${T_ALONE})
    dud_fuzz_gcc_instrument(${T_NAME})
    # Batches by group: a file of no group (ALONE) compiles by itself.
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    dud_fuzz_unity_groups(${T_NAME} 2 ${T_SOURCES})
    dud_fuzz_unity_groups(${T_NAME} 8 ${T_LIGHT})
    target_compile_options(${T_NAME} PRIVATE -Wno-subobject-linkage)
    target_include_directories(${T_NAME} PUBLIC ${T_INCLUDES})
    target_compile_definitions(${T_NAME} PUBLIC ${T_DEFINES})
    if(T_PRECOMPILED)
        target_precompile_headers(${T_NAME} PRIVATE ${T_PRECOMPILED})
    endif()
endfunction()

function(dud_add_fuzz)
    if(NOT DUD_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "NAME;SECONDS;COMPILER" "SOURCES;INCLUDES;DEFINES;CORPUS;LIBS" ${ARGN})
    if(NOT T_SECONDS)
        set(T_SECONDS 60)
    endif()
    set(out ${CMAKE_BINARY_DIR}/bin/${T_NAME})
    if(T_COMPILER STREQUAL "gcc")
        dud_fuzz_gcc_available(available)
        if(NOT available)
            message(STATUS "GCC, objcopy or libFuzzer's archive (libfuzzer-14-dev) not found: fuzz target ${T_NAME} not built")
            return()
        endif()
        dud_fuzz_gcc_runtime()
        get_property(archive GLOBAL PROPERTY DUD_FUZZ_GCC_ARCHIVE)
        add_executable(${T_NAME} ${T_SOURCES} $<TARGET_OBJECTS:dud_fuzz_gcc_runtime>)
        dud_fuzz_gcc_instrument(${T_NAME})
        target_include_directories(${T_NAME} PRIVATE ${T_INCLUDES})
        target_compile_definitions(${T_NAME} PRIVATE ${T_DEFINES})
        add_dependencies(${T_NAME} dud_fuzz_gcc_archive)
        target_link_options(${T_NAME} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
        # The libraries before libFuzzer's archive: their instrumented code calls its comparison hooks.
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${archive})
    else()
        find_program(DUD_CLANG clang++-14)
        if(NOT DUD_CLANG OR NOT EXISTS ${DUD_LIBFUZZER_ARCHIVE} AND NOT EXISTS /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a)
            message(STATUS "clang-14 with libFuzzer not found: fuzz target ${T_NAME} not built")
            return()
        endif()
        set(incs)
        foreach(i IN LISTS T_INCLUDES)
            list(APPEND incs -I${i})
        endforeach()
        set(defs)
        foreach(d IN LISTS T_DEFINES)
            list(APPEND defs -D${d})
        endforeach()
        add_custom_command(OUTPUT ${out}
            COMMAND ${DUD_CLANG} -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined ${incs} ${defs} ${T_SOURCES} -o ${out} ${T_LIBS}
            DEPENDS ${T_SOURCES}
            WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
            COMMENT "Building fuzz target ${T_NAME}" VERBATIM COMMAND_EXPAND_LISTS)
        add_custom_target(${T_NAME}_build ALL DEPENDS ${out})
    endif()
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/${T_NAME})
    dud_test_command(prefix ${T_NAME})
    add_test(NAME ${T_NAME} COMMAND ${prefix} ${out} -max_total_time=${T_SECONDS} -rss_limit_mb=2048 -max_len=65536
        ${CMAKE_BINARY_DIR}/fuzz/${T_NAME} ${T_CORPUS})
    # Each run lasts its set time: CTest starts the fuzzers among the first tests, not at the end.
    set_tests_properties(${T_NAME} PROPERTIES LABELS fuzz TIMEOUT 400 COST ${T_SECONDS})
    # libFuzzer computes all the time on one thread.
    dud_test_load(${T_NAME} 100)
endfunction()

# dud_add_bench(NAME <name> SOURCES <files...> [LIBS ...]) defines one Google Benchmark program. The
# benchmarks stay out of the default build (what ./test.sh builds): the target "benchmarks" builds them
# all, as bench/run.sh does before it runs them.
function(dud_add_bench)
    if(NOT DUD_BUILD_BENCH)
        return()
    endif()
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} benchmark::benchmark)
    # The tests' waiting helpers serve the benchmarks as well.
    target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    if(NOT TARGET benchmarks)
        add_custom_target(benchmarks)
    endif()
    add_dependencies(benchmarks ${T_NAME})
endfunction()
