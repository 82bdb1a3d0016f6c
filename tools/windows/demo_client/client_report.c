/*
 * Builds the report path in the program folder, writes one "key: value" line per launch argument
 * and per gathered fact into a side file in UTF-8, then moves that file over the report.
 */
#include "client_report.h"

#include <stdio.h>
#include <wchar.h>

static void write_utf8(FILE *file, const wchar_t *text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  /* A size of 1 is only the terminator, so an empty value writes nothing after "key: ". */
  if (size <= 1) return;
  char *bytes = (char *)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size);
  if (bytes == NULL) return;
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, size, NULL, NULL);
  /* size counts the terminating NUL, which must not go into the file. */
  fwrite(bytes, 1, (size_t)size - 1, file);
  HeapFree(GetProcessHeap(), 0, bytes);
}

static void write_line(FILE *file, const char *key, const wchar_t *value) {
  fputs(key, file);
  fputs(": ", file);
  write_utf8(file, value);
  fputc('\n', file);
}

static const wchar_t *yes_no(BOOL value) { return value ? L"yes" : L"no"; }

BOOL write_client_report(const LaunchArguments *arguments, const ClientFacts *facts) {
  wchar_t path[MAX_PATH + 32];
  wchar_t side[MAX_PATH + 40];
  _snwprintf(path, MAX_PATH + 32, L"%ls\\%ls", facts->program_folder, CLIENT_REPORT_NAME);
  /* _snwprintf leaves no terminator when the text fills the buffer, so the last slot is set by
     hand. */
  path[MAX_PATH + 31] = L'\0';
  _snwprintf(side, MAX_PATH + 40, L"%ls.tmp", path);
  side[MAX_PATH + 39] = L'\0';

  /* Binary mode: the tests compare bytes, so no CR is added before each newline. */
  FILE *file = _wfopen(side, L"wb");
  if (file == NULL) return FALSE;
  for (int i = 0; i < arguments->count; ++i) write_line(file, "argument", arguments->values[i]);
  write_line(file, "working directory", facts->working_directory);
  write_line(file, "temp", facts->temp_folder);
  write_line(file, "d3d9.dll", facts->d3d9_path);
  write_line(file, "d3d9.dll from the game folder", yes_no(facts->d3d9_from_program_folder));
  write_line(file, "d3d9.dll stand-in marker", yes_no(facts->d3d9_is_standin));
  write_line(file, "Direct3DCreate9 device", facts->d3d9_created_device ? L"created" : L"none");
  write_line(file, "QMRClient under temp", yes_no(facts->qmrclient_present));
  /* Buffered write errors surface at flush; on a failed flush or close the old report stays in
     place. */
  const BOOL written = fflush(file) == 0;
  if (fclose(file) != 0 || !written) return FALSE;
  return MoveFileExW(side, path, MOVEFILE_REPLACE_EXISTING);
}
