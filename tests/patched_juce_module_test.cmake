# Run with cmake -P. A small project of its own compiles a program from the copy
# that kavo_patch_juce_module makes of a made-up module, and is built again after
# each change of the patches it names: the program must say what the copy now says.
#
#   KAVO_SOURCE_DIR  the project's source folder (for cmake/KavoPatchJuceModule.cmake)
#   WORK             an empty or disposable folder for the project and its build
#   GENERATOR        the CMake generator to build with
#   C_COMPILER       the C compiler to build with
cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE "${WORK}")
set(modules "${WORK}/modules")
set(project "${WORK}/project")
set(build "${WORK}/build")

# The module: a program that prints what its header and its source say. It
# includes once.h through the modules' folder as well as its own, as JUCE's plug-in
# client does with some of its headers: the copy's must stay the same file as the
# module's for #pragma once.
file(WRITE "${modules}/fake_module/value.h" "#define HEADER_SAYS \"system\"\n")
file(WRITE "${modules}/fake_module/once.h" "#pragma once\nstatic int once (void) { return 0; }\n")
file(WRITE "${modules}/fake_module/show.c"
    "#include <stdio.h>\n"
    "#include <fake_module/once.h>\n"
    "#include \"once.h\"\n"
    "#include \"value.h\"\n"
    "#define SOURCE_SAYS \"system\"\n"
    "int main (void) { printf (\"%s %s\", HEADER_SAYS, SOURCE_SAYS); return once(); }\n")
# Installed long ago, like the system's JUCE: older than anything built from it.
file(GLOB module_files "${modules}/fake_module/*")
execute_process(COMMAND touch -d "2001-01-01" ${module_files} RESULT_VARIABLE touched)
if(NOT touched EQUAL 0)
    message(FATAL_ERROR "Could not date the module's files")
endif()

file(WRITE "${project}/header.patch"
    "--- a/value.h\n"
    "+++ b/value.h\n"
    "@@ -1 +1 @@\n"
    "-#define HEADER_SAYS \"system\"\n"
    "+#define HEADER_SAYS \"patched\"\n")
file(WRITE "${project}/source.patch"
    "--- a/show.c\n"
    "+++ b/show.c\n"
    "@@ -2,5 +2,5 @@\n"
    " #include <fake_module/once.h>\n"
    " #include \"once.h\"\n"
    " #include \"value.h\"\n"
    "-#define SOURCE_SAYS \"system\"\n"
    "+#define SOURCE_SAYS \"patched\"\n"
    " int main (void) { printf (\"%s %s\", HEADER_SAYS, SOURCE_SAYS); return once(); }\n")
# The module is an interface target that carries its source, as JUCE's modules are.
file(WRITE "${project}/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.22)\n"
    "project(patched_module LANGUAGES C)\n"
    "set(juce_modules_dir \"${modules}\")\n"
    "include(\"${KAVO_SOURCE_DIR}/cmake/KavoPatchJuceModule.cmake\")\n"
    "add_library(fake_module INTERFACE)\n"
    "target_sources(fake_module INTERFACE \"${modules}/fake_module/show.c\")\n"
    "target_include_directories(fake_module INTERFACE \"${modules}\")\n"
    "list(TRANSFORM PATCHES PREPEND \"\${CMAKE_CURRENT_SOURCE_DIR}/\")\n"
    "kavo_patch_juce_module(fake_module \${PATCHES})\n"
    "kavo_use_patched_sources(fake_module fake_module)\n"
    "add_executable(show)\n"
    "target_link_libraries(show PRIVATE fake_module)\n")

# Each step names the patches and what the program built then prints. A dropped
# patch brings its file back to the module's, with the module's old time: the
# header, which the compiler's list of dependencies names, and the source itself.
set(steps
    "header.patch=patched system"
    "=system system"
    "source.patch=system patched"
    "=system system")
foreach(step ${steps})
    string(REPLACE "=" ";" step "${step}")
    list(GET step 0 patches)
    list(GET step 1 expected)
    string(REPLACE "," ";" patches "${patches}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${project}" -B "${build}" -G "${GENERATOR}"
                            "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DPATCHES=${patches}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Configuring with patches '${patches}' failed:\n${output}")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Building with patches '${patches}' failed:\n${output}")
    endif()
    execute_process(COMMAND "${build}/show" OUTPUT_VARIABLE said RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT said STREQUAL expected)
        message(FATAL_ERROR "With patches '${patches}' the program built from the copy says '${said}', not '${expected}'")
    endif()
    message(STATUS "With patches '${patches}' the program says '${said}'")
endforeach()
