# Adds a static library of portable sources that reach drives and devices through
# platform/WinApi.h. On Windows a second variant, NAME_sim, is built from the same
# sources with those calls routed to the simulated machine. On Linux the simulated
# machine is the only platform there is, and NAME_sim is another name for NAME.
function(updatefw_portable_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE updatefw_warnings)
  if(WIN32)
    add_library(${name}_sim STATIC ${ARG_SOURCES})
    target_compile_definitions(${name}_sim PUBLIC UPDATEFW_SIMULATED_MACHINE)
    set(sim_links)
    foreach(lib IN LISTS ARG_LINK)
      if(TARGET ${lib}_sim)
        list(APPEND sim_links ${lib}_sim)
      else()
        list(APPEND sim_links ${lib})
      endif()
    endforeach()
    target_link_libraries(${name}_sim PUBLIC ${sim_links} updatefw_sim PRIVATE updatefw_warnings)
  else()
    target_link_libraries(${name} PUBLIC updatefw_sim)
    add_library(${name}_sim ALIAS ${name})
  endif()
endfunction()

# Adds a GoogleTest executable and registers it with CTest (under Wine on Windows).
function(updatefw_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main updatefw_warnings)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
endfunction()
