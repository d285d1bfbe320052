# quill_share_test_headers()
# The test programs share precompiled headers of the test framework and the standard
# library: each test is one file, so every one of them spent much of its compile time
# reading the same headers again. Qt's headers are only in the window tests' one: its
# keyword macros (slots, emit) would reach files that never include Qt.
# scripts/lint.sh gives clang-tidy the compile commands without them, since clang cannot
# load gcc's.
function(quill_share_test_headers)
    get_property(gui_libs GLOBAL PROPERTY QUILL_GUI_LIBS)
    set(windowed "")
    set(plain "")
    foreach(dir tests tests/e2e)
        get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            get_target_property(sources ${target} SOURCES)
            if(NOT type STREQUAL "EXECUTABLE" OR NOT sources MATCHES "_test\\.cpp")
                continue()
            endif()
            get_target_property(libs ${target} LINK_LIBRARIES)
            list(REMOVE_ITEM libs ${gui_libs})
            get_target_property(all_libs ${target} LINK_LIBRARIES)
            if(NOT libs STREQUAL all_libs)
                list(APPEND windowed ${target})
            else()
                list(APPEND plain ${target})
            endif()
        endforeach()
    endforeach()
    set(common <gtest/gtest.h> <gmock/gmock.h>
        <algorithm> <filesystem> <fstream> <functional> <memory> <string> <vector>)
    quill_share_headers("${plain}" ${common})
    # The tests that link a window library include Qt's widget headers anyway.
    quill_share_headers("${windowed}" ${common} <QApplication> <QTimer> <QWidget>)
endfunction()

# One precompiled header made by the first of the targets and reused by the others. gcc
# takes a shared header only where no definition it was made with is missing and none it
# looks at was added: hence one per group, each made by a test of tests/ before those of
# tests/e2e, which define more.
function(quill_share_headers targets)
    if(NOT targets)
        return()
    endif()
    list(POP_FRONT targets maker)
    target_precompile_headers(${maker} PRIVATE ${ARGN})
    if(targets)
        set_target_properties(${targets} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${maker})
    endif()
endfunction()
