# One interface target carries the flags every Posmeran target shares.
add_library(posmeran_options INTERFACE)
target_compile_features(posmeran_options INTERFACE cxx_std_20)
target_compile_options(posmeran_options INTERFACE -Wall -Wextra -Wpedantic)
if(POSMERAN_WERROR)
  target_compile_options(posmeran_options INTERFACE -Werror)
endif()
target_compile_definitions(posmeran_options INTERFACE
  QT_NO_KEYWORDS QT_NO_FOREACH QT_USE_QSTRINGBUILDER)
if(POSMERAN_SANITIZE)
  target_compile_options(posmeran_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(posmeran_options INTERFACE -fsanitize=address,undefined)
endif()

# posmeran_include_folder(<target> <folder under src/>)
# A library publishes only its own folder: a link in the build tree,
# include/<target>/<folder> -> src/<folder>, is its public include root, so
# its headers are still reached as "<folder>/Name.h" and a target that does
# not link the library cannot include them.
function(posmeran_include_folder target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Rebuilds of unchanged sources come from ccache when it is installed.
find_program(POSMERAN_CCACHE ccache)
if(POSMERAN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${POSMERAN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${POSMERAN_CCACHE})
endif()
