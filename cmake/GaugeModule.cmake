# wesk_add_gauge_module(<name>
#     SOURCES <file>...
#     BITMAP <resource id> <path under art/> [BITMAP ...]
#     VERSION <major.minor.patch>
#     [PRODUCT_NAME <text>]      default: <name>
#     [DESCRIPTION <text>])      default: "Flight Simulator 2000 Gauge"
#
# Declares one gauge module built on the frame. The cross build makes the
# real <name>.gau: exports by name from a generated .def file, bitmaps and
# version block from a generated resource script. The native build makes
# <name>.so for the tests and the host, its bitmaps embedded in a table
# that the native loader reads. The WebAssembly build makes a static
# library, linked with the other modules into one program by
# wesk_link_modules(): the module's frame is compiled in a namespace of its
# own and its two records get symbols of its own name, so that the ten
# modules' identical names do not meet (frame/linked_module.h).

set(WESK_ART_DIR ${PROJECT_SOURCE_DIR}/art)
set(WESK_MODULE_DIR ${PROJECT_BINARY_DIR}/modules)

function(wesk_add_gauge_module name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;PRODUCT_NAME;DESCRIPTION" "SOURCES;BITMAP")
    if(NOT arg_VERSION)
        message(FATAL_ERROR "wesk_add_gauge_module(${name}): VERSION is required")
    endif()
    if(NOT arg_PRODUCT_NAME)
        set(arg_PRODUCT_NAME ${name})
    endif()
    if(NOT arg_DESCRIPTION)
        set(arg_DESCRIPTION "Flight Simulator 2000 Gauge")
    endif()
    list(LENGTH arg_BITMAP bitmap_words)
    math(EXPR bitmap_odd "${bitmap_words} % 2")
    if(bitmap_words EQUAL 0 OR bitmap_odd)
        message(FATAL_ERROR "wesk_add_gauge_module(${name}): BITMAP takes a resource id and a path")
    endif()

    set(gen ${CMAKE_CURRENT_BINARY_DIR}/${name})
    file(MAKE_DIRECTORY ${gen})

    # Bitmaps, by resource id.
    set(bitmap_files "")
    set(rc_bitmaps "")
    set(native_incbins "")
    set(native_entries "")
    set(linked_bitmaps "")
    math(EXPR last "${bitmap_words} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET arg_BITMAP ${i} id)
        list(GET arg_BITMAP ${j} rel)
        set(file ${WESK_ART_DIR}/${rel})
        if(NOT EXISTS ${file})
            message(FATAL_ERROR "wesk_add_gauge_module(${name}): no bitmap ${file}")
        endif()
        list(APPEND bitmap_files ${file})
        math(EXPR id_decimal "${id}")
        string(APPEND rc_bitmaps "${id_decimal} BITMAP \"${file}\"\n")
        string(APPEND native_incbins
            "    \".globl wesk_bitmap_${id_decimal}\\n.hidden wesk_bitmap_${id_decimal}\\n\"\n"
            "    \"wesk_bitmap_${id_decimal}:\\n.incbin \\\"${file}\\\"\\n\"\n"
            "    \".globl wesk_bitmap_${id_decimal}_end\\n.hidden wesk_bitmap_${id_decimal}_end\\n\"\n"
            "    \"wesk_bitmap_${id_decimal}_end:\\n\"\n")
        string(APPEND native_entries
            "extern \"C\" const unsigned char wesk_bitmap_${id_decimal}[], wesk_bitmap_${id_decimal}_end[];\n")
        list(APPEND native_table "    {${id_decimal}, wesk_bitmap_${id_decimal}, wesk_bitmap_${id_decimal}_end},\n")
        list(APPEND linked_bitmaps "${id_decimal}=${file}")
    endforeach()
    string(JOIN "" native_table ${native_table})

    string(REPLACE "." ";" version_parts ${arg_VERSION})
    list(GET version_parts 0 version_major)
    list(GET version_parts 1 version_minor)
    list(GET version_parts 2 version_patch)

    if(EMSCRIPTEN)
        add_library(${name} STATIC ${arg_SOURCES} ${PROJECT_SOURCE_DIR}/frame/module_exports.cpp)
    else()
        add_library(${name} SHARED ${arg_SOURCES} ${PROJECT_SOURCE_DIR}/frame/module_exports.cpp)
    endif()
    target_link_libraries(${name} PRIVATE wesk_frame)
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${WESK_MODULE_DIR}
        RUNTIME_OUTPUT_DIRECTORY ${WESK_MODULE_DIR}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)

    if(EMSCRIPTEN)
        target_compile_definitions(${name} PRIVATE wesk=wesk_${name} WESK_LINKED_MODULE=${name})
        string(JOIN "," linked_bitmaps ${linked_bitmaps})
        add_custom_command(
            OUTPUT ${gen}/linked_module.cpp
            COMMAND ${CMAKE_COMMAND} -DNAME=${name} "-DBITMAPS=${linked_bitmaps}" -DOUT=${gen}/linked_module.cpp
                    -P ${PROJECT_SOURCE_DIR}/cmake/LinkedModule.cmake
            DEPENDS ${bitmap_files} ${PROJECT_SOURCE_DIR}/cmake/LinkedModule.cmake
            COMMENT "Bitmaps and loader entry of ${name}"
            VERBATIM)
        target_sources(${name} PRIVATE ${gen}/linked_module.cpp)
    elseif(WIN32)
        set(WESK_EXPORT_NAME ${name}.gau)
        configure_file(${PROJECT_SOURCE_DIR}/cmake/module.def.in ${gen}/${name}.def @ONLY)
        set(WESK_RC_BITMAPS ${rc_bitmaps})
        set(WESK_VERSION_MAJOR ${version_major})
        set(WESK_VERSION_MINOR ${version_minor})
        set(WESK_VERSION_PATCH ${version_patch})
        set(WESK_VERSION ${arg_VERSION})
        set(WESK_PRODUCT_NAME ${arg_PRODUCT_NAME})
        set(WESK_DESCRIPTION ${arg_DESCRIPTION})
        configure_file(${PROJECT_SOURCE_DIR}/cmake/module.rc.in ${gen}/${name}.rc @ONLY)
        target_sources(${name} PRIVATE ${gen}/${name}.def ${gen}/${name}.rc)
        set_source_files_properties(${gen}/${name}.rc PROPERTIES OBJECT_DEPENDS "${bitmap_files}")
        set_target_properties(${name} PROPERTIES SUFFIX ".gau")
        # No unwind tables: nothing in a module throws, and they would be most of its code's size.
        target_compile_options(${name} PRIVATE -fno-asynchronous-unwind-tables)
        target_link_options(${name} PRIVATE -s -Wl,--no-insert-timestamp -Wl,--enable-auto-image-base)
    else()
        set(WESK_NATIVE_INCBINS ${native_incbins})
        set(WESK_NATIVE_DECLARATIONS ${native_entries})
        set(WESK_NATIVE_TABLE ${native_table})
        configure_file(${PROJECT_SOURCE_DIR}/cmake/native_resources.cpp.in ${gen}/native_resources.cpp @ONLY)
        target_sources(${name} PRIVATE ${gen}/native_resources.cpp)
        set_source_files_properties(${gen}/native_resources.cpp PROPERTIES OBJECT_DEPENDS "${bitmap_files}")
        set_target_properties(${name} PROPERTIES SUFFIX ".so")
    endif()

    set_property(GLOBAL APPEND PROPERTY WESK_MODULES ${name})
endfunction()

# wesk_link_modules(<target>)
#
# Links every module declared so far into <target> (the WebAssembly build),
# with the table through which its loader finds them by name.
function(wesk_link_modules target)
    get_property(modules GLOBAL PROPERTY WESK_MODULES)
    set(declarations "")
    set(entries "")
    foreach(module IN LISTS modules)
        string(APPEND declarations "extern const WeskLinkedModule ${module}_linked;\n")
        string(APPEND entries "    &${module}_linked,\n")
    endforeach()
    set(table ${PROJECT_BINARY_DIR}/linked_modules.cpp)
    file(CONFIGURE OUTPUT ${table} CONTENT "// Generated by wesk_link_modules(): every module linked into the program.
#include \"frame/linked_module.h\"

extern \"C\" {
${declarations}
const WeskLinkedModule* const wesk_linked_modules[] = {
${entries}    nullptr,
};
}
")
    target_sources(${target} PRIVATE ${table})
    target_link_libraries(${target} PUBLIC ${modules})
endfunction()
