# Fails when a file of a folder in QV_LAYERS (cmake/Layers.cmake) includes a
# header of the program's from a folder after its own, or from one of the
# programs' folders, and when a nested folder does not follow the folder it
# is nested in. Run by the test Layers.IncludeOrder:
#   cmake -DQV_SOURCE_DIR=<checkout> -P cmake/CheckIncludeOrder.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
qv_check_layer_nesting()

file(GLOB _top_folders RELATIVE ${QV_SOURCE_DIR} LIST_DIRECTORIES true ${QV_SOURCE_DIR}/*)
set(_faults "")
foreach(_layer IN LISTS QV_LAYERS)
  qv_layer_of(${_layer} _layer_rank)
  file(GLOB_RECURSE _files RELATIVE ${QV_SOURCE_DIR}
    ${QV_SOURCE_DIR}/${_layer}/*.h ${QV_SOURCE_DIR}/${_layer}/*.cpp ${QV_SOURCE_DIR}/${_layer}/*.c)
  foreach(_file IN LISTS _files)
    # A file of a nested listed folder (formats/images under formats) is
    # checked with its own folder.
    get_filename_component(_dir ${_file} DIRECTORY)
    qv_layer_of(${_dir} _rank)
    if(NOT _rank EQUAL _layer_rank)
      continue()
    endif()
    file(STRINGS ${QV_SOURCE_DIR}/${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _header "${_line}")
      string(REGEX REPLACE "/.*" "" _first "${_header}")
      # Headers of other projects ("GL/...") are not the program's.
      if(NOT _first IN_LIST _top_folders OR NOT IS_DIRECTORY ${QV_SOURCE_DIR}/${_first})
        continue()
      endif()
      get_filename_component(_header_dir ${_header} DIRECTORY)
      qv_layer_of(${_header_dir} _header_rank)
      if(_header_rank EQUAL -1 OR _header_rank GREATER _rank)
        list(APPEND _faults "${_file} includes \"${_header}\"")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "Includes against the order of the folders (cmake/Layers.cmake):\n  ${_text}")
endif()
