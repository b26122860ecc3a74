/* A client of the installed library that opens the simulated controller and
 * idles past the keep-alive threshold, pumping the message queue ("pump") or
 * not ("idle"), then says whether the controller received its watchdog ping.
 * Exit 0 when it did exactly when pumped. */
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vsFtdiSim.h>
#include <vsLibrary.h>
#include <vsMessageQueue.h>

static long long now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int main(int argc, char **argv) {
    const int pumping = argc > 1 && strcmp(argv[1], "pump") == 0;
    vs_Result result = vs_Open_IO(0, "Velospec USB S/N:VS000001");
    if (result != vs_No_Error) {
        fprintf(stderr, "open: %s\n", vs_Char_Error_String(result));
        return 2;
    }
    vsSim_ClearReceived(0);
    if (pumping) {
        /* The ping is due a second after the last command; wait for it, bounded. */
        struct pollfd queue = {vsp_message_fd(), POLLIN, 0};
        const long long start = now_ms();
        while (vsSim_Received(0, NULL, 0) == 0 && now_ms() - start < 10000) {
            if (poll(&queue, 1, 1000) > 0) vsp_pump_messages();
        }
    } else {
        poll(NULL, 0, 1500);
    }
    uint8_t bytes[16] = {0};
    const size_t count = vsSim_Received(0, bytes, sizeof bytes);
    vs_Close_IO();
    const int pinged = count >= 1 && bytes[0] == 0;
    printf("%s: the controller received %zu bytes%s\n", pumping ? "pumping" : "idle", count,
           pinged ? ", a watchdog ping" : "");
    return (pumping ? pinged : count == 0) ? 0 : 1;
}
