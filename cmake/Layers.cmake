# The order of the program's folders, from the bottom up. The code of a
# folder uses (includes, links) its own folder and the folders before it in
# this list, never one after it: the libraries form one graph without cycles,
# and a change to a header rebuilds only what stands above it. resources/ and
# style/ use nothing of the desktop program; they stand below the 3D view so
# that every part of it may use them. The programs (driver/, tools/, bench/,
# fuzz/, tests/) stand above all of these and are not listed.
#
# A folder nested in another (formats/images) follows it directly. The
# configure step checks that and the links (qv_check_link_order, called at
# the end of the top-level CMakeLists.txt); the test Layers.IncludeOrder
# (CheckIncludeOrder.cmake) checks both and every #include "folder/..."
# line.
set(QV_LAYERS
  platform runtime model repair engine formats formats/images exchange
  formats_builtin session resources style viewer document panels app)

# Stops with a message when a folder nested in another listed folder (a
# path with a slash, formats/images in formats) does not follow that folder
# directly or through folders nested in it: a folder's place in the tree
# then shows its place in the order, and a file never includes from a
# folder that the tree puts beside its own but the order puts above it.
function(qv_check_layer_nesting)
  set(_faults "")
  set(_rank 0)
  foreach(_folder IN LISTS QV_LAYERS)
    set(_parent "${_folder}")
    while(_parent MATCHES "/")
      string(REGEX REPLACE "/[^/]*$" "" _parent "${_parent}")
      list(FIND QV_LAYERS "${_parent}" _parent_rank)
      if(_parent_rank EQUAL -1)
        continue()
      endif()
      # Every folder listed between the parent and this one is nested in
      # the parent too.
      math(EXPR _first "${_parent_rank} + 1")
      math(EXPR _last "${_rank} - 1")
      if(_first LESS_EQUAL _last)
        foreach(_between RANGE ${_first} ${_last})
          list(GET QV_LAYERS ${_between} _other)
          string(FIND "${_other}/" "${_parent}/" _at)
          if(NOT _at EQUAL 0)
            list(APPEND _faults "${_folder} is nested in ${_parent} but comes after ${_other}")
          endif()
        endforeach()
      endif()
      break()
    endwhile()
    math(EXPR _rank "${_rank} + 1")
  endforeach()
  if(_faults)
    list(JOIN _faults "\n  " _text)
    message(FATAL_ERROR "The folders' nesting contradicts their order (cmake/Layers.cmake):\n  ${_text}")
  endif()
endfunction()

# The position in QV_LAYERS of the longest listed folder that holds path (a
# path relative to the checkout), or -1 when no listed folder holds it.
function(qv_layer_of path out_rank)
  set(best -1)
  set(best_length 0)
  set(rank 0)
  foreach(folder IN LISTS QV_LAYERS)
    string(LENGTH "${folder}" length)
    string(FIND "${path}/" "${folder}/" at)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best ${rank})
      set(best_length ${length})
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out_rank} ${best} PARENT_SCOPE)
endfunction()

# Stops the configure step when a target made in a listed folder links a
# target of the program's made in a folder after its own, or in one of the
# programs' folders. Call it once every folder has been added.
function(qv_check_link_order)
  qv_check_layer_nesting()
  set(_dirs ${PROJECT_SOURCE_DIR})
  set(_targets "")
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_sub DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    get_property(_made DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND _dirs ${_sub})
    list(APPEND _targets ${_made})
  endwhile()
  set(_faults "")
  foreach(_target IN LISTS _targets)
    get_target_property(_dir ${_target} SOURCE_DIR)
    file(RELATIVE_PATH _dir ${PROJECT_SOURCE_DIR} ${_dir})
    qv_layer_of("${_dir}" _rank)
    if(_rank EQUAL -1)
      continue()
    endif()
    get_target_property(_links ${_target} LINK_LIBRARIES)
    get_target_property(_interface_links ${_target} INTERFACE_LINK_LIBRARIES)
    foreach(_link IN LISTS _links _interface_links)
      if(NOT TARGET "${_link}")
        continue()
      endif()
      get_target_property(_imported ${_link} IMPORTED)
      get_target_property(_link_dir ${_link} SOURCE_DIR)
      file(RELATIVE_PATH _link_dir ${PROJECT_SOURCE_DIR} ${_link_dir})
      # Imported targets are other projects'; the top folder only makes the
      # shared compile settings (qv_options).
      if(_imported OR _link_dir STREQUAL "")
        continue()
      endif()
      qv_layer_of("${_link_dir}" _link_rank)
      if(_link_rank EQUAL -1 OR (_link_rank GREATER _rank) OR
         (_link_rank EQUAL _rank AND NOT _link_dir STREQUAL _dir))
        list(APPEND _faults "${_target} (${_dir}) links ${_link} (${_link_dir})")
      endif()
    endforeach()
  endforeach()
  if(_faults)
    list(REMOVE_DUPLICATES _faults)
    list(JOIN _faults "\n  " _text)
    message(FATAL_ERROR "Links against the order of the folders (cmake/Layers.cmake):\n  ${_text}")
  endif()
endfunction()
