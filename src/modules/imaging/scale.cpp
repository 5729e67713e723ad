// Decoding, scaling and JPEG encoding with libvips. Only the six formats the
// viewer promises are decoded (JPEG, PNG, GIF, WebP, TIFF, BMP), plus HEIF and the
// first page of a PDF when the caller asks for them, whatever else the library
// could read: every further decoder is more code that outside files reach. The
// header is read first and what would be decoded is weighed against the pixel
// limit before any pixel; JPEGs are shrunk while they load, and everything
// streams top to bottom.
#include <vips/vips.h>
// After vips.h, which it needs: the switch for run-time code generation.
#include <vips/vector.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "modules/imaging/imaging_api.h"

namespace {

// Set once the library is up; a thread that ends before then has nothing of it to free
// (and the library's per-thread state does not exist yet to be asked).
std::atomic<bool> ready{false};

bool initialise() {
  static std::once_flag once;
  std::call_once(once, [] {
    // No machine code made at run time: the library would keep it in a file of the
    // runtime folder, and touching that file's pages on a full disk kills the
    // process. The plain loops are fast enough for previews.
    ::setenv("VIPS_NOVECTOR", "1", 1);
    if (VIPS_INIT("orlith") != 0) return;
    vips_vector_set_enabled(FALSE);
    // Every image is seen once: keeping decoded operations around only costs memory.
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    ready.store(true, std::memory_order_release);
  });
  return ready.load(std::memory_order_acquire);
}

// One reference to a vips image, dropped on every way out.
class Ref {
 public:
  Ref() = default;
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  VipsImage** out() {
    reset();
    return &p_;
  }
  VipsImage* get() const { return p_; }
  void take(Ref& other) {
    reset();
    p_ = other.p_;
    other.p_ = nullptr;
  }

 private:
  void reset() {
    if (p_) g_object_unref(p_);
    p_ = nullptr;
  }
  VipsImage* p_ = nullptr;
};

int failWith(OcScaled* out, const std::string& text) {
  std::snprintf(out->error, sizeof out->error, "%s", text.c_str());
  return 1;
}

// The library's error text (shared by all threads, so at worst a mix of two).
int failVips(OcScaled* out, const char* what) {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return failWith(out, std::string(what) + (text.empty() ? "" : ": " + text));
}

enum class Format { None, Jpeg, Png, Gif, Webp, Tiff, Bmp, Heif, Pdf };

bool contains(const char* haystack, const char* needle) {
  std::string h(haystack);
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return h.find(needle) != std::string::npos;
}

// The format by content. BMP has no loader of its own here and goes through the
// general one, which is accepted only for data that starts like a BMP.
Format sniff(const char* path, const unsigned char* bytes, size_t size, unsigned extra) {
  const char* loader = path ? vips_foreign_find_load(path) : vips_foreign_find_load_buffer(bytes, size);
  if (!loader) {
    vips_error_clear();
    return Format::None;
  }
  if (contains(loader, "jpeg")) return Format::Jpeg;
  if (contains(loader, "png")) return Format::Png;
  if (contains(loader, "gif")) return Format::Gif;
  if (contains(loader, "webp")) return Format::Webp;
  if (contains(loader, "tiff")) return Format::Tiff;
  if (contains(loader, "heif")) return (extra & OC_IMAGING_HEIF) ? Format::Heif : Format::None;
  if (contains(loader, "pdf")) return (extra & OC_IMAGING_PDF) ? Format::Pdf : Format::None;
  if (contains(loader, "magick")) {
    unsigned char head[2] = {0, 0};
    if (path) {
      if (FILE* f = std::fopen(path, "rb")) {
        if (std::fread(head, 1, 2, f) != 2) head[0] = 0;
        std::fclose(f);
      }
    } else if (size >= 2) {
      std::memcpy(head, bytes, 2);
    }
    if (head[0] == 'B' && head[1] == 'M') return Format::Bmp;
  }
  return Format::None;
}

// The image, whole (shrink 1), or a JPEG at 1/shrink, or a PDF's first page at
// `pdfScale` times its size in points.
int load(const char* path, const unsigned char* bytes, size_t size, int shrink, VipsImage** out,
         double pdfScale = 0) {
  void* buf = const_cast<unsigned char*>(bytes);
  if (pdfScale > 0) {
    return path ? vips_pdfload(path, out, "scale", pdfScale, "access", VIPS_ACCESS_SEQUENTIAL, nullptr)
                : vips_pdfload_buffer(buf, size, out, "scale", pdfScale, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  }
  if (shrink > 1) {
    return path ? vips_jpegload(path, out, "shrink", shrink, "access", VIPS_ACCESS_SEQUENTIAL, nullptr)
                : vips_jpegload_buffer(buf, size, out, "shrink", shrink, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  }
  if (path) {
    VipsImage* img = vips_image_new_from_file(path, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    *out = img;
    return img ? 0 : -1;
  }
  VipsImage* img = vips_image_new_from_buffer(buf, size, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  *out = img;
  return img ? 0 : -1;
}

}  // namespace

extern "C" {

int oc_imaging_scale(const char* path, const unsigned char* bytes, size_t size, int maxSide, int quality,
                     unsigned long long pixelLimit, unsigned extra, OcScaled* out) {
  *out = OcScaled{};
  if (!initialise()) return failWith(out, "Bildbibliothek nicht verfügbar");
  if (maxSide < 1) return failWith(out, "ungültige Größe");
  // The library reads a trailing "[...]" of a file name as load options.
  if (path && *path && path[std::strlen(path) - 1] == ']') return failWith(out, "Dateiname nicht unterstützt");
  Format format = sniff(path, bytes, size, extra);
  if (format == Format::None) return failWith(out, "kein eingebauter Decoder für dieses Format");

  // The header alone: dimensions before any pixel.
  Ref head;
  if (load(path, bytes, size, 1, head.out()) != 0) return failVips(out, "Bild nicht lesbar");
  const int w = head.get()->Xsize, h = head.get()->Ysize;
  out->sourceWidth = w;
  out->sourceHeight = h;
  if (w <= 0 || h <= 0) return failWith(out, "leeres Bild");

  double scale = std::min(1.0, double(maxSide) / double(std::max(w, h)));
  int tw = std::max(1, int(w * scale));
  int th = std::max(1, int(h * scale));

  // What will be decoded. JPEG decodes at 1/2, 1/4 or 1/8 for far less work; the
  // largest step that still leaves at least the target size keeps the cubic filter
  // in charge of quality. A PDF page is drawn at the target size (points are no
  // pixels, so a small page may be drawn larger).
  int shrink = 1;
  double pdfScale = 0;
  unsigned long long dw = (unsigned long long)w, dh = (unsigned long long)h;
  if (format == Format::Jpeg) {
    for (int s : {8, 4, 2})
      if (w / s >= tw && h / s >= th) {
        shrink = s;
        break;
      }
    dw = ((unsigned long long)w + shrink - 1) / shrink;
    dh = ((unsigned long long)h + shrink - 1) / shrink;
  } else if (format == Format::Pdf) {
    pdfScale = std::min(8.0, double(maxSide) / double(std::max(w, h)));
    dw = (unsigned long long)std::ceil(w * pdfScale);
    dh = (unsigned long long)std::ceil(h * pdfScale);
  }
  if (dw * dh > pixelLimit)
    return failWith(out, "Bild zu groß: " + std::to_string(w) + " × " + std::to_string(h) + " Pixel, höchstens " +
                             std::to_string(pixelLimit));

  Ref img;
  if (shrink > 1 || pdfScale > 0) {
    if (load(path, bytes, size, shrink, img.out(), pdfScale) != 0) return failVips(out, "Bild nicht lesbar");
    if (pdfScale > 0) {
      const int pw = img.get()->Xsize, ph = img.get()->Ysize;
      scale = std::min(1.0, double(maxSide) / double(std::max(pw, ph)));
      tw = std::max(1, int(pw * scale));
      th = std::max(1, int(ph * scale));
    }
  } else {
    img.take(head);
  }

  Ref step;
  if (vips_colourspace(img.get(), step.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
    return failVips(out, "Farbraum nicht umwandelbar");
  img.take(step);
  if (vips_image_hasalpha(img.get())) {
    // Transparency becomes black, as JPEG has none.
    if (vips_flatten(img.get(), step.out(), nullptr) != 0) return failVips(out, "Bild nicht lesbar");
    img.take(step);
  }
  const int lw = img.get()->Xsize, lh = img.get()->Ysize;
  if (lw != tw || lh != th) {
    double hs = double(tw) / lw, vs = double(th) / lh;
    if (vips_resize(img.get(), step.out(), hs, "vscale", vs, "kernel", VIPS_KERNEL_CUBIC, nullptr) != 0)
      return failVips(out, "Bild nicht skalierbar");
    img.take(step);
  }
  // Cameras store portraits as landscapes with an orientation tag. Turning reads
  // out of order, which a sequential decoder cannot serve: the small result is
  // made in memory first.
  if (vips_image_get_orientation(img.get()) > 1) {
    Ref mem;
    *mem.out() = vips_image_copy_memory(img.get());
    if (!mem.get()) return failVips(out, "Bild nicht lesbar");
    if (vips_autorot(mem.get(), step.out(), nullptr) != 0) return failVips(out, "Bild nicht drehbar");
    img.take(step);
  }
  if (vips_image_get_format(img.get()) != VIPS_FORMAT_UCHAR) {
    if (vips_cast_uchar(img.get(), step.out(), nullptr) != 0) return failVips(out, "Bild nicht umwandelbar");
    img.take(step);
  }

  void* buf = nullptr;
  size_t len = 0;
  if (vips_jpegsave_buffer(img.get(), &buf, &len, "Q", quality, "strip", TRUE, nullptr) != 0)
    return failVips(out, "JPEG nicht erzeugbar");
  out->data = static_cast<unsigned char*>(buf);
  out->size = len;
  out->width = img.get()->Xsize;
  out->height = img.get()->Ysize;
  return 0;
}

int oc_imaging_probe(const unsigned char* bytes, size_t size, int* width, int* height) {
  *width = *height = 0;
  if (!initialise()) return -1;
  if (sniff(nullptr, bytes, size, 0) == Format::None) return 1;
  Ref head;
  if (load(nullptr, bytes, size, 1, head.out()) != 0) {
    vips_error_clear();
    return -1;
  }
  *width = head.get()->Xsize;
  *height = head.get()->Ysize;
  return 0;
}

void oc_imaging_free(OcScaled* img) {
  if (img && img->data) g_free(img->data);
  if (img) {
    img->data = nullptr;
    img->size = 0;
  }
}

int oc_imaging_codegen() { return initialise() && vips_vector_isenabled() ? 1 : 0; }

void oc_imaging_thread_done() {
  if (ready.load(std::memory_order_acquire)) vips_thread_shutdown();
}

}  // extern "C"
