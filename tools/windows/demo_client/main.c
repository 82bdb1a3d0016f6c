/* The demo client: a stand-in for the game's vyr_client.exe. It shows what the
 * launcher started it with (the player's account, language, world host and ports)
 * and whether the folders and the d3d9.dll the launcher prepares are where a real
 * client looks for them, and leaves a report next to itself for the tests. */
#include <windows.h>
#include <wchar.h>

#include "client_facts.h"
#include "client_report.h"
#include "client_window.h"
#include "launch_arguments.h"

static void set_line(ClientLine *line, const wchar_t *label, const wchar_t *value, BOOL warning) {
  line->label = label;
  _snwprintf(line->value, sizeof line->value / sizeof line->value[0], L"%ls",
             value[0] != L'\0' ? value : L"(not given)");
  line->value[sizeof line->value / sizeof line->value[0] - 1] = L'\0';
  line->warning = warning || value[0] == L'\0';
}

/* "-ip" carries "host:port"; the port follows the last colon. */
static const wchar_t *gateway_port(const wchar_t *ip) {
  const wchar_t *colon = wcsrchr(ip, L':');
  return colon != NULL ? colon + 1 : L"";
}

static void describe(const LaunchArguments *arguments, const ClientFacts *facts,
                     ClientLine lines[CLIENT_LINE_COUNT]) {
  wchar_t text[MAX_PATH + 64];
  set_line(&lines[0], L"Player account", value_after(arguments, L"-uid"), FALSE);
  set_line(&lines[1], L"Language", value_after(arguments, L"-language"), FALSE);
  set_line(&lines[2], L"World host", value_after(arguments, L"-bica"), FALSE);
  _snwprintf(text, MAX_PATH + 64, L"gateway %ls, chat %ls",
             gateway_port(value_after(arguments, L"-ip")), value_after(arguments, L"-bicp"));
  text[MAX_PATH + 63] = L'\0';
  set_line(&lines[3], L"Ports", text, FALSE);
  set_line(&lines[4], L"Instance", value_after(arguments, L"-instanceid"), FALSE);

  const wchar_t *origin = facts->d3d9_path[0] == L'\0'      ? L"not loaded"
                          : facts->d3d9_from_program_folder ? L"from the game folder"
                                                            : L"from Wine's system folder";
  _snwprintf(text, MAX_PATH + 64, L"%ls%ls", origin,
             facts->d3d9_is_standin ? L" (DXVK stand-in, no device)" : L"");
  text[MAX_PATH + 63] = L'\0';
  set_line(&lines[5], L"d3d9.dll", text, !facts->d3d9_from_program_folder);
  set_line(&lines[6], L"%TEMP%\\QMRClient", facts->qmrclient_present ? L"present" : L"missing",
           !facts->qmrclient_present);
  set_line(&lines[7], L"Game folder", facts->working_directory, FALSE);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
  (void)previous;
  (void)command_line;
  LaunchArguments arguments = read_launch_arguments();
  ClientFacts facts;
  gather_client_facts(&facts);
  write_client_report(&arguments, &facts);

  ClientLine lines[CLIENT_LINE_COUNT];
  describe(&arguments, &facts, lines);
  free_launch_arguments(&arguments);
  return run_client_window(instance, lines, show);
}
