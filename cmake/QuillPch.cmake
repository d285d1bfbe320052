# quill_share_test_headers()
# With clang, the test programs share one precompiled header of the test framework and
# the standard library: each test is one file, so every one of them spent much of its
# compile time reading the same headers again. No Qt header: its keyword macros (slots,
# emit) would reach files that never include Qt. The first unit test makes it; the
# other tests have its definitions and more, which clang accepts for a shared header.
# gcc's precompiled headers are left out: clang-tidy reads build/'s compile commands
# and cannot load them.
function(quill_share_test_headers)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        return()
    endif()
    set(tests "")
    foreach(dir tests tests/e2e)
        get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            get_target_property(sources ${target} SOURCES)
            if(type STREQUAL "EXECUTABLE" AND sources MATCHES "_test\\.cpp")
                list(APPEND tests ${target})
            endif()
        endforeach()
    endforeach()
    file(GLOB units CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/*_test.cpp)
    list(SORT units)
    list(GET units 0 first)
    get_filename_component(maker ${first} NAME_WE)
    target_precompile_headers(${maker} PRIVATE
        <gtest/gtest.h> <gmock/gmock.h>
        <algorithm> <filesystem> <fstream> <functional> <memory> <string> <vector>)
    list(REMOVE_ITEM tests ${maker})
    set_target_properties(${tests} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${maker})
endfunction()
