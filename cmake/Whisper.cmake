# whisper.cpp, fetched and built as static libraries into this build folder's
# dependency cache by scripts/build-whisper.sh when the project is configured
# (once; later configures find it built). Provides the target Whisper::whisper.
set(VELMORA_WHISPER_DIR ${CMAKE_BINARY_DIR}/_deps/whisper CACHE PATH
    "Dependency cache folder for whisper.cpp (fetched and built when missing)")

set(_whisper_env
  CC=${CMAKE_C_COMPILER} CXX=${CMAKE_CXX_COMPILER}
  VELMORA_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${_whisper_env}
          ${CMAKE_SOURCE_DIR}/scripts/build-whisper.sh ${VELMORA_WHISPER_DIR}
  RESULT_VARIABLE _whisper_result)
if(NOT _whisper_result EQUAL 0)
  message(FATAL_ERROR "whisper.cpp could not be fetched or built (scripts/build-whisper.sh)")
endif()

find_package(OpenMP REQUIRED COMPONENTS C CXX)
find_package(Threads REQUIRED)

add_library(velmora_whisper INTERFACE)
target_include_directories(velmora_whisper SYSTEM INTERFACE
  ${VELMORA_WHISPER_DIR}/src/include ${VELMORA_WHISPER_DIR}/src/ggml/include)
# whisper first, then ggml, its CPU backend and its base: the other order
# leaves the static archives' references unresolved.
set(_whisper_build ${VELMORA_WHISPER_DIR}/build)
target_link_libraries(velmora_whisper INTERFACE
  ${_whisper_build}/src/libwhisper.a
  ${_whisper_build}/ggml/src/libggml.a
  ${_whisper_build}/ggml/src/libggml-cpu.a
  ${_whisper_build}/ggml/src/libggml-base.a
  OpenMP::OpenMP_CXX Threads::Threads ${CMAKE_DL_LIBS} m)
add_library(Whisper::whisper ALIAS velmora_whisper)
