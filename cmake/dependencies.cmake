# Every outside dependency, found once and only here. Each comes from Debian's
# packages (scripts/setup installs them), so a missing one stops the configuration
# with its name instead of leaving a module or a test out.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# The launcher.
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
# The strong hash of the patch index's blocks.
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# Dear ImGui with its SDL2/OpenGL3 backends and the FreeType rasteriser, all inside
# Debian's libimgui.a; stb_image decodes the embedded pictures.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
find_package(Freetype REQUIRED)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

# The local game server (always built: the demo runs it) and the tests' loopback
# servers. Debian's cpp-httplib is a compiled build, so its compile definitions come
# from its pkg-config file.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# The Windows demo client and the d3d9.dll stand-in, cross-built by MinGW-w64, when
# the demo or the real-Wine test asks for them.
if(EMBERFALLOW_WINDOWS_PROGRAMS)
  find_program(EMBERFALLOW_MINGW_GCC x86_64-w64-mingw32-gcc REQUIRED)
endif()

if(EMBERFALLOW_TESTS OR EMBERFALLOW_BENCH)
  # The test-support library builds on GoogleTest, and the hosting tests and the
  # download benchmarks serve their files through nginx.
  find_package(GTest REQUIRED)
  include(GoogleTest)
  find_program(EMBERFALLOW_NGINX nginx PATHS /usr/sbin /sbin REQUIRED)
endif()
if(EMBERFALLOW_TESTS)
  find_program(EMBERFALLOW_BASH bash REQUIRED)
endif()
if(EMBERFALLOW_TESTS AND EMBERFALLOW_WINDOWS_PROGRAMS)
  # The real-Wine test packs Debian's Wine (tools/pack_wine_runtime reads it from here).
  find_program(EMBERFALLOW_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
endif()
if(EMBERFALLOW_BENCH)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)  # the window benchmark's reference clients
endif()
