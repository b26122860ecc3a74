// Plain Win32 windows placed by hand at the sizes they are designed for.
// Texts are in the system's ANSI code page, as everywhere in the program.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace vst::win32 {

// 6599860: red 0xB4, green 0xB4, blue 0x64; a COLORREF has the same layout.
constexpr COLORREF kBackground = 6599860;

struct Box {
    int left, top, width, height;
};

// The font of the desktop's dialogs, and the timing window's fixed-pitch one.
HFONT ui_font();
HFONT fixed_font();

std::string window_text(HWND window);
void set_window_text(HWND window, const std::string& text);
// CR alone ends a line in the program's texts; controls want CR LF.
std::string with_crlf(const std::string& text);

// A top-level window whose messages go to handle(). The owner of the C++
// object frees it; the HWND may be gone earlier (alive() tells).
class Window {
public:
    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND hwnd() const { return hwnd_; }
    HWND item(int id) const { return GetDlgItem(hwnd_, id); }
    bool alive() const { return hwnd_ != nullptr; }
    std::string hint_of(HWND control) const;  // its tooltip's text

protected:
    struct Frame {
        const char* class_name;
        const char* caption;
        DWORD style;
        DWORD ex_style;
        int client_width;
        int client_height;
        HWND owner = nullptr;
        COLORREF background = kBackground;
        bool plain_background = false;  // the system's button face instead
        HFONT font = nullptr;           // ui_font() when null
    };
    void create(const Frame& frame);
    // A child control with this id, in client coordinates.
    HWND add(const char* window_class, const char* text, DWORD style, int id, const Box& box, DWORD ex_style = 0);
    HWND label(const char* text, int id, const Box& box, DWORD align = SS_LEFT);
    HWND button(const char* text, int id, const Box& box, DWORD style = BS_PUSHBUTTON);
    HWND edit(int id, const Box& box);
    HWND group(const char* text, int id, const Box& box);
    void hint(HWND control, const char* text);  // a tooltip
    void centre_on_screen();
    // Detaches the object and destroys the HWND; derived destructors call it
    // before their members go.
    void destroy();

    virtual LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    // Text colour of a label, check box or group box.
    virtual COLORREF text_colour(HWND control) const;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND hwnd_ = nullptr;
    HWND tooltips_ = nullptr;
    HWND focus_ = nullptr;  // the control that had the focus when the window was left
    HFONT font_ = nullptr;
    HBRUSH background_ = nullptr;
    COLORREF background_colour_ = 0;
};

// Messages a subclassed edit box sends its window; wParam is the box's id.
constexpr UINT kEditEnter = WM_APP + 1;
constexpr UINT kEditDoubleClick = WM_APP + 2;
// Makes an edit box report Enter (key down) and double-clicks to its parent.
void report_enter_and_double_click(HWND edit);

// A progress bar that shows its position as text.
void show_position_as_text(HWND progress_bar);

// A picture painted with GDI into a bitmap of its own and shown as it is.
class Picture {
public:
    Picture(HWND parent, int id, const Box& box, COLORREF fill);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    HWND hwnd() const { return hwnd_; }
    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void fill(COLORREF colour);
    // Column x from row top down to row bottom, bottom excluded.
    void line(int x, int top, int bottom, COLORREF colour);
    void circle(COLORREF colour, COLORREF outline);
    void update(bool now = false);
    COLORREF pixel(int x, int y) const { return GetPixel(dc_, x, y); }

private:
    HWND hwnd_ = nullptr;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_bitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace vst::win32
