# The Windows demo client (vyr_client.exe) and the d3d9.dll stand-in, cross-built by
# MinGW-w64 (found in dependencies.cmake) as a project of their own (tools/windows)
# into ${EMBERFALLOW_WINDOWS_PROGRAMS_DIR}. The launcher itself never needs them; the
# demo and the real-Wine test do, so only EMBERFALLOW_WINDOWS_PROGRAMS brings them in.
include(ExternalProject)
set(EMBERFALLOW_WINDOWS_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/tools/windows/bin)
ExternalProject_Add(windows_programs
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/windows
  BINARY_DIR ${CMAKE_BINARY_DIR}/tools/windows/build
  INSTALL_DIR ${EMBERFALLOW_WINDOWS_PROGRAMS_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/tools/windows/cmake/mingw-w64-x86_64.cmake
             -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
  # The sources live in this tree, so every build asks the inner project what changed.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${EMBERFALLOW_WINDOWS_PROGRAMS_DIR}/vyr_client.exe
                   ${EMBERFALLOW_WINDOWS_PROGRAMS_DIR}/d3d9.dll)
