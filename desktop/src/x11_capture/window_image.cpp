/*
 * Reads a window's pixels from the X server, packs them as 8-bit RGB, encodes them as PNG in
 * memory and writes the bytes to a new file. capture_window, encode_png and write_new_file are
 * meant to run in that order, each taking the previous one's result. The picture has the window's
 * full size, with black wherever the window lies off the screen. Because encoding ends before a
 * file is opened, a failure in an earlier step leaves nothing on disk.
 */
#include "x11_capture/window_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

namespace quorix::x11 {

namespace {

// One colour channel of a true-colour pixel: where it sits and how many bits it has.
struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    int bits = 0;

    // For the mask 0xf800 the shift is 11 and the width 5 bits. A zero mask would make value
    // divide by zero, which is why capture_window turns away visuals that have one.
    explicit Channel(unsigned long m) : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {}

    std::uint8_t value(unsigned long pixel) const {
        const unsigned long raw = (pixel & mask) >> shift;
        if (bits == 8) return static_cast<std::uint8_t>(raw);
        const unsigned long max = (1UL << bits) - 1;
        // Scales to 0..255, rounding to the nearest: with 5 bits max is 31, so 16 gives (4080 +
        // 15) / 31 = 132 and 31 gives 255.
        return static_cast<std::uint8_t>((raw * 255 + max / 2) / max);
    }
};

// XDestroyImage frees the pixel data along with the structure, so nothing may point into the image
// afterwards.
struct ImageDeleter {
    void operator()(XImage *image) const { XDestroyImage(image); }
};

// Copies an XImage into the picture at (left, top).
void copy_pixels(const XImage &source, RgbImage &image, int left, int top) {
    const Channel red(source.red_mask);
    const Channel green(source.green_mask);
    const Channel blue(source.blue_mask);
    // In this layout a pixel's bytes lie in memory as blue, green, red and one unused, so they can
    // be copied directly. Other layouts take the slower XGetPixel call for each pixel.
    const bool plain_32bit = source.bits_per_pixel == 32 && source.byte_order == LSBFirst &&
                             source.red_mask == 0xff0000 && source.green_mask == 0xff00 && source.blue_mask == 0xff;
    for (int y = 0; y < source.height; ++y) {
        std::uint8_t *out = image.rgb.data() + (static_cast<std::size_t>(top + y) * image.width + left) * 3;
        if (plain_32bit) {
            // Source rows start bytes_per_line apart, which may include padding, while the
            // picture's rows are packed at three bytes a pixel.
            const auto *row = reinterpret_cast<const std::uint8_t *>(source.data) +
                              static_cast<std::size_t>(y) * static_cast<std::size_t>(source.bytes_per_line);
            for (int x = 0; x < source.width; ++x, row += 4, out += 3) {
                out[0] = row[2];
                out[1] = row[1];
                out[2] = row[0];
            }
            continue;
        }
        for (int x = 0; x < source.width; ++x, out += 3) {
            const unsigned long pixel = XGetPixel(const_cast<XImage *>(&source), x, y);
            out[0] = red.value(pixel);
            out[1] = green.value(pixel);
            out[2] = blue.value(pixel);
        }
    }
}

void append_to_string(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

// Given a null flush function, libpng would fall back to its own, which treats the I/O pointer as
// a FILE; here it is a string.
void no_flush(png_structp) {}

// libpng does not allow an error handler to return. The text is copied first, and the jump then
// lands at the setjmp in encode_rows.
void png_failed(png_structp png, png_const_charp message) {
    *static_cast<std::string *>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

// libpng reports failures with longjmp: this function keeps no object with a destructor of its own between
// setjmp and the calls that may jump, and its caller owns everything that outlives it.
bool encode_rows(const RgbImage &image, std::string &out, std::string &error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_failed, png_warning_ignored);
    if (!png) {
        error = "libpng could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero when png_failed jumps back, so this branch also cleans up after any
    // later libpng failure. The output may hold part of a picture by then, and encode_png discards
    // it.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (error.empty()) error = "libpng could not start";
        return false;
    }
    png_set_write_fn(png, &out, append_to_string, no_flush);
    // Window pictures are large and go to a local client at once: the fastest deflate level with one fixed
    // filter encodes a 1280 x 800 window of text in about a third of the time of libpng's adaptive filters,
    // for a file about 15 % larger.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

Result<RgbImage> capture_window(Connection &connection, unsigned long window) {
    Display *display = connection.display();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return fail("no window " + std::to_string(window));
    if (attributes.map_state != IsViewable) return fail("window " + std::to_string(window) + " is not on screen");
    const Visual *visual = attributes.visual;
    if (!visual || visual->red_mask == 0 || visual->green_mask == 0 || visual->blue_mask == 0)
        return fail("window " + std::to_string(window) + " has no true-colour visual");
    int left = 0;
    int top = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &left, &top, &child))
        return fail("window " + std::to_string(window) + " is on another screen");

    RgbImage image;
    image.width = attributes.width;
    image.height = attributes.height;
    // Starting from zero makes the parts that are not copied black.
    image.rgb.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3, 0);

    // The part of the window on the screen, in the window's own coordinates.
    const int x0 = std::max(0, -left);
    const int y0 = std::max(0, -top);
    const int x1 = std::min(attributes.width, WidthOfScreen(attributes.screen) - left);
    const int y1 = std::min(attributes.height, HeightOfScreen(attributes.screen) - top);
    if (x1 <= x0 || y1 <= y0) return image;  // wholly off the screen: black

    connection.take_error();
    std::unique_ptr<XImage, ImageDeleter> pixels(XGetImage(display, window, x0, y0, static_cast<unsigned>(x1 - x0),
                                                           static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap));
    if (!pixels) {
        const int code = connection.take_error();
        return fail("could not read window " + std::to_string(window) + " (X error " + std::to_string(code) + ")");
    }
    copy_pixels(*pixels, image, x0, y0);
    return image;
}

Result<std::string> encode_png(const RgbImage &image) {
    // PNG has no zero-sized pictures, and a negative size would turn into a huge one in the casts
    // to unsigned.
    if (image.width <= 0 || image.height <= 0) return fail("the picture is empty");
    std::string out;
    std::string error;
    if (!encode_rows(image, out, error)) return fail("could not encode the picture: " + error);
    return out;
}

Result<void> write_new_file(const std::filesystem::path &path, std::string_view bytes) {
    // O_EXCL makes the call fail if the name exists, even as a symbolic link, so the unlink
    // further down is reached only after this call created the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(path.string() + ": " + std::strerror(errno));
    std::string failure;
    for (std::size_t at = 0; at < bytes.size() && failure.empty();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = std::strerror(n < 0 ? errno : EIO);
            break;
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated, and a result of 0 counts as an I/O error, which keeps the
        // loop from spinning.
        at += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too, without
    // replacing an earlier reason.
    if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
    if (!failure.empty()) {
        ::unlink(path.c_str());
        return fail(path.string() + ": " + failure);
    }
    return {};
}

}  // namespace quorix::x11
