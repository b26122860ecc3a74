/* Opens a Velospec controller and keeps it alive while the program idles.
 *
 * The USB satellite pings every open controller from a timer on the thread
 * that loaded vsLibrary; on Linux that timer runs only while the thread pumps
 * the platform library's message queue. This program idles the way an event
 * loop does: it waits in poll() on the queue's descriptor, next to any
 * descriptors of its own, and pumps whenever the descriptor is readable.
 *
 *   vs_keepalive [interface name] [seconds to idle, default 10]
 *
 * Without a name it opens the first interface listed. Linux only: on Windows
 * the loading thread's message loop does the same.
 */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vsLibrary.h>
#include <vsMessageQueue.h>

static long long now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int main(int argc, char **argv) {
    char name[256];
    const int seconds = argc > 2 ? atoi(argv[2]) : 10;
    if (argc > 1) {
        snprintf(name, sizeof name, "%s", argv[1]);
    } else {
        char names[4096];
        if (vs_Query_IO(0, names, sizeof names) != vs_No_Error || vs_Name_IO(1) == NULL) {
            fprintf(stderr, "No interface found.\n");
            return 1;
        }
        snprintf(name, sizeof name, "%s", vs_Name_IO(1));
    }

    vs_Result result = vs_Open_IO(0, name);
    if (result != vs_No_Error) {
        fprintf(stderr, "Cannot open \"%s\": %s\n", name, vs_Char_Error_String(result));
        return 1;
    }
    printf("Opened \"%s\"; idling for %d s.\n", name, seconds);

    struct pollfd queue = {vsp_message_fd(), POLLIN, 0};
    int ticks = 0;
    const long long end = now_ms() + seconds * 1000LL;
    for (long long left; (left = end - now_ms()) > 0;) {
        if (poll(&queue, 1, (int)left) > 0 && (queue.revents & POLLIN)) ticks += vsp_pump_messages();
    }
    printf("%d timer ticks ran.\n", ticks);

    result = vs_Close_IO();
    printf("Closed: %s\n", vs_Char_Error_String(result));
    return result == vs_No_Error ? 0 : 1;
}
