# Shared compile settings for every target of the project.
add_library(quill_flags INTERFACE)
target_compile_features(quill_flags INTERFACE cxx_std_20)
target_compile_options(quill_flags INTERFACE -Wall -Wextra -fstack-protector-strong)
target_compile_definitions(quill_flags INTERFACE _GLIBCXX_ASSERTIONS
    $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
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

if(QUILL_FUZZ)
    # Coverage feedback from the libraries too, not only from the fuzz targets' own files.
    target_compile_options(quill_flags INTERFACE -fsanitize=fuzzer-no-link)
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
