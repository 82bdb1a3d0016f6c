/*
 * Gives the four files built into the executable as byte spans: the macro has the assembler place
 * each file in read-only data between a begin and an end symbol, and each accessor measures the
 * distance between them.
 */
#include "ui/embedded_assets.h"

// The assembler copies each file into read-only data at build time. The folder comes
// from the build (EMBER_ASSET_DIR) and the build lists these files as dependencies of
// this source, so editing an asset rebuilds it.
#define EMBER_EMBED(name, file)                     \
  __asm__(                                          \
      ".section .rodata\n"                          \
      ".balign 16\n"                                \
      ".global ember_asset_" #name                  \
      "_begin\n"                                    \
      ".hidden ember_asset_" #name                  \
      "_begin\n"                                    \
      "ember_asset_" #name                          \
      "_begin:\n"                                   \
      ".incbin \"" EMBER_ASSET_DIR "/" file         \
      "\"\n"                                        \
      ".global ember_asset_" #name                  \
      "_end\n"                                      \
      ".hidden ember_asset_" #name                  \
      "_end\n"                                      \
      "ember_asset_" #name                          \
      "_end:\n"                                     \
      ".byte 0\n"                                   \
      ".previous\n");                               \
  extern "C" __attribute__((visibility("hidden")))  \
  const unsigned char ember_asset_##name##_begin[]; \
  extern "C" __attribute__((visibility("hidden"))) const unsigned char ember_asset_##name##_end[];

// Each use emits `ember_asset_<name>_begin` and `_end`, 16-byte aligned and hidden from the
// dynamic symbol table; a zero byte follows the end label outside the span, and `.previous`
// returns to the section in use before.
EMBER_EMBED(logo, "logo.png")
EMBER_EMBED(icon, "icon.png")
EMBER_EMBED(cinzel, "fonts/Cinzel-Regular.ttf")
EMBER_EMBED(dejavu, "fonts/DejaVuSans.ttf")

namespace ember {
namespace {

// The size is the distance between the two labels, so an empty file gives an empty span.
Bytes span_of(const unsigned char* begin, const unsigned char* end) {
  return Bytes(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

// Each call returns a view of the same static data; nothing is copied or freed.
Bytes logo_png() { return span_of(ember_asset_logo_begin, ember_asset_logo_end); }
Bytes icon_png() { return span_of(ember_asset_icon_begin, ember_asset_icon_end); }
Bytes cinzel_ttf() { return span_of(ember_asset_cinzel_begin, ember_asset_cinzel_end); }
Bytes dejavu_ttf() { return span_of(ember_asset_dejavu_begin, ember_asset_dejavu_end); }

}  // namespace ember
