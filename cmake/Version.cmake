# The version, in one place: the project's version (project() in CMakeLists.txt), and
# when the sources are a git checkout, what `git describe` says of them. Sets
#   UPDATEFW_VERSION         "1.0.0", or "1.0.0+git.3d7a07e" ("+git.3d7a07e.dirty" with
#                            uncommitted changes) when HEAD is not the tag v1.0.0 or is
#                            changed: what --version, the .deb and the zip are named by
#                            (a Debian version: no "-", so no revision is implied)
#   UPDATEFW_VERSION_COMMAS  "1,0,0,0": the numeric form of the Windows version resources
# The checkout is read when CMake configures: a commit made since then shows after the
# next configure (cmake --preset reconfigures).
set(UPDATEFW_VERSION ${PROJECT_VERSION})
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} describe --tags --always --dirty=.dirty --match "v[0-9]*"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE updatefw_describe OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE updatefw_describe_result ERROR_QUIET)
  if(updatefw_describe_result EQUAL 0 AND NOT updatefw_describe STREQUAL "v${PROJECT_VERSION}")
    # "v1.0.0-5-g3d7a07e.dirty" or, before any tag, "3d7a07e.dirty": the commit and
    # whether the tree is changed
    string(REGEX REPLACE "^.*-g" "" updatefw_commit "${updatefw_describe}")
    set(UPDATEFW_VERSION "${PROJECT_VERSION}+git.${updatefw_commit}")
  endif()
endif()
set(UPDATEFW_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(UPDATEFW_VERSION_NUMERIC
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
message(STATUS "UpdateFw version ${UPDATEFW_VERSION}")
