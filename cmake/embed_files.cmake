# Files built into a library, so nothing is read from disk at run time: the launcher's
# pictures and fonts, and the trust anchors of its HTTPS client.
#
# emberfallow_embed(<target> <symbol> <file> [<symbol> <file>...]) adds to <target> one
# generated source per file that defines
#   std::span<const unsigned char> ember::<symbol>();
# over the file's bytes (a NUL follows them in memory, outside the span). The assembler
# copies the file itself (.incbin), so a font of megabytes costs no more to build than
# a certificate.
#
# An edited file makes CMake write its source again with the new digest: the build
# then compiles it afresh, and a compiler cache, which sees only the source, misses.
function(emberfallow_embed target)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs EMBED_SYMBOL EMBED_FILE)
    if(NOT EMBED_FILE OR NOT EXISTS "${EMBED_FILE}")
      message(FATAL_ERROR "emberfallow_embed: no file '${EMBED_FILE}' for ${EMBED_SYMBOL}")
    endif()
    file(REAL_PATH "${EMBED_FILE}" EMBED_FILE)
    file(SHA256 "${EMBED_FILE}" EMBED_DIGEST)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${EMBED_SYMBOL}.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/embedded_file.cpp.in ${output} @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${EMBED_FILE}")
    set_source_files_properties(${output} PROPERTIES OBJECT_DEPENDS "${EMBED_FILE}")
    target_sources(${target} PRIVATE ${output})
  endwhile()
endfunction()
