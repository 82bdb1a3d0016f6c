/*
 * Draws a fixed-size window with a title, a subtitle, one label/value row per ClientLine and a
 * Close button. run_client_window keeps fonts and a brush in a WindowState on its own stack,
 * registers the class and passes the state's address through CreateWindowW. window_procedure
 * stores that address in the window's user data at WM_CREATE, and paint reads it on each WM_PAINT.
 * The GDI objects are deleted only after the message loop ends, so they outlive every paint.
 */
#include "client_window.h"

enum {
  CLIENT_WIDTH = 720,
  CLIENT_HEIGHT = 440,
  CLOSE_BUTTON_ID = 1,
  MARGIN = 32,
  LABEL_WIDTH = 220,
  LINE_HEIGHT = 30,
  FIRST_LINE_TOP = 110,
};

/* The launcher's colours, so the two look like one product. */
#define FRAME_BROWN RGB(38, 30, 22)
#define GOLD RGB(226, 184, 104)
#define PARCHMENT RGB(236, 222, 196)
#define MUTED_BROWN RGB(140, 120, 95)
#define ERROR_RED RGB(240, 96, 80)

typedef struct {
  const ClientLine *lines;
  HFONT title_font;
  HFONT text_font;
  HBRUSH background;
} WindowState;

static HFONT make_font(int height, int weight) {
  /* A negative height asks GDI for that character height rather than cell height. */
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"DejaVu Sans");
}

static void draw_text(HDC dc, const wchar_t *text, int left, int top, int right, COLORREF colour) {
  RECT box = {left, top, right, top + LINE_HEIGHT};
  SetTextColor(dc, colour);
  /* DT_NOPREFIX keeps an "&" in a path from becoming an underline; DT_END_ELLIPSIS cuts long
     values with "..." inside their column. */
  DrawTextW(dc, text, -1, &box, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

static void paint(HWND window, const WindowState *state) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, state->background);
  SetBkMode(dc, TRANSPARENT);

  HGDIOBJ old_font = SelectObject(dc, state->title_font);
  draw_text(dc, L"Emberfallow Online", MARGIN, 24, client.right - MARGIN, GOLD);
  SelectObject(dc, state->text_font);
  draw_text(dc, L"Demo client, started by the launcher under Wine", MARGIN, 62,
            client.right - MARGIN, MUTED_BROWN);

  for (int i = 0; i < CLIENT_LINE_COUNT; ++i) {
    const ClientLine *line = &state->lines[i];
    /* With 8 rows the last one spans 320 to 350, above the Close button's top at 440 - 32 - 36 =
       372. */
    const int top = FIRST_LINE_TOP + i * LINE_HEIGHT;
    draw_text(dc, line->label, MARGIN, top, MARGIN + LABEL_WIDTH, MUTED_BROWN);
    draw_text(dc, line->value, MARGIN + LABEL_WIDTH, top, client.right - MARGIN,
              line->warning ? ERROR_RED : PARCHMENT);
  }
  /* Restores the original font before the device context is released. */
  SelectObject(dc, old_font);
  EndPaint(window, &ps);
}

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  /* Messages that arrive before WM_CREATE find no state yet, which is why WM_PAINT checks for NULL
     and otherwise falls through to DefWindowProcW. */
  WindowState *state = (WindowState *)GetWindowLongPtrW(window, GWLP_USERDATA);
  switch (message) {
    case WM_CREATE: {
      const CREATESTRUCTW *create = (const CREATESTRUCTW *)lparam;
      SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)create->lpCreateParams);
      state = (WindowState *)create->lpCreateParams;
      HWND button = CreateWindowW(L"BUTTON", L"Close", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                  CLIENT_WIDTH - MARGIN - 120, CLIENT_HEIGHT - MARGIN - 36, 120, 36,
                                  window, (HMENU)(INT_PTR)CLOSE_BUTTON_ID, create->hInstance, NULL);
      SendMessageW(button, WM_SETFONT, (WPARAM)state->text_font, TRUE);
      return 0;
    }
    case WM_COMMAND:
      /* WM_CLOSE goes to DefWindowProcW, which destroys the window; WM_DESTROY then posts the quit
         message that ends the loop. */
      if (LOWORD(wparam) == CLOSE_BUTTON_ID) PostMessageW(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_PAINT:
      if (state != NULL) {
        paint(window, state);
        return 0;
      }
      break;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int run_client_window(HINSTANCE instance, const ClientLine lines[CLIENT_LINE_COUNT], int show) {
  WindowState state = {lines, make_font(28, FW_BOLD), make_font(16, FW_NORMAL),
                       CreateSolidBrush(FRAME_BROWN)};

  WNDCLASSW window_class;
  ZeroMemory(&window_class, sizeof window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  window_class.hbrBackground = state.background;
  window_class.lpszClassName = L"EmberfallowDemoClient";
  if (!RegisterClassW(&window_class)) return 1;

  /* A fixed size like the launcher's own window: the client area is what is drawn on. */
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame = {0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
  /* Grows the rectangle by the caption and borders so the client area stays 720 by 440. */
  AdjustWindowRect(&frame, style, FALSE);
  HWND window = CreateWindowW(window_class.lpszClassName, CLIENT_WINDOW_TITLE, style, CW_USEDEFAULT,
                              CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                              NULL, NULL, instance, &state);
  if (window == NULL) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG message;
  /* GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop. */
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  DeleteObject(state.title_font);
  DeleteObject(state.text_font);
  DeleteObject(state.background);
  /* After WM_QUIT, wParam holds PostQuitMessage's code, 0 here. */
  return (int)message.wParam;
}
