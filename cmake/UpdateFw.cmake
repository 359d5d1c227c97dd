# Adds a static library of portable sources that reach drives and devices through
# platform/WinApi.h, whose calls go to the kernel chosen for the process
# (platform/Kernel.h). NAME starts on the build's real machine (Windows, or Linux
# SG_IO). NAME_sim is the same library on the simulated machine: it adds the machine
# and the object that chooses it before main(), for the tests and the programs that
# run on it.
function(updatefw_portable_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LINK} updatefw_kernel PRIVATE updatefw_warnings)
  add_library(${name}_sim INTERFACE)
  target_link_libraries(${name}_sim INTERFACE ${name} updatefw_sim)
  target_sources(${name}_sim INTERFACE $<TARGET_OBJECTS:updatefw_use_sim>)
endfunction()

# Adds a GoogleTest executable and registers it with CTest (under Wine on Windows).
function(updatefw_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main updatefw_warnings)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
endfunction()
