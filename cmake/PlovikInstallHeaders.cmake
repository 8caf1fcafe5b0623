# Installs the public headers: PlovikTensor.h, the headers of the sample models (their entry
# functions are in the library too) and every header that these reach through #include "..."
# lines, each at its place under source/. Headers that only the library's own files include are
# not installed, so a client can reach only the public interface.
#
# Runs at install time (see install(CODE) in the top CMakeLists.txt) with
#   PLOVIK_SOURCE_DIR           the source/ directory
#   PLOVIK_INCLUDE_DESTINATION  where the headers go, relative to the install prefix or absolute
# An include is looked up beside the including header first, then under source/; one that is
# found in neither place, or that lies outside source/, stops the installation.

# an install script runs without the project's policies
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

if(IS_ABSOLUTE "${PLOVIK_INCLUDE_DESTINATION}")
  set(destination "${PLOVIK_INCLUDE_DESTINATION}")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${PLOVIK_INCLUDE_DESTINATION}")
endif()

file(GLOB_RECURSE samples RELATIVE "${PLOVIK_SOURCE_DIR}" "${PLOVIK_SOURCE_DIR}/sample/*.h")
set(pending PlovikTensor.h ${samples})
set(reached "")
while(pending)
  list(POP_FRONT pending header)
  if(header IN_LIST reached)
    continue()
  endif()
  list(APPEND reached "${header}")
  get_filename_component(dir "${header}" DIRECTORY)
  file(STRINGS "${PLOVIK_SOURCE_DIR}/${header}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" name "${line}")
    set(found "")
    foreach(base "${PLOVIK_SOURCE_DIR}/${dir}" "${PLOVIK_SOURCE_DIR}")
      cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY "${base}" NORMALIZE OUTPUT_VARIABLE candidate)
      if(EXISTS "${candidate}")
        set(found "${candidate}")
        break()
      endif()
    endforeach()
    if(found)
      file(RELATIVE_PATH found "${PLOVIK_SOURCE_DIR}" "${found}")
    endif()
    if(NOT found OR found MATCHES "^\\.\\./")
      message(FATAL_ERROR "The public header ${header} includes \"${name}\", which is no header under source/")
    endif()
    list(APPEND pending "${found}")
  endforeach()
endwhile()

list(SORT reached)
foreach(header IN LISTS reached)
  get_filename_component(dir "${header}" DIRECTORY)
  file(INSTALL DESTINATION "${destination}/${dir}" TYPE FILE FILES "${PLOVIK_SOURCE_DIR}/${header}")
endforeach()

cmake_policy(POP)
