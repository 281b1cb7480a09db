# part_headers(TARGET [PUBLIC paths...] [PRIVATE paths...]): the target's include root is a folder
# under the build tree that holds links to these paths of the source tree and nothing else
# (folders or single headers, spelt as the sources include them), so that an include of any
# other part fails to compile. PUBLIC paths are seen by the targets that link it as well: they
# are the part's interface. What a part may use beyond its own paths it gets by linking.
function(part_headers target)
    cmake_parse_arguments(P "" "" "PUBLIC;PRIVATE" ${ARGN})
    foreach(scope PUBLIC PRIVATE)
        if(NOT P_${scope})
            continue()
        endif()
        string(TOLOWER ${scope} name)
        set(view ${CMAKE_BINARY_DIR}/views/${target}/${name})
        file(REMOVE_RECURSE ${view})
        foreach(path IN LISTS P_${scope})
            if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
                message(FATAL_ERROR "part_headers(${target}): ${path} is not in the source tree")
            endif()
            # A path under one already linked would be written into the source tree.
            if(EXISTS ${view}/${path})
                message(FATAL_ERROR "part_headers(${target}): ${path} lies in a folder already listed")
            endif()
            get_filename_component(parent ${view}/${path} DIRECTORY)
            file(MAKE_DIRECTORY ${parent})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${view}/${path} SYMBOLIC)
        endforeach()
        target_include_directories(${target} ${scope} ${view})
    endforeach()
endfunction()
