/* The demo client's one window: what it was started with and what it found, and a
 * Close button (the title bar's close button does the same where a window manager
 * draws one). */
#ifndef CLIENT_WINDOW_H
#define CLIENT_WINDOW_H

#include <windows.h>

#define CLIENT_WINDOW_TITLE L"Emberfallow Online (demo client)"

typedef struct {
  const wchar_t *label;
  wchar_t value[MAX_PATH + 64];
  BOOL warning; /* drawn in red: something the launcher should have prepared is missing */
} ClientLine;

enum { CLIENT_LINE_COUNT = 8 };

/* Opens the window and runs its message loop until it is closed; returns the exit code. */
int run_client_window(HINSTANCE instance, const ClientLine lines[CLIENT_LINE_COUNT], int show);

#endif
