/* The message queue of vsLibrary's platform library (libvsPlatform.so), for
 * programs on Linux.
 *
 * Satellites run timers on the thread that loaded vsLibrary: the USB
 * satellite pings every open controller from one, and a controller that is
 * not pinged powers itself down. On Linux such a timer runs only while that
 * thread pumps this queue: call vsp_pump_messages from your loop, or wait
 * for vsp_message_fd to become readable (poll, select, or your event loop)
 * and then call it. Call both on the thread that loaded vsLibrary.
 *
 * CMake's vsLibrary::vsLibrary links the platform library; with pkg-config,
 * "pkg-config --libs vsLibrary" names it. On Windows this header does not
 * apply: the loading thread's message loop runs the timers.
 */
#ifndef VS_MESSAGE_QUEUE_H
#define VS_MESSAGE_QUEUE_H

#if defined(_WIN32)
#error "On Windows the thread that loaded vsLibrary runs a message loop instead (see the README)"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A descriptor that becomes readable when a timer of the calling thread is
 * due; -1 if the system cannot make one. It stays the thread's for the life
 * of the thread: do not read it or close it. */
int vsp_message_fd(void);

/* Runs the calling thread's due timers and returns how many ran. It never
 * waits, and calling it when nothing is due does no harm. */
int vsp_pump_messages(void);

#ifdef __cplusplus
}
#endif

#endif
