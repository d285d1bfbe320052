# Shared compile settings for every target of the project.
add_library(quill_flags INTERFACE)
target_compile_features(quill_flags INTERFACE cxx_std_20)
target_compile_options(quill_flags INTERFACE -Wall -Wextra -fstack-protector-strong)
# The sanitizers check the calls that _FORTIFY_SOURCE would wrap, and its wrappers would
# hide some of them from ASan.
target_compile_definitions(quill_flags INTERFACE _GLIBCXX_ASSERTIONS
    $<$<AND:$<NOT:$<CONFIG:Debug>>,$<NOT:$<BOOL:${QUILL_SANITIZE}>>>:_FORTIFY_SOURCE=2>)
if(QUILL_WERROR)
    target_compile_options(quill_flags INTERFACE -Werror)
endif()
if(QUILL_SANITIZE)
    target_compile_options(quill_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_link_options(quill_flags INTERFACE -fsanitize=address,undefined)
    # A sanitizer report needs files and lines, not the types and variables of full debug
    # information, which make up much of the compile and link time of these trees.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(quill_flags INTERFACE
            $<$<CONFIG:RelWithDebInfo,Debug>:-gline-tables-only>)
    endif()
endif()

# lld links the many test programs several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QUILL_HAVE_LLD)
if(QUILL_HAVE_LLD)
    target_link_options(quill_flags INTERFACE -fuse-ld=lld)
endif()

# Test code: most of a test program's compile time went to optimizing its own
# assertions, which test nothing of the program. The libraries it links keep their level.
add_library(quill_test_flags INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(quill_test_flags INTERFACE $<$<NOT:$<CONFIG:Debug>>:-O0>)
else()
    target_compile_options(quill_test_flags INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Og -g1>)
endif()

# quill_library(<name> [GUI] [FOLDER <dir>] SOURCES <files...>
#               DEPS <targets...>)
# One static library per layer. GUI libraries link Qt Widgets and are left out of a
# core-only build. A layer without sources yet is an INTERFACE target.
# Each library has its own include view: build/include/<name>/<folder>/ holds links to the
# headers directly in its folder under src/, not in subfolders (FOLDER, by default the
# folder of the calling CMakeLists.txt).
# A target sees the views of itself and of what it links, so `#include "folder/file.h"`
# of a layer it does not link is not found.
function(quill_library name)
    cmake_parse_arguments(ARG "GUI" "FOLDER" "SOURCES;DEPS" ${ARGN})
    if(ARG_GUI AND QUILL_CORE_ONLY)
        return()
    endif()
    if(NOT ARG_FOLDER)
        file(RELATIVE_PATH ARG_FOLDER ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(dir ${PROJECT_SOURCE_DIR}/src/${ARG_FOLDER})
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
    set(view ${CMAKE_BINARY_DIR}/include/${name})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view}/${ARG_FOLDER})
    foreach(header IN LISTS headers)
        get_filename_component(file ${header} NAME)
        file(CREATE_LINK ${header} ${view}/${ARG_FOLDER}/${file} SYMBOLIC)
    endforeach()

    if(ARG_SOURCES)
        add_library(${name} STATIC ${ARG_SOURCES})
        target_link_libraries(${name} PUBLIC quill_flags ${ARG_DEPS})
        if(QUILL_FUZZ AND NOT ARG_GUI)
            # Coverage feedback for the fuzz targets from the libraries they link. The
            # tests of the same tree link them too; the sanitizer runtime takes the calls.
            target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
        endif()
        target_include_directories(${name} PUBLIC ${view})
        if(ARG_GUI)
            target_link_libraries(${name} PUBLIC Qt6::Widgets)
            set_target_properties(${name} PROPERTIES AUTOMOC ON)
        endif()
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE quill_flags ${ARG_DEPS})
        target_include_directories(${name} INTERFACE ${view})
    endif()
    if(ARG_GUI)
        set_property(GLOBAL APPEND PROPERTY QUILL_GUI_LIBS ${name})
    else()
        set_property(GLOBAL APPEND PROPERTY QUILL_CORE_LIBS ${name})
    endif()
endfunction()
