# Compiling JUCE modules from patched copies, for app/CMakeLists.txt (and a test of
# these functions). juce_modules_dir must name the folder of the JUCE modules.
#
# Some JUCE modules are compiled from a copy in the build tree with the patches in
# app/patches applied in the order given (each says what it fixes); the system's
# JUCE stays untouched. The copy is made again whenever a patch or any file of the
# module changes, so it never differs from the system's module by more than the
# patches, and what is compiled from it is compiled again. Only a module's compiled
# sources are taken from its copy (they include the copy's own headers, which no
# patch changes); everything else includes the system's. Sets <module>_copy to the
# copy's folder.
#
# A header of another module that is to change for this module's code alone is
# named after BORROW, as <other module>/<path>: it is copied into the copy under
# that same path before the patches run, and a patch makes this module include
# that copy. JUCE's other code keeps including the system's header, and the other
# module need not be copied whole for a line.
function(kavo_patch_juce_module module)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "BORROW")
    set(source "${juce_modules_dir}/${module}")
    set(copy_root "${CMAKE_CURRENT_BINARY_DIR}/patched_juce")
    set(copy "${copy_root}/${module}")
    set(patches ${arg_UNPARSED_ARGUMENTS})
    set(borrowed ${arg_BORROW})
    file(GLOB_RECURSE module_files LIST_DIRECTORIES FALSE RELATIVE "${source}" "${source}/*")
    list(SORT module_files)
    list(TRANSFORM module_files PREPEND "${source}/" OUTPUT_VARIABLE module_paths)
    list(TRANSFORM borrowed PREPEND "${juce_modules_dir}/" OUTPUT_VARIABLE borrowed_paths)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches} ${module_paths} ${borrowed_paths})

    set(stamp "${source}")
    foreach(file ${module_files})
        file(SHA256 "${source}/${file}" hash)
        string(APPEND stamp ";${file}=${hash}")
    endforeach()
    foreach(file ${borrowed})
        file(SHA256 "${juce_modules_dir}/${file}" hash)
        string(APPEND stamp ";borrowed ${file}=${hash}")
    endforeach()
    foreach(patch_file ${patches})
        file(SHA256 "${patch_file}" hash)
        string(APPEND stamp ";${patch_file}=${hash}")
    endforeach()
    # And this file's: copies that an earlier version of it made are made anew.
    file(SHA256 "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" hash)
    string(APPEND stamp ";${CMAKE_CURRENT_FUNCTION_LIST_FILE}=${hash}")
    string(SHA256 stamp "${stamp}")

    set(stamp_file "${copy_root}/${module}.stamp")
    set(previous_stamp "")
    if(EXISTS "${stamp_file}")
        file(READ "${stamp_file}" previous_stamp)
    endif()
    if(NOT previous_stamp STREQUAL stamp)
        find_program(KAVO_PATCH_PROGRAM patch REQUIRED)
        file(REMOVE "${stamp_file}")
        file(REMOVE_RECURSE "${copy}")
        file(COPY "${source}" DESTINATION "${copy_root}")
        foreach(file ${borrowed})
            get_filename_component(folder "${file}" DIRECTORY)
            file(COPY "${juce_modules_dir}/${file}" DESTINATION "${copy}/${folder}")
        endforeach()
        foreach(patch_file ${patches})
            execute_process(COMMAND "${KAVO_PATCH_PROGRAM}" -p1 --forward --batch --input "${patch_file}"
                            WORKING_DIRECTORY "${copy}"
                            RESULT_VARIABLE patch_result OUTPUT_VARIABLE patch_output ERROR_VARIABLE patch_output)
            if(NOT patch_result EQUAL 0)
                message(FATAL_ERROR "Could not patch the JUCE module ${module} with ${patch_file}:\n${patch_output}")
            endif()
        endforeach()
        # Written last, and newer than anything compiled from an earlier copy: the
        # copy's compiled sources depend on it (kavo_use_patched_sources).
        file(WRITE "${stamp_file}" "${stamp}")
    endif()
    set(${module}_copy "${copy}" PARENT_SCOPE)
endfunction()

# Points the compiled sources of an interface target of JUCE's at a module's copy.
# Called in the folder of the targets that compile them.
#
# Each source taken from the copy depends on the copy's stamp, so every new copy
# compiles it again. Its own files would not do: the copy keeps the system's file
# times (file(COPY)), and a file that a dropped or changed patch brings back to the
# system's text looks older than what was compiled from its patched text. Nor may
# the copy's files all take a new time: GCC takes two headers of equal text and
# time for one under #pragma once, and the plug-in client's copy includes headers
# that the system's module header includes as well.
function(kavo_use_patched_sources target module)
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
        set(target ${aliased})
    endif()
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${juce_modules_dir}/${module}/" "${${module}_copy}/")
    set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")
    foreach(source ${sources})
        string(FIND "${source}" "${${module}_copy}/" at)
        if(at EQUAL 0)
            set_property(SOURCE "${source}" APPEND PROPERTY OBJECT_DEPENDS "${${module}_copy}.stamp")
        endif()
    endforeach()
endfunction()
