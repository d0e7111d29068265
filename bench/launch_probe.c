/* Starts a command and measures, from outside, how long it takes until
 * something it does becomes observable:
 *
 *   - by default, until a few pixels around the centre of the X screen all
 *     show one colour (the picture a viewer was asked to show), read from the
 *     root window with GetImage every millisecond;
 *   - with --log FILE --text TEXT, until FILE contains TEXT (a program's own
 *     log line, such as "TIMING: viewer shown");
 *   - with --exit, until the command exits.
 *
 *   launch_probe [OPTIONS] -- COMMAND [ARGUMENT...]
 *
 * The clock starts just before the fork. Prints the elapsed milliseconds on
 * standard output (the command's own standard output goes to standard error)
 * and, unless --exit, then ends the command's whole process
 * group (TERM, then KILL after 2 s) and, in pixel mode, waits until the centre
 * no longer shows the colour, so the next run starts on an empty screen.
 * Exit status: 0 measured, 1 timeout or the command ended first, 2 usage or
 * set-up error (also when the centre already shows the colour before start).
 *
 * Build: cc -O2 -o launch_probe launch_probe.c -lxcb
 */
#define _GNU_SOURCE
#include <xcb/xcb.h>

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Tunables, in one place. */
enum {
    DEFAULT_TIMEOUT_MS = 20000,   /* give up after this long */
    DEFAULT_INTERVAL_US = 1000,   /* pause between two polls */
    DEFAULT_TOLERANCE = 48,       /* largest difference per channel, 0..255 */
    DEFAULT_SPREAD = 40,          /* distance in pixels of the 4 outer points from the centre */
    TERM_GRACE_MS = 2000,         /* between TERM and KILL */
    CLEAR_TIMEOUT_MS = 5000,      /* how long to wait for the picture to disappear */
};

struct options {
    unsigned colour;          /* 0xRRGGBB */
    int tolerance;
    int spread;
    int timeout_ms;
    int interval_us;
    const char* log_path;     /* log mode when set */
    const char* log_text;
    int until_exit;           /* exit mode */
    const char* maps_copy;    /* where to copy /proc/PID/maps once the condition holds */
    const char* after;        /* shell command run once the condition holds */
    char** command;
};

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void sleep_us(long us) {
    struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

static void usage(void) {
    fprintf(stderr,
            "usage: launch_probe [--colour RRGGBB] [--tolerance N] [--spread PX] [--timeout MS]\n"
            "                    [--interval-us US] [--log FILE --text TEXT | --exit]\n"
            "                    [--maps FILE] [--after SHELL_COMMAND] -- COMMAND [ARG...]\n");
    exit(2);
}

static int parse_options(int argc, char** argv, struct options* o) {
    *o = (struct options){0xFF00FF, DEFAULT_TOLERANCE, DEFAULT_SPREAD, DEFAULT_TIMEOUT_MS,
                          DEFAULT_INTERVAL_US, NULL, NULL, 0, NULL, NULL, NULL};
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(a, "--") == 0) {
            ++i;
            break;
        } else if (strcmp(a, "--exit") == 0) {
            o->until_exit = 1;
            continue;
        }
        if (!v)
            usage();
        if (strcmp(a, "--colour") == 0)
            o->colour = (unsigned)strtoul(v, NULL, 16);
        else if (strcmp(a, "--tolerance") == 0)
            o->tolerance = atoi(v);
        else if (strcmp(a, "--spread") == 0)
            o->spread = atoi(v);
        else if (strcmp(a, "--timeout") == 0)
            o->timeout_ms = atoi(v);
        else if (strcmp(a, "--interval-us") == 0)
            o->interval_us = atoi(v);
        else if (strcmp(a, "--log") == 0)
            o->log_path = v;
        else if (strcmp(a, "--text") == 0)
            o->log_text = v;
        else if (strcmp(a, "--maps") == 0)
            o->maps_copy = v;
        else if (strcmp(a, "--after") == 0)
            o->after = v;
        else
            usage();
        ++i;
    }
    if (i >= argc || (o->log_path != NULL) != (o->log_text != NULL))
        usage();
    o->command = argv + i;
    return 0;
}

/* ---- Pixels ------------------------------------------------------------ */

struct screen_probe {
    xcb_connection_t* connection;
    xcb_window_t root;
    int centre_x, centre_y, spread;
    uint32_t red_mask, green_mask, blue_mask;
    int bytes_per_pixel;
    int lsb_first;
};

static int mask_shift(uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

static int channel(uint32_t pixel, uint32_t mask) {
    const uint32_t value = (pixel & mask) >> mask_shift(mask);
    const uint32_t max = mask >> mask_shift(mask);
    return max ? (int)(value * 255 / max) : 0;
}

static int open_screen(struct screen_probe* p, int spread) {
    int screen_number = 0;
    p->connection = xcb_connect(NULL, &screen_number);
    if (xcb_connection_has_error(p->connection)) {
        fprintf(stderr, "launch_probe: cannot open the display %s\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return -1;
    }
    const xcb_setup_t* setup = xcb_get_setup(p->connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    p->root = screen->root;
    p->centre_x = screen->width_in_pixels / 2;
    p->centre_y = screen->height_in_pixels / 2;
    p->spread = spread;
    p->lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;

    /* The root visual's colour masks and the pixmap format of its depth. */
    p->red_mask = p->green_mask = p->blue_mask = 0;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual) {
                p->red_mask = v.data->red_mask;
                p->green_mask = v.data->green_mask;
                p->blue_mask = v.data->blue_mask;
            }
        }
    }
    p->bytes_per_pixel = 0;
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth)
            p->bytes_per_pixel = f.data->bits_per_pixel / 8;
    if (!p->red_mask || p->bytes_per_pixel < 3) {
        fprintf(stderr, "launch_probe: the root window needs a TrueColor visual of 24 bits or more\n");
        return -1;
    }
    return 0;
}

/* Reads the square around the centre in one request and checks the centre
 * and the four points `spread` pixels left, right, above and below it.
 * Returns 1 when all five are within tolerance of the colour, 0 when not,
 * -1 on a connection error. `seen` receives the centre's colour. */
static int centre_matches(struct screen_probe* p, unsigned colour, int tolerance, unsigned* seen) {
    const int side = 2 * p->spread + 1;
    xcb_get_image_cookie_t cookie =
        xcb_get_image(p->connection, XCB_IMAGE_FORMAT_Z_PIXMAP, p->root, (int16_t)(p->centre_x - p->spread),
                      (int16_t)(p->centre_y - p->spread), (uint16_t)side, (uint16_t)side, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(p->connection, cookie, NULL);
    if (!reply)
        return -1;
    const uint8_t* data = xcb_get_image_data(reply);
    const int stride = xcb_get_image_data_length(reply) / side;
    static const int offsets[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    int all = 1;
    for (int i = 0; i < 5; ++i) {
        const int x = p->spread + offsets[i][0] * p->spread;
        const int y = p->spread + offsets[i][1] * p->spread;
        const uint8_t* px = data + y * stride + x * p->bytes_per_pixel;
        uint32_t pixel = 0;
        for (int b = 0; b < p->bytes_per_pixel && b < 4; ++b)
            pixel |= (uint32_t)px[p->lsb_first ? b : p->bytes_per_pixel - 1 - b] << (8 * b);
        const int r = channel(pixel, p->red_mask), g = channel(pixel, p->green_mask),
                  bl = channel(pixel, p->blue_mask);
        if (i == 0 && seen)
            *seen = (unsigned)(r << 16 | g << 8 | bl);
        if (abs(r - (int)(colour >> 16 & 255)) > tolerance || abs(g - (int)(colour >> 8 & 255)) > tolerance ||
            abs(bl - (int)(colour & 255)) > tolerance)
            all = 0;
    }
    free(reply);
    return all;
}

/* ---- Log --------------------------------------------------------------- */

/* Whether the file contains the text; reads from `*offset` on and keeps the
 * last few bytes so a text split between two reads is still found. */
static int log_contains(const char* path, const char* text, long* offset) {
    FILE* f = fopen(path, "rb");
    if (!f)
        return 0;
    const size_t keep = strlen(text);
    long start = *offset > (long)keep ? *offset - (long)keep : 0;
    fseek(f, start, SEEK_SET);
    char buffer[65536 + 1];
    int found = 0;
    size_t n;
    while (!found && (n = fread(buffer, 1, sizeof buffer - 1, f)) > 0) {
        buffer[n] = 0;
        found = memmem(buffer, n, text, keep) != NULL;
        start += (long)n;
        if (!found && n > keep) {
            start -= (long)keep;
            fseek(f, start, SEEK_SET);
        }
    }
    *offset = start;
    fclose(f);
    return found;
}

static void copy_file(const char* from, const char* to) {
    FILE* in = fopen(from, "rb");
    FILE* out = fopen(to, "wb");
    if (in && out) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
            fwrite(buffer, 1, n, out);
    } else {
        fprintf(stderr, "launch_probe: cannot copy %s to %s\n", from, to);
    }
    if (in)
        fclose(in);
    if (out)
        fclose(out);
}

/* ---- Process ----------------------------------------------------------- */

/* Ends the command's process group and reaps the command. */
static void end_group(pid_t pid, int already_reaped) {
    kill(-pid, SIGTERM);
    const double deadline = now_ms() + TERM_GRACE_MS;
    int reaped = already_reaped;
    while (!reaped && now_ms() < deadline) {
        if (waitpid(pid, NULL, WNOHANG) == pid)
            reaped = 1;
        else
            sleep_us(2000);
    }
    kill(-pid, SIGKILL);  /* the command's children too, whether it went or not */
    if (!reaped)
        waitpid(pid, NULL, 0);
}

int main(int argc, char** argv) {
    struct options o;
    parse_options(argc, argv, &o);
    const int pixel_mode = !o.log_path && !o.until_exit;

    struct screen_probe screen;
    if (pixel_mode) {
        if (open_screen(&screen, o.spread) != 0)
            return 2;
        unsigned seen = 0;
        if (centre_matches(&screen, o.colour, o.tolerance, &seen) == 1) {
            fprintf(stderr, "launch_probe: the screen's centre already shows the colour\n");
            return 2;
        }
    }
    long log_offset = 0;
    if (o.log_path) {
        /* Only text written after the start counts. */
        FILE* f = fopen(o.log_path, "rb");
        if (f) {
            fseek(f, 0, SEEK_END);
            log_offset = ftell(f);
            fclose(f);
        }
    }

    fflush(NULL);
    const double start = now_ms();
    const pid_t pid = fork();
    if (pid < 0) {
        perror("launch_probe: fork");
        return 2;
    }
    if (pid == 0) {
        setpgid(0, 0);
        dup2(STDERR_FILENO, STDOUT_FILENO);  /* standard output carries only the measurement */
        execvp(o.command[0], o.command);
        fprintf(stderr, "launch_probe: cannot start %s: %s\n", o.command[0], strerror(errno));
        _exit(127);
    }
    setpgid(pid, pid);  /* also here, so a kill right after the fork reaches the group */

    int status = 1;
    int reaped = 0;
    unsigned seen = 0;
    double elapsed = 0;
    if (o.until_exit) {
        /* Blocking: the end is seen the moment it happens. */
        int child_status = 0;
        waitpid(pid, &child_status, 0);
        elapsed = now_ms() - start;
        if (WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0) {
            printf("%.1f\n", elapsed);
            return 0;
        }
        fprintf(stderr, "launch_probe: %s failed (status %d)\n", o.command[0], child_status);
        kill(-pid, SIGKILL);
        return 1;
    }
    for (;;) {
        int met = 0;
        if (pixel_mode) {
            const int r = centre_matches(&screen, o.colour, o.tolerance, &seen);
            if (r < 0) {
                fprintf(stderr, "launch_probe: lost the display\n");
                break;
            }
            met = r;
        } else {
            met = log_contains(o.log_path, o.log_text, &log_offset);
        }
        const double t = now_ms();
        int child_status = 0;
        if (!met && waitpid(pid, &child_status, WNOHANG) == pid) {
            reaped = 1;
            fprintf(stderr, "launch_probe: %s ended after %.0f ms before the condition held\n", o.command[0],
                    t - start);
            break;
        }
        if (met) {
            elapsed = t - start;
            status = 0;
            break;
        }
        if (t - start > o.timeout_ms) {
            if (pixel_mode)
                fprintf(stderr, "launch_probe: timeout; the centre shows #%06x\n", seen);
            else
                fprintf(stderr, "launch_probe: timeout\n");
            break;
        }
        sleep_us(o.interval_us);
    }

    if (status == 0) {
        if (o.maps_copy && !reaped) {
            char path[64];
            snprintf(path, sizeof path, "/proc/%d/maps", (int)pid);
            copy_file(path, o.maps_copy);
        }
        printf("%.1f\n", elapsed);
        fflush(stdout);
        if (o.after && system(o.after) != 0)
            fprintf(stderr, "launch_probe: the command after the measurement failed\n");
    }
    end_group(pid, reaped);

    if (pixel_mode && status == 0) {
        /* The picture must be gone before the next run starts. */
        const double deadline = now_ms() + CLEAR_TIMEOUT_MS;
        int r;
        while ((r = centre_matches(&screen, o.colour, o.tolerance, NULL)) == 1 && now_ms() < deadline)
            sleep_us(5000);
        if (r == 1)
            fprintf(stderr, "launch_probe: the picture still shows %d ms after the end\n", CLEAR_TIMEOUT_MS);
    }
    if (pixel_mode)
        xcb_disconnect(screen.connection);
    return status;
}
