# The main window module, its window layer and the program around it.
updatefw_portable_library(updatefw_main
  SOURCES uMain.cpp
  LINK updatefw_update updatefw_drives updatefw_ui)
if(WIN32)
  # The machine stays awake while the window's update runs.
  target_link_libraries(updatefw_main PUBLIC updatefw_keep_awake)
endif()

if(WIN32)
  enable_language(RC)
  # The version (cmake/Version.cmake) is written into the resources and the manifest.
  configure_file(res/UpdateFw.rc.in ${CMAKE_CURRENT_BINARY_DIR}/UpdateFw.rc @ONLY)
  configure_file(res/UpdateFw.manifest.in ${CMAKE_CURRENT_BINARY_DIR}/UpdateFw.manifest @ONLY)
  set(program_resources ${CMAKE_CURRENT_BINARY_DIR}/UpdateFw.rc)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/UpdateFw.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/res/UpdateFw.ico;${CMAKE_CURRENT_BINARY_DIR}/UpdateFw.manifest")

  # The tool: drives and devices of the machine it runs on.
  add_executable(UpdateFw WIN32 UpdateFw.cpp ${program_resources})
  target_link_libraries(UpdateFw PRIVATE updatefw_main updatefw_warnings)

  # The same program on the simulated machine (its demo drives), for the window tests.
  add_executable(UpdateFwSim WIN32 UpdateFw.cpp ${program_resources})
  target_link_libraries(UpdateFwSim PRIVATE updatefw_main_sim updatefw_warnings)
endif()
