# The standard headers most sources include; their parse is a good part of a small file's
# compile. Only headers that never change go here: a project header would rebuild every file.
set(ZY_STANDARD_HEADERS
    <algorithm> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <deque> <filesystem>
    <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
    <string_view> <thread> <unordered_map> <vector>)

# Each layer is one static library made of every source file under its folder, so adding a
# file needs no edit here. The first one built precompiles the standard headers; the others
# reuse that (the flags that matter to it are the same everywhere).
function(zy_library name dir)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
        set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZY_UNITY_BUILD})
        if(ZY_PRECOMPILED_HEADERS)
            get_property(owner GLOBAL PROPERTY ZY_PCH_OWNER)
            if(owner)
                target_precompile_headers(${name} REUSE_FROM ${owner})
            else()
                target_precompile_headers(${name} PRIVATE ${ZY_STANDARD_HEADERS})
                set_property(GLOBAL PROPERTY ZY_PCH_OWNER ${name})
            endif()
        endif()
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
