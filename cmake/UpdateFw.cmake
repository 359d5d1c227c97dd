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

# Adds a GoogleTest executable and registers it with CTest. Natively each case is a
# test of its own, named after the binary ("firmware_tests.Loader.EmptyFile"), so that
# `ctest -R Loader` runs the loader's cases; the list is read from the binary when the
# tests start. A cross build registers the whole binary (run under Wine): listing its
# cases would mean running it. Either way every test carries the binary's name as its
# label: `ctest -L '^flash_tests$'` runs one binary's cases in both builds.
# SERIAL_CASES: a GoogleTest filter ("BankDump.*") of cases that write files beside the
# binary; as processes of their own they would overwrite each other's, so they run one
# at a time.
include(GoogleTest)
function(updatefw_test name)
  cmake_parse_arguments(ARG "" "SERIAL_CASES" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main updatefw_warnings)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES LABELS ${name})
    return()
  endif()
  set(discover TEST_PREFIX ${name}. EXTRA_ARGS --gtest_color=no DISCOVERY_MODE PRE_TEST
      NO_PRETTY_VALUES)
  if(ARG_SERIAL_CASES)
    gtest_discover_tests(${name} ${discover} TEST_FILTER ${ARG_SERIAL_CASES}
      PROPERTIES LABELS ${name} RESOURCE_LOCK ${name}_folder)
    gtest_discover_tests(${name} ${discover} TEST_FILTER -${ARG_SERIAL_CASES}
      PROPERTIES LABELS ${name})
  else()
    gtest_discover_tests(${name} ${discover} PROPERTIES LABELS ${name})
  endif()
endfunction()

# Links sg3_utils' library into a test as the reference it compares with (Linux only;
# a test dependency, the programs never link it). Without the library the test's other
# cases build and run and the comparison is left out, with a warning; where the
# reference is required (UPDATEFW_REQUIRE_SGUTILS: scripts/test.sh, CI) it is an error.
function(updatefw_link_sgutils target)
  if(WIN32)
    return()
  endif()
  find_path(SG_LIB_INCLUDE_DIR scsi/sg_lib.h)
  find_library(SG_LIB_LIBRARY sgutils2)
  if(SG_LIB_INCLUDE_DIR AND SG_LIB_LIBRARY)
    target_include_directories(${target} PRIVATE ${SG_LIB_INCLUDE_DIR})
    target_link_libraries(${target} PRIVATE ${SG_LIB_LIBRARY})
    target_compile_definitions(${target} PRIVATE UPDATEFW_HAVE_SG_LIB=1)
  elseif(UPDATEFW_REQUIRE_SGUTILS)
    message(FATAL_ERROR "libsgutils2 not found, and UPDATEFW_REQUIRE_SGUTILS is on: "
                        "scripts/install-deps.sh installs libsgutils2-dev")
  else()
    message(WARNING "libsgutils2 not found: ${target} leaves out its comparison with sg3_utils' "
                    "(scripts/install-deps.sh installs libsgutils2-dev)")
  endif()
endfunction()
