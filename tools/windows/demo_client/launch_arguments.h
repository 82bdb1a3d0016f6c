/* The game's command line as Windows hands it over, and the values the window shows. */
#ifndef LAUNCH_ARGUMENTS_H
#define LAUNCH_ARGUMENTS_H

#include <wchar.h>

typedef struct {
  int count;
  wchar_t **values; /* without the program name; owned by CommandLineToArgvW */
} LaunchArguments;

/* Splits the process's command line the way Windows programs do. */
LaunchArguments read_launch_arguments(void);
void free_launch_arguments(LaunchArguments *arguments);

/* The value after the first `flag`, or an empty text when the flag is missing or last. */
const wchar_t *value_after(const LaunchArguments *arguments, const wchar_t *flag);

#endif
