# Each layer is one static library made of every source file under its folder, so adding a
# file needs no edit here.
function(zy_library name dir)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# A layer of Classes/: its lower layers (LAYERS) are linked whole-archive, as every executable
# links them, because classes register themselves by static initialisers; a library appearing
# once with the feature and once without would not link.
function(zy_layer name dir)
    cmake_parse_arguments(ARG "" "" "LAYERS;DEPS" ${ARGN})
    set(deps ${ARG_DEPS})
    foreach(layer ${ARG_LAYERS})
        zy_whole_archive(item ${layer})
        list(APPEND deps ${item})
    endforeach()
    zy_library(${name} ${dir} DEPS ${deps})
endfunction()

# The link item of a layer: whole-archive when it is a static library, else (a layer without
# sources yet) the interface library itself.
function(zy_whole_archive out layer)
    get_target_property(type ${layer} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
        set(${out} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${layer}>" PARENT_SCOPE)
    else()
        set(${out} ${layer} PARENT_SCOPE)
    endif()
endfunction()
