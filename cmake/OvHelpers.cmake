# Shared build settings and the helpers every folder uses.

add_library(ov_common INTERFACE)
# Includes name their folder from the top of the tree: #include "base/locale.h".
target_include_directories(ov_common INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
target_compile_options(ov_common INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual>)
# -pthread everywhere: it defines _REENTRANT, and a precompiled header is only taken by code
# compiled with the same macros.
target_link_libraries(ov_common INTERFACE Threads::Threads)
target_compile_definitions(ov_common INTERFACE
    QT_DISABLE_DEPRECATED_BEFORE=0x050F00
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER
    # Release builds keep file and line for the log lines.
    QT_MESSAGELOGCONTEXT)

# In the AddressSanitizer build every program and test links the JSON parser's leak guard
# (tests/sanitizers/qjsonleakguard.cpp says why); libraries do not, so it is linked once.
if(OV_SANITIZE STREQUAL "address")
    add_library(ov_qjsonleakguard OBJECT ${PROJECT_SOURCE_DIR}/tests/sanitizers/qjsonleakguard.cpp)
    set_target_properties(ov_qjsonleakguard PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(ov_qjsonleakguard PRIVATE Qt5::Core)
    target_sources(ov_common INTERFACE
        $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:$<TARGET_OBJECTS:ov_qjsonleakguard>>)
endif()

# Program names given with a Windows suffix map to the Linux form in one place.
set(OV_EXE_SUFFIX "${CMAKE_EXECUTABLE_SUFFIX}")

# Unity builds: each target's sources are compiled a few at a time in one translation unit.
# A target whose files clash when joined (same names in anonymous namespaces) passes NO_UNITY.
option(OV_UNITY_BUILD "Compile the project's targets as unity builds" ON)
set(OV_UNITY_BATCH 8 CACHE STRING "Sources per unity translation unit")
# Test-only code is compiled with less optimisation than what users run (see ARCHITECTURE.md).
set(OV_TEST_OPT_FLAGS "-O1" CACHE STRING "Optimisation flags for test executables")

# Precompiled Qt headers are built once per Qt module set and shared. Executables compile as
# -fPIC too, since a precompiled header is only taken by code built with the same PIC mode.
set(OV_PCH_CORE <QtCore/QtCore>)
set(OV_PCH_WIDGETS <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets>)
foreach(set CORE WIDGETS)
    string(TOLOWER ${set} name)
    add_library(ov_pch_${name} STATIC ${CMAKE_CURRENT_LIST_DIR}/pchholder.cpp)
    target_link_libraries(ov_pch_${name} PRIVATE ov_common)
    target_precompile_headers(ov_pch_${name} PRIVATE ${OV_PCH_${set}})
endforeach()
target_link_libraries(ov_pch_core PRIVATE Qt5::Core)
target_link_libraries(ov_pch_widgets PRIVATE Qt5::Widgets)

function(ov_use_pch target)
    set(headers ${ARGN})
    if(headers STREQUAL OV_PCH_CORE)
        target_precompile_headers(${target} REUSE_FROM ov_pch_core)
    elseif(headers STREQUAL OV_PCH_WIDGETS)
        target_precompile_headers(${target} REUSE_FROM ov_pch_widgets)
    else()
        target_precompile_headers(${target} PRIVATE ${headers})
    endif()
endfunction()

# The Qt modules whose headers `target` may include: its own links and, below them, only
# what each dependency passes on to its users.
function(ov_qt_modules target out)
    set(seen)
    set(modules)
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue t)
        if(t IN_LIST seen OR NOT TARGET ${t})
            continue()
        endif()
        list(APPEND seen ${t})
        get_target_property(real ${t} ALIASED_TARGET)
        if(real)
            list(APPEND queue ${real})
            continue()
        endif()
        if(t MATCHES "^Qt5::(.+)$")
            list(APPEND modules ${CMAKE_MATCH_1})
        endif()
        set(links)
        if(t STREQUAL target)
            get_target_property(links ${t} LINK_LIBRARIES)
        endif()
        get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
        foreach(l ${links} ${interface})
            if(l AND NOT l MATCHES "^\\$<")
                list(APPEND queue ${l})
            endif()
        endforeach()
    endwhile()
    set(${out} ${modules} PARENT_SCOPE)
endfunction()

# Targets that named no headers get the shared set that fits the Qt modules they use, once
# every target of the tree exists.
function(ov_assign_shared_pch)
    get_property(targets GLOBAL PROPERTY OV_AUTO_PCH_TARGETS)
    foreach(t ${targets})
        ov_qt_modules(${t} modules)
        if("Widgets" IN_LIST modules)
            target_precompile_headers(${t} REUSE_FROM ov_pch_widgets)
        elseif("Core" IN_LIST modules)
            target_precompile_headers(${t} REUSE_FROM ov_pch_core)
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL ov_assign_shared_pch)

# Settings every helper applies: unity build, shared precompiled headers, and for tests the
# test optimisation level. Options: TEST, NO_UNITY, NO_PCH, PCH <headers>.
function(ov_build_defaults target)
    cmake_parse_arguments(D "TEST;NO_UNITY;NO_PCH" "" "PCH" ${ARGN})
    if(OV_UNITY_BUILD AND NOT D_NO_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON
            UNITY_BUILD_BATCH_SIZE ${OV_UNITY_BATCH})
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        target_compile_options(${target} PRIVATE -fPIC)
    endif()
    if(D_TEST AND OV_TEST_OPT_FLAGS)
        separate_arguments(flags UNIX_COMMAND "${OV_TEST_OPT_FLAGS}")
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:${flags}>)
    endif()
    if(D_NO_PCH)
        return()
    elseif(D_PCH)
        ov_use_pch(${target} ${D_PCH})
    else()
        set_property(GLOBAL APPEND PROPERTY OV_AUTO_PCH_TARGETS ${target})
    endif()
endfunction()

# ov_add_library(<target> ALIAS <ns::name> [STATIC|SHARED|MODULE] SOURCES ... [LIBS ...] [PCH ...])
# Sources are listed by hand; AUTOMOC/AUTORCC are on. PCH lists Qt headers to precompile
# (OV_PCH_CORE and OV_PCH_WIDGETS are shared); without it the shared set is chosen.
function(ov_add_library target)
    cmake_parse_arguments(A "STATIC;SHARED;MODULE;NO_UNITY;NO_PCH" "ALIAS"
        "SOURCES;LIBS;PUBLIC_LIBS;PCH" ${ARGN})
    set(kind STATIC)
    if(A_SHARED)
        set(kind SHARED)
    elseif(A_MODULE)
        set(kind MODULE)
    endif()
    add_library(${target} ${kind} ${A_SOURCES})
    set_property(GLOBAL APPEND PROPERTY OV_LIBRARIES ${target})
    if(A_ALIAS)
        add_library(${A_ALIAS} ALIAS ${target})
    endif()
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_link_libraries(${target} PUBLIC ov_common ${A_PUBLIC_LIBS} PRIVATE ${A_LIBS})
    ov_build_defaults(${target} ${ARGN})
endfunction()

# ov_add_executable(<target> SOURCES ... [LIBS ...])
function(ov_add_executable target)
    cmake_parse_arguments(A "NO_UNITY;NO_PCH" "" "SOURCES;LIBS;PCH" ${ARGN})
    add_executable(${target} ${A_SOURCES})
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_link_libraries(${target} PRIVATE ov_common ${A_LIBS})
    ov_build_defaults(${target} ${ARGN})
endfunction()

# ov_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [RESOURCE_LOCK ...] [TIMEOUT s] [ENV ...])
# One Qt Test executable registered with CTest. Every test gets a HOME, XDG folders and a
# runtime folder of its own under the build tree, so it never touches the real user's data.
function(ov_add_test name)
    cmake_parse_arguments(A "NO_UNITY;NO_PCH" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENV;PCH"
        ${ARGN})
    add_executable(${name} ${A_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    target_link_libraries(${name} PRIVATE ov_common Qt5::Test ${A_LIBS})
    target_compile_definitions(${name} PRIVATE
        OV_BIN_DIR="${OV_OUTPUT_DIR}"
        OV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        OV_TEST_NAME="${name}")
    ov_build_defaults(${name} TEST ${ARGN})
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
    # The sanitizer builds run about 1.7 times slower, more on a busy machine.
    if(OV_SANITIZE)
        math(EXPR A_TIMEOUT "${A_TIMEOUT} * 5 / 2")
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${A_TIMEOUT})
    if(A_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
    endif()
    if(A_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${A_RESOURCE_LOCK}")
    endif()
endfunction()

