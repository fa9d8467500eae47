# The WebAssembly build (the `wasm` preset): Debian's emscripten.
#
# Its JavaScript optimiser needs the acorn parser, which Debian packages
# for node apart from emscripten (node-acorn); every compile and link is
# run with NODE_PATH pointing at it, whoever starts the build.
find_path(WESK_NODE_MODULES acorn/package.json PATHS /usr/share/nodejs /usr/lib/nodejs NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${WESK_NODE_MODULES})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${WESK_NODE_MODULES})

find_program(WESK_NODE node REQUIRED)
