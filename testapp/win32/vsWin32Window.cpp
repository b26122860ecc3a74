/*
 * Wraps top-level windows, their child controls and bitmap-backed pictures over the Win32 API.
 * Window::create passes the object through CreateWindowExA, procedure() stores it in the window's
 * user data on WM_NCCREATE, and later messages find the object there and go to the virtual
 * handle(). Derived classes answer their own messages and leave the rest to Window::handle for
 * colours, focus and cursor. Edit boxes and progress bars get extra behaviour by subclassing,
 * while a Picture keeps its own bitmap that WM_PAINT copies to the screen. Clearing the user data
 * is what cuts a window off from its C++ object.
 */
#include "vsWin32Window.h"

#include <commctrl.h>

#include <vector>

#include "vsPlatform.h"
#include "vsWin32Loop.h"

namespace vst::win32 {

namespace {

HINSTANCE instance() { return GetModuleHandleA(nullptr); }

void register_class(const char* name, WNDPROC procedure, UINT style, HICON icon) {
    WNDCLASSEXA known{};
    known.cbSize = sizeof known;
    // A class is registered once per process, so later windows of the same name keep the first
    // procedure, style and icon.
    if (GetClassInfoExA(instance(), name, &known)) return;
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = style;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance();
    window_class.hIcon = icon;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.lpszClassName = name;
    RegisterClassExA(&window_class);
}

bool is_class(HWND window, const char* name) {
    char found[32] = {};
    GetClassNameA(window, found, sizeof found);
    return lstrcmpiA(found, name) == 0;
}

}  // namespace

HFONT ui_font() {
    // Made on first use and shared from then on, so callers must not delete it.
    static const HFONT font = [] {
        NONCLIENTMETRICSA metrics{};
        metrics.cbSize = sizeof metrics;
        if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            return CreateFontIndirectA(&metrics.lfMessageFont);
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }();
    return font;
}

HFONT fixed_font() {
    static const HFONT font = CreateFontA(0, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Fixedsys");
    return font;
}

// Window texts are UTF-8 inside the program; the system gets them in UTF-16.
std::string window_text(HWND window) {
    // One extra place for the terminating null. The count GetWindowTextW returns decides the
    // length used, and a failure gives an empty string.
    std::vector<wchar_t> text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1);
    const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return vsp::narrow(std::u16string(text.data(), text.data() + (length > 0 ? length : 0)));
}

void set_window_text(HWND window, const std::string& text) {
    const std::u16string wide = vsp::widen(text);
    SetWindowTextW(window, std::wstring(wide.begin(), wide.end()).c_str());
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // Adds LF only after a CR that lacks one: "a\rb\r\nc\r" becomes "a\r\nb\r\nc\r\n". An LF
        // standing alone passes unchanged.
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) out += '\n';
    }
    return out;
}

// --- Window --------------------------------------------------------------------------

Window::~Window() {
    destroy();
    // The system owns the brush from GetSysColorBrush, so only a brush made by create() is
    // deleted, and only after the window that paints with it is gone.
    if (background_ && background_ != GetSysColorBrush(COLOR_BTNFACE)) DeleteObject(background_);
}

// The brush, colour and font are set before CreateWindowExA because that call already sends
// messages to handle(). hwnd_ is filled in by procedure() during the call, not from its return
// value.
void Window::create(const Frame& frame) {
    register_class(frame.class_name, procedure, CS_DBLCLKS, LoadIconA(instance(), MAKEINTRESOURCEA(1)));
    if (frame.plain_background) {
        background_ = GetSysColorBrush(COLOR_BTNFACE);
        background_colour_ = GetSysColor(COLOR_BTNFACE);
    } else {
        background_ = CreateSolidBrush(frame.background);
        background_colour_ = frame.background;
    }
    font_ = frame.font ? frame.font : ui_font();
    RECT outer{0, 0, frame.client_width, frame.client_height};
    // Grows the client size by the borders and caption. The left and top edges become negative,
    // which is why the size is taken as a difference.
    AdjustWindowRectEx(&outer, frame.style, FALSE, frame.ex_style);
    CreateWindowExA(frame.ex_style, frame.class_name, frame.caption, frame.style, CW_USEDEFAULT, CW_USEDEFAULT,
                    outer.right - outer.left, outer.bottom - outer.top, frame.owner, nullptr, instance(), this);
}

HWND Window::add(const char* window_class, const char* text, DWORD style, int id, const Box& box, DWORD ex_style) {
    const HWND control =
        CreateWindowExA(ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, box.left, box.top, box.width,
                        box.height, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
}

HWND Window::label(const char* text, int id, const Box& box, DWORD align) {
    // SS_CENTERIMAGE centres the text vertically in its box, and SS_NOPREFIX shows an ampersand as
    // it is instead of underlining the next letter.
    return add("STATIC", text, align | SS_CENTERIMAGE | SS_NOPREFIX, id, box);
}

HWND Window::button(const char* text, int id, const Box& box, DWORD style) {
    return add("BUTTON", text, style | WS_TABSTOP, id, box);
}

HWND Window::edit(int id, const Box& box) {
    return add("EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, id, box, WS_EX_CLIENTEDGE);
}

HWND Window::group(const char* text, int id, const Box& box) {
    // Created after the controls it frames, so it lies below them and never
    // paints over them.
    return add("BUTTON", text, BS_GROUPBOX | WS_CLIPSIBLINGS, id, box);
}

void Window::hint(HWND control, const char* text) {
    // One tooltip window, made at the first hint, serves all controls. It is owned by this window
    // and is destroyed with it.
    if (!tooltips_) {
        tooltips_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                    instance(), nullptr);
        // Setting a maximum width also lets long tips wrap onto several lines.
        SendMessageA(tooltips_, TTM_SETMAXTIPWIDTH, 0, 400);
    }
    TTTOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    // The tool is identified by the control's handle, and the tooltip subclasses that control to
    // see the mouse, so no messages have to be relayed by hand.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<char*>(text);
    SendMessageA(tooltips_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string Window::hint_of(HWND control) const {
    char text[512] = {};
    TTTOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    // hwnd and uId together must match what hint() registered. Without any tooltip window the text
    // stays empty.
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text;
    if (tooltips_) SendMessageA(tooltips_, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
    return text;
}

void Window::centre_on_screen() {
    RECT area{}, frame{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    GetWindowRect(hwnd_, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // In a work area 1920 wide starting at 0, a frame 535 wide is placed at (1920 - 535) / 2 =
    // 692. A frame larger than the area starts outside it.
    SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::destroy() {
    if (!hwnd_) return;
    const HWND window = hwnd_;
    // Cleared before DestroyWindow so that the messages sent during destruction go to
    // DefWindowProcA and not to an object that is being taken apart. With hwnd_ null, the second
    // call from ~Window does nothing.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
    DestroyWindow(window);
}

COLORREF Window::text_colour(HWND) const { return GetSysColor(COLOR_WINDOWTEXT); }

LRESULT Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(hwnd_, &client);
        // The window class has no background brush, so this is what paints the background;
        // returning 1 reports it as erased.
        FillRect(reinterpret_cast<HDC>(wparam), &client, background_);
        return 1;
    }
    case WM_CTLCOLORSTATIC: {
        const auto control = reinterpret_cast<HWND>(lparam);
        // Read-only and disabled edit boxes keep the system's look.
        if (is_class(control, "Edit")) break;
        const auto dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, text_colour(control));
        SetBkColor(dc, background_colour_);
        // Windows paints the control's background with the returned brush, so it has to outlive
        // the message. That is why the member is returned and not a temporary.
        return reinterpret_cast<LRESULT>(background_);
    }
    case WM_CTLCOLORBTN:
        SetBkColor(reinterpret_cast<HDC>(wparam), background_colour_);
        return reinterpret_cast<LRESULT>(background_);
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE) {
            const HWND now = GetFocus();
            if (now && IsChild(hwnd_, now)) focus_ = now;
        } else if (!HIWORD(wparam)) {
            // A nonzero high word means the window is minimised and gets no focus yet. If the
            // remembered control has been destroyed, IsChild fails and the first tab stop is used.
            const HWND target = focus_ && IsChild(hwnd_, focus_) ? focus_ : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
            if (target) {
                SetFocus(target);
                // Skips DefWindowProcA, which would move the focus to the window itself.
                return 0;
            }
        }
        break;
    case WM_SETCURSOR:
        // Windows asks again as the mouse moves and would bring the arrow back. TRUE also stops
        // child controls from setting their own cursor, as their default handling asks the parent
        // first.
        if (busy()) {
            SetCursor(LoadCursorA(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd_, message, wparam, lparam);
}

LRESULT CALLBACK Window::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
        self->hwnd_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Some messages arrive before WM_NCCREATE, and others after destroy() has detached the object;
    // both get the default handling.
    if (!self) return DefWindowProcA(window, message, wparam, lparam);
    const LRESULT result = self->handle(message, wparam, lparam);
    // Covers a window destroyed by other means than destroy(). The object is still used after
    // handle() returns, so a handler must not free it directly; defer() serves for that.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

// --- Edit boxes and progress bars -------------------------------------------------------

namespace {

LRESULT CALLBACK edit_procedure(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_GETDLGCODE:
        // Claims Enter from IsDialogMessageA, which would otherwise press the default button and
        // never deliver the key here.
        if (wparam == VK_RETURN) return DLGC_WANTALLKEYS | DefSubclassProc(edit, message, wparam, lparam);
        break;
    case WM_KEYDOWN:
        if (wparam == VK_RETURN) {
            SendMessageA(GetParent(edit), kEditEnter, static_cast<WPARAM>(GetDlgCtrlID(edit)), 0);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wparam == '\r') return 0;  // a single-line box would beep
        break;
    case WM_LBUTTONDBLCLK: {
        // The default handling goes first, so the box has updated its selection before the parent
        // hears of the double-click.
        const LRESULT result = DefSubclassProc(edit, message, wparam, lparam);
        SendMessageA(GetParent(edit), kEditDoubleClick, static_cast<WPARAM>(GetDlgCtrlID(edit)), 0);
        return result;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(edit, edit_procedure, 0);
        break;
    default:
        break;
    }
    return DefSubclassProc(edit, message, wparam, lparam);
}

LRESULT CALLBACK bar_procedure(HWND bar, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(bar, &paint);
        RECT client;
        GetClientRect(bar, &client);
        // The control paints itself into a bitmap; the text goes over it.
        const HDC memory = CreateCompatibleDC(dc);
        // Drawing off screen and copying once avoids flicker between the bar and its text. The
        // bitmap is made from the paint DC because a new memory DC is monochrome.
        const HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
        const HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
        DefSubclassProc(bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
        const std::string text = std::to_string(SendMessageA(bar, PBM_GETPOS, 0, 0));
        const HGDIOBJ old_font = SelectObject(memory, ui_font());
        SetBkMode(memory, TRANSPARENT);
        SetTextColor(memory, RGB(0, 0, 0));
        DrawTextA(memory, text.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        // A bitmap still selected into a DC cannot be deleted, so the old objects go back first.
        // The font is the shared one and is kept.
        SelectObject(memory, old_font);
        SelectObject(memory, old_bitmap);
        DeleteObject(bitmap);
        DeleteDC(memory);
        EndPaint(bar, &paint);
        return 0;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(bar, bar_procedure, 0);
    return DefSubclassProc(bar, message, wparam, lparam);
}

}  // namespace

void report_enter_and_double_click(HWND edit) { SetWindowSubclass(edit, edit_procedure, 0, 0); }

void show_position_as_text(HWND progress_bar) { SetWindowSubclass(progress_bar, bar_procedure, 0, 0); }

// --- Picture ---------------------------------------------------------------------------

namespace {

constexpr const char* kPictureClass = "vsPicture";

LRESULT CALLBACK picture_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams));
    const auto* picture = reinterpret_cast<const Picture*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_ERASEBKGND:
        // WM_PAINT covers the whole picture, so erasing first would only make it flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(window, &paint);
        // The pointer is null once the Picture has gone, and the window then paints nothing.
        if (picture && picture->dc())
            BitBlt(dc, 0, 0, picture->width(), picture->height(), picture->dc(), 0, 0, SRCCOPY);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_NCHITTEST:
        // Lets mouse input fall through to the window underneath.
        return HTTRANSPARENT;
    case WM_NCDESTROY:
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

// The DC and bitmap are ready and filled before the window exists, so its first WM_PAINT already
// has something to copy.
Picture::Picture(HWND parent, int id, const Box& box, COLORREF colour) : width_(box.width), height_(box.height) {
    register_class(kPictureClass, picture_procedure, 0, nullptr);
    const HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, width_, height_);
    ReleaseDC(nullptr, screen);
    old_bitmap_ = SelectObject(dc_, bitmap_);
    fill(colour);
    hwnd_ = CreateWindowExA(0, kPictureClass, "", WS_CHILD | WS_VISIBLE, box.left, box.top, box.width, box.height,
                            parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), this);
}

Picture::~Picture() {
    // The parent may have destroyed the window already and Windows can reuse handles, so the
    // stored pointer is checked as well. The window itself is left to its parent.
    if (IsWindow(hwnd_) && GetWindowLongPtrA(hwnd_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    SelectObject(dc_, old_bitmap_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

void Picture::fill(COLORREF colour) {
    // The stock DC brush takes any colour through SetDCBrushColor, so no brush has to be created
    // or freed.
    SelectObject(dc_, GetStockObject(DC_BRUSH));
    SetDCBrushColor(dc_, colour);
    const RECT all{0, 0, width_, height_};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void Picture::line(int x, int top, int bottom, COLORREF colour) {
    // LineTo leaves out its end point, so rows 10 to 13 paint 10, 11 and 12. Without this check a
    // reversed pair would be drawn upwards.
    if (top >= bottom) return;
    SelectObject(dc_, GetStockObject(DC_PEN));
    SetDCPenColor(dc_, colour);
    MoveToEx(dc_, x, top, nullptr);
    LineTo(dc_, x, bottom);
}

void Picture::circle(COLORREF colour, COLORREF outline) {
    SelectObject(dc_, GetStockObject(DC_PEN));
    SelectObject(dc_, GetStockObject(DC_BRUSH));
    SetDCPenColor(dc_, outline);
    SetDCBrushColor(dc_, colour);
    // The right and bottom bounds are excluded: at a width of 20 the circle spans columns 1 to 18,
    // leaving one pixel free on each side.
    Ellipse(dc_, 1, 1, width_ - 1, height_ - 1);
}

void Picture::update(bool now) {
    // Invalidating only marks the area, so several drawing calls can share one repaint. Passing
    // now paints at once, without waiting for the message loop.
    InvalidateRect(hwnd_, nullptr, FALSE);
    if (now) UpdateWindow(hwnd_);
}

}  // namespace vst::win32
