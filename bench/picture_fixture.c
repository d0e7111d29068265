/* Writes a photo-like test picture as binary PPM to standard output, for
 * cjpeg to compress:
 *
 *   picture_fixture [WIDTH HEIGHT] | cjpeg -quality 90 > picture.jpg
 *
 * Smooth colour gradients, soft blotches at two scales and per-pixel noise
 * (so a decoder does the work a real photo asks of it), and in the middle a
 * block of saturated magenta (#ff00ff), a third of the width and height,
 * which a pixel probe recognises on the screen however a viewer fits the
 * picture. The same picture on every machine (fixed seed). Default 6000x4000.
 *
 * Build: cc -O2 -o picture_fixture picture_fixture.c
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static uint64_t noise_state = 1;

/* splitmix64: deterministic pseudo-random numbers. */
static uint64_t noise(void) {
    uint64_t z = (noise_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

static int clamp_byte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

/* A grid of random values, one per `cell` pixels (plus one row and column
 * for interpolation), three channels each. */
struct blotches {
    int columns, rows, cell;
    uint8_t* values;
};

static struct blotches make_blotches(int width, int height, int cell) {
    struct blotches b = {width / cell + 2, height / cell + 2, cell, NULL};
    b.values = malloc((size_t)b.columns * b.rows * 3);
    if (!b.values) {
        fprintf(stderr, "picture_fixture: out of memory\n");
        exit(1);
    }
    for (size_t i = 0; i < (size_t)b.columns * b.rows * 3; ++i)
        b.values[i] = (uint8_t)noise();
    return b;
}

/* The blotches' value at a pixel, bilinearly interpolated: -128..127. */
static int blotch_at(const struct blotches* b, int x, int y, int c) {
    const int gx = x / b->cell, gy = y / b->cell;
    const int fx = x % b->cell, fy = y % b->cell;
    const uint8_t* row0 = b->values + ((size_t)gy * b->columns) * 3;
    const uint8_t* row1 = row0 + (size_t)b->columns * 3;
    const int top = row0[gx * 3 + c] * (b->cell - fx) + row0[(gx + 1) * 3 + c] * fx;
    const int bottom = row1[gx * 3 + c] * (b->cell - fx) + row1[(gx + 1) * 3 + c] * fx;
    return (top * (b->cell - fy) + bottom * fy) / (b->cell * b->cell) - 128;
}

int main(int argc, char** argv) {
    int width = 6000, height = 4000;
    if (argc == 3) {
        width = atoi(argv[1]);
        height = atoi(argv[2]);
    }
    if (argc != 1 && argc != 3) {
        fprintf(stderr, "usage: picture_fixture [WIDTH HEIGHT] > picture.ppm\n");
        return 2;
    }
    if (width < 16 || height < 16) {
        fprintf(stderr, "picture_fixture: the picture needs at least 16x16 pixels\n");
        return 2;
    }
    const struct blotches coarse = make_blotches(width, height, 40 * width / 6000 + 1);
    const struct blotches fine = make_blotches(width, height, 4);
    const int block_left = width / 3, block_right = width - width / 3;
    const int block_top = height / 3, block_bottom = height - height / 3;

    uint8_t* line = malloc((size_t)width * 3);
    if (!line)
        return 1;
    printf("P6\n%d %d\n255\n", width, height);
    for (int y = 0; y < height; ++y) {
        const int green = 30 + 180 * y / height;
        const int blue_shift = 60 * y / height;
        for (int x = 0; x < width; ++x) {
            uint8_t* px = line + (size_t)x * 3;
            if (x >= block_left && x < block_right && y >= block_top && y < block_bottom) {
                px[0] = 255;
                px[1] = 0;
                px[2] = 255;
                continue;
            }
            const uint64_t bits = noise();
            const int luma_noise = (int)(bits & 15) - 8;
            const int base[3] = {40 + 170 * x / width, green, 200 - 120 * x / width + blue_shift};
            for (int c = 0; c < 3; ++c) {
                const int colour_noise = (int)((bits >> (8 + 8 * c)) & 3) - 2;
                px[c] = (uint8_t)clamp_byte(base[c] + blotch_at(&coarse, x, y, c) * 40 / 128 +
                                            blotch_at(&fine, x, y, c) * 16 / 128 + luma_noise + colour_noise);
            }
        }
        if (fwrite(line, 3, (size_t)width, stdout) != (size_t)width) {
            fprintf(stderr, "picture_fixture: cannot write\n");
            return 1;
        }
    }
    free(line);
    free(coarse.values);
    free(fine.values);
    return fflush(stdout) == 0 ? 0 : 1;
}
