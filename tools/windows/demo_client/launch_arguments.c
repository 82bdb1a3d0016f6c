#include "launch_arguments.h"

#include <windows.h>
#include <shellapi.h>

LaunchArguments read_launch_arguments(void) {
  LaunchArguments arguments = {0, NULL};
  int count = 0;
  wchar_t **all = CommandLineToArgvW(GetCommandLineW(), &count);
  if (all == NULL || count < 1) return arguments;
  /* The first entry is the program itself; LocalFree needs the original pointer, so
   * it is kept one before `values`. */
  arguments.count = count - 1;
  arguments.values = all + 1;
  return arguments;
}

void free_launch_arguments(LaunchArguments *arguments) {
  if (arguments->values != NULL) LocalFree(arguments->values - 1);
  arguments->values = NULL;
  arguments->count = 0;
}

const wchar_t *value_after(const LaunchArguments *arguments, const wchar_t *flag) {
  for (int i = 0; i + 1 < arguments->count; ++i) {
    if (wcscmp(arguments->values[i], flag) == 0) return arguments->values[i + 1];
  }
  return L"";
}
