# The version, in one place: the project's version (project() in CMakeLists.txt), and
# when the sources are a git checkout, what `git describe` says of them. Sets
#   UPDATEFW_VERSION         "1.0.0", or "1.0.0+git.3d7a07e" ("+git.3d7a07e.dirty" with
#                            uncommitted changes) when HEAD is not the tag v1.0.0 or is
#                            changed: what --version, the .deb and the zip are named by
#                            (a Debian version: no "-", so no revision is implied)
#   UPDATEFW_VERSION_COMMAS  "1,0,0,0": the numeric form of the Windows version resources
# The checkout is read when CMake configures; HEAD, the branch it is on and the index
# are the configure's inputs, so a commit, a checkout or a `git add` configures again at
# the next build. (An edit not yet added shows as .dirty after the next configure.)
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
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --symbolic-full-name HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE updatefw_branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  foreach(item HEAD index ${updatefw_branch})
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path ${item}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE updatefw_git_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(updatefw_git_file AND EXISTS "${updatefw_git_file}")
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                   "${updatefw_git_file}")
    endif()
  endforeach()
endif()
set(UPDATEFW_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(UPDATEFW_VERSION_NUMERIC
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
message(STATUS "UpdateFw version ${UPDATEFW_VERSION}")
