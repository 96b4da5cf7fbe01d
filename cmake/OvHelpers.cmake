# Shared build settings and the helpers every folder uses.

add_library(ov_common INTERFACE)
# Includes name their folder from the top of the tree: #include "base/locale.h".
target_include_directories(ov_common INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
target_compile_options(ov_common INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual>)
target_compile_definitions(ov_common INTERFACE
    QT_DISABLE_DEPRECATED_BEFORE=0x050F00
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER
    # Release builds keep file and line for the log lines.
    QT_MESSAGELOGCONTEXT)

# Program names given with a Windows suffix map to the Linux form in one place.
set(OV_EXE_SUFFIX "${CMAKE_EXECUTABLE_SUFFIX}")

# ov_add_library(<target> ALIAS <ns::name> [STATIC|SHARED|MODULE] SOURCES ... [LIBS ...] [PCH ...])
# Sources are listed by hand; AUTOMOC/AUTORCC are on. PCH lists Qt headers to precompile.
function(ov_add_library target)
    cmake_parse_arguments(A "STATIC;SHARED;MODULE" "ALIAS" "SOURCES;LIBS;PUBLIC_LIBS;PCH" ${ARGN})
    set(kind STATIC)
    if(A_SHARED)
        set(kind SHARED)
    elseif(A_MODULE)
        set(kind MODULE)
    endif()
    add_library(${target} ${kind} ${A_SOURCES})
    if(A_ALIAS)
        add_library(${A_ALIAS} ALIAS ${target})
    endif()
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_link_libraries(${target} PUBLIC ov_common ${A_PUBLIC_LIBS} PRIVATE ${A_LIBS})
    if(A_PCH)
        target_precompile_headers(${target} PRIVATE ${A_PCH})
    endif()
endfunction()

# ov_add_executable(<target> SOURCES ... [LIBS ...])
function(ov_add_executable target)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS;PCH" ${ARGN})
    add_executable(${target} ${A_SOURCES})
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_link_libraries(${target} PRIVATE ov_common ${A_LIBS})
    if(A_PCH)
        target_precompile_headers(${target} PRIVATE ${A_PCH})
    endif()
endfunction()

# ov_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [RESOURCE_LOCK ...] [TIMEOUT s] [ENV ...])
# One Qt Test executable registered with CTest. Every test gets a HOME, XDG folders and a
# runtime folder of its own under the build tree, so it never touches the real user's data.
function(ov_add_test name)
    cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENV;PCH" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    target_link_libraries(${name} PRIVATE ov_common Qt5::Test ${A_LIBS})
    target_compile_definitions(${name} PRIVATE
        OV_BIN_DIR="${OV_OUTPUT_DIR}"
        OV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        OV_TEST_NAME="${name}")
    if(A_PCH)
        target_precompile_headers(${name} PRIVATE ${A_PCH})
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set(home ${CMAKE_BINARY_DIR}/testhome/${name})
    file(MAKE_DIRECTORY ${home}/runtime)
    # Qt refuses a runtime folder that others can read.
    execute_process(COMMAND chmod 700 ${home}/runtime)
    set(env
        "HOME=${home}"
        "XDG_DATA_HOME=${home}/.local/share"
        "XDG_CONFIG_HOME=${home}/.config"
        "XDG_CACHE_HOME=${home}/.cache"
        "XDG_RUNTIME_DIR=${home}/runtime"
        "QTWEBENGINE_DISABLE_SANDBOX=1"
        "QT_QPA_PLATFORM=offscreen"
        ${A_ENV})
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${A_TIMEOUT})
    if(A_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
    endif()
    if(A_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${A_RESOURCE_LOCK}")
    endif()
endfunction()

# Qt headers worth precompiling, by the Qt modules a target uses.
set(OV_PCH_CORE <QtCore/QtCore>)
set(OV_PCH_WIDGETS <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets>)
