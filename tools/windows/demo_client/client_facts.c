#include "client_facts.h"

#include <wchar.h>

typedef void *(WINAPI *Direct3DCreate9Function)(UINT sdk_version);

/* D3D_SDK_VERSION of the Direct3D 9 headers; a real game passes it unchanged. */
enum { D3D_SDK_VERSION_9 = 32 };

/* Cuts a path after its last backslash; "C:\a\b.exe" becomes "C:\a". */
static void cut_to_folder(wchar_t *path) {
  wchar_t *last = wcsrchr(path, L'\\');
  if (last != NULL) *last = L'\0';
}

static void look_at_d3d9(ClientFacts *facts) {
  /* With WINEDLLOVERRIDES preferring native d3d9, Wine takes the game folder's DLL;
   * without one there, its own builtin from system32 answers instead. */
  HMODULE d3d9 = LoadLibraryW(L"d3d9.dll");
  if (d3d9 == NULL) return;
  GetModuleFileNameW(d3d9, facts->d3d9_path, MAX_PATH);
  wchar_t folder[MAX_PATH];
  wcscpy(folder, facts->d3d9_path);
  cut_to_folder(folder);
  facts->d3d9_from_program_folder = _wcsicmp(folder, facts->program_folder) == 0;
  facts->d3d9_is_standin = GetProcAddress(d3d9, "EmberfallowD3d9Standin") != NULL;
  Direct3DCreate9Function create =
      (Direct3DCreate9Function)(void (*)(void))GetProcAddress(d3d9, "Direct3DCreate9");
  /* Wine's builtin would hand out a real object; the stand-in never does. Either way
   * the demo draws nothing with it. */
  facts->d3d9_created_device = create != NULL && create(D3D_SDK_VERSION_9) != NULL;
}

void gather_client_facts(ClientFacts *facts) {
  ZeroMemory(facts, sizeof *facts);
  GetModuleFileNameW(NULL, facts->program_folder, MAX_PATH);
  cut_to_folder(facts->program_folder);
  GetCurrentDirectoryW(MAX_PATH, facts->working_directory);
  GetEnvironmentVariableW(L"TEMP", facts->temp_folder, MAX_PATH);

  wchar_t qmrclient[MAX_PATH + 16];
  _snwprintf(qmrclient, MAX_PATH + 16, L"%ls\\QMRClient", facts->temp_folder);
  qmrclient[MAX_PATH + 15] = L'\0';
  const DWORD attributes = GetFileAttributesW(qmrclient);
  facts->qmrclient_present =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

  look_at_d3d9(facts);
}
