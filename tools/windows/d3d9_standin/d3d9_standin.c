/* A stand-in for DXVK's d3d9.dll. It has the entry point a Direct3D 9 game looks up
 * first and answers it with no device, so nothing is drawn through it; the second
 * export lets the demo client tell this library from Wine's own d3d9.dll. */
#include <windows.h>

typedef struct IDirect3D9 IDirect3D9;

IDirect3D9 *WINAPI Direct3DCreate9(UINT sdk_version) {
  (void)sdk_version;
  return NULL;
}

const char *WINAPI EmberfallowD3d9Standin(void) { return "Emberfallow d3d9.dll stand-in"; }
