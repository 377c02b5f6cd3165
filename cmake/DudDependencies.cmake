# Outside packages, all from Debian 12; found once here for every folder.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Qml Quick QuickControls2 Widgets Xml Network
    PrintSupport Concurrent Svg Core5Compat ShaderTools Test QuickTest)
qt_standard_project_setup()
# The project has no Designer forms: uic's scan of every target's files would find nothing.
set(CMAKE_AUTOUIC OFF)
set(CMAKE_AUTORCC ON)
# Every QML module of ours lands in one import folder of the build tree: <build>/qml/dud/<name>.
set(QT_QML_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml)

find_package(Boost REQUIRED COMPONENTS graph)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(USB REQUIRED IMPORTED_TARGET libusb-1.0)
find_package(QuaZip-Qt6 REQUIRED)
find_package(Threads REQUIRED)

# ALGLIB's package defines no target; wrap it in one.
find_package(ALGLIB QUIET)
if(NOT TARGET dud_alglib)
    find_library(DUD_ALGLIB_LIBRARY NAMES alglib alglib3 HINTS ${ALGLIB_LIB})
    find_path(DUD_ALGLIB_INCLUDE_DIR NAMES libalglib/fasttransforms.h)
    add_library(dud_alglib INTERFACE)
    target_link_libraries(dud_alglib INTERFACE ${DUD_ALGLIB_LIBRARY})
    target_include_directories(dud_alglib INTERFACE ${DUD_ALGLIB_INCLUDE_DIR})
    add_library(ALGLIB::alglib ALIAS dud_alglib)
endif()

# asio is header-only.
add_library(dud_asio INTERFACE)
# asio chooses how it allocates aligned memory from what the standard library headers included
# before it have defined; one choice for every file keeps allocation and release in step.
target_compile_definitions(dud_asio INTERFACE ASIO_STANDALONE ASIO_HAS_STD_ALIGNED_ALLOC=1)
target_link_libraries(dud_asio INTERFACE Threads::Threads)
add_library(asio::asio ALIAS dud_asio)

if(DUD_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
if(DUD_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()

set(DUD_PYTHON /usr/bin/python3)
