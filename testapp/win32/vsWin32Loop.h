// The program's message loop: GetMessage, with idle work while the queue is
// empty, and the processing of pending messages that long handlers ask for.
// One GUI thread; nothing here is thread safe.
#pragma once

#include <windows.h>

#include <functional>

namespace vst::win32 {

// Runs until WM_QUIT and returns its exit code. Between two messages, while
// idle work is active and the queue is empty, it runs the idle work, which
// returns true when it is done until the next message arrives.
int run_message_loop();
// Handles the messages waiting in the queue, then returns; a WM_QUIT stays
// queued for run_message_loop.
void process_messages();

void set_idle_work(std::function<bool()> work);  // empty: none
void set_idle_active(bool active);

// Every character typed into `root` or its controls goes to `preview` before
// the control sees it (Backspace is 8, Escape 27, Enter 13).
void set_key_preview(HWND root, std::function<void(char)> preview);

// Runs `task` once run_message_loop is back between two messages, outside
// every handler, so a window can be freed while its handler was running.
void defer(std::function<void()> task);
void run_deferred();

// The hourglass cursor, counted.
void set_busy(bool busy);
bool busy();

}  // namespace vst::win32
