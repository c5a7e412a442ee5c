# Shared helpers for the subsystem libraries and their tests.

function(vz_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# vz_subsystem(<name> [DEPS <targets>...] [EXCLUDE <files>...]
#              [EXCLUDE_DIRS <sub-folders>...])
# Builds library vz_<name> from every .cpp/.h/.qrc of the calling folder
# (sub-folders included), with the project root on the include path so that
# code includes "media/VideoDecoder.h" and the like. A sub-folder named in
# EXCLUDE_DIRS is a library of its own.
function(vz_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE_DIRS)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|qrc)$")
  if(srcs STREQUAL "")
    # No code yet: headers only.
    add_library(vz_${name} INTERFACE)
    target_include_directories(vz_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(vz_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  file(GLOB_RECURSE all CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM all ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE_DIRS)
    list(FILTER all EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  add_library(vz_${name} STATIC ${all})
  target_include_directories(vz_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vz_${name} PUBLIC ${ARG_DEPS})
  vz_warnings(vz_${name})
endfunction()

# vz_resource_trees(<name> [STORED <qrc>...] [COMPRESSED <qrc>...])
# The compiled-in resource trees of library vz_<name>. Each tree registers
# itself from a static initialiser, so its object must reach the final link
# as it is: an object library whose objects every program linking vz_<name>
# takes in whole (in a static archive nothing would pull them in). STORED
# trees keep their files as they are; COMPRESSED ones are zlib-compressed
# where it pays (never zstd, which not every Qt reads). The .qrc files are
# left out of vz_subsystem() with its EXCLUDE.
function(vz_resource_trees name)
  cmake_parse_arguments(ARG "" "" "STORED;COMPRESSED" ${ARGN})
  add_library(vz_${name}_resources OBJECT ${ARG_STORED} ${ARG_COMPRESSED})
  target_link_libraries(vz_${name}_resources PRIVATE Qt6::Core)
  if(ARG_STORED)
    set_source_files_properties(${ARG_STORED} PROPERTIES AUTORCC_OPTIONS "--no-compress;--format-version;3")
  endif()
  if(ARG_COMPRESSED)
    set_source_files_properties(${ARG_COMPRESSED} PROPERTIES AUTORCC_OPTIONS "--compress-algo;zlib;--format-version;3")
  endif()
  target_sources(vz_${name} INTERFACE $<TARGET_OBJECTS:vz_${name}_resources>)
endfunction()

# vz_gtest(<name> [LIBS <targets>...])
# One GoogleTest executable from every .cpp of the calling test folder, run
# under a QApplication (offscreen unless a display is set), each case its own
# ctest entry.
function(vz_gtest name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE vz_testsupport ${ARG_LIBS})
  vz_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "${VZ_TEST_ENV}" TIMEOUT 300)
endfunction()
