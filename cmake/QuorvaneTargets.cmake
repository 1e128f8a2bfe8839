# Shared compile settings and the helper that turns one source directory into
# one library target.

add_library(qv_options INTERFACE)
target_include_directories(qv_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(qv_options INTERFACE
  -Wall -Wextra
  # Float results must not depend on whether the compiler fused a multiply-add.
  -ffp-contract=off
  -fno-fast-math)
if(QV_WERROR)
  target_compile_options(qv_options INTERFACE -Werror)
  # GCC 12 at -O3 reports impossible overlaps inside std::string's own
  # concatenation (-Wrestrict): a compiler fault, kept as a warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(qv_options INTERFACE -Wno-error=restrict)
  endif()
endif()
if(QV_SANITIZE)
  target_compile_options(qv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(qv_options INTERFACE QV_SANITIZE=1)
endif()

find_package(Threads REQUIRED)

# qv_add_library(<target> <dir> [DEPS <targets>...])
# Builds every .cpp of <dir> (not recursive) into a static library. A
# directory that has no sources yet gives an interface library, so the
# dependency graph stays the same while the code grows.
function(qv_add_library target dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC qv_options ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE qv_options ${ARG_DEPS})
  endif()
endfunction()

# The shared real model files used by tests and benchmarks lie beside the
# checkout (-DQV_SHARED_DATA=... puts them elsewhere); a linked git worktree
# finds them beside its main checkout. Tests that need the files skip when
# they are absent, unless the environment has QV_REQUIRE_SHARED_DATA=1.
if(NOT QV_SHARED_DATA)
  set(QV_SHARED_DATA ${PROJECT_SOURCE_DIR}/../shared/data)
  if(NOT EXISTS ${QV_SHARED_DATA})
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} rev-parse --path-format=absolute --git-common-dir
                    OUTPUT_VARIABLE _git_common OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _git_result ERROR_QUIET)
    if(_git_result EQUAL 0 AND EXISTS ${_git_common}/../../shared/data)
      get_filename_component(QV_SHARED_DATA ${_git_common}/../../shared/data ABSOLUTE)
    endif()
  endif()
endif()
