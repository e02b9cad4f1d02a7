#include "platform/render/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace hs {

namespace {

// SDL and the libraries under it keep allocations past the end of a window (libdbus's state for
// the process, some of the window system's per window): the leak checker is not to report them.
struct [[maybe_unused]] SdlAllocations {
#if defined(__SANITIZE_ADDRESS__)
  SdlAllocations() {
    __lsan_disable();
  }
  ~SdlAllocations() {
    __lsan_enable();
  }
#endif
};

}  // namespace

WindowFit FitWindow(int frameWidth, int frameHeight, int usableWidth, int usableHeight) {
  if (frameWidth <= 0 || frameHeight <= 0) return {};
  if (usableWidth <= 0 || usableHeight <= 0) return {frameWidth, frameHeight};
  const double fit = 0.9 * std::min(static_cast<double>(usableWidth) / frameWidth,
                                    static_cast<double>(usableHeight) / frameHeight);
  const double scale = fit >= 1 ? std::floor(fit) : fit;
  auto side = [scale](int frame) {
    return std::max(1, static_cast<int>(std::floor(frame * scale + 1e-9)));
  };
  return {side(frameWidth), side(frameHeight)};
}

struct Window::Impl {
  bool videoInit = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  SDL_ScaleMode scaleMode = SDL_ScaleModeNearest;
  int maxTextureWidth = 0, maxTextureHeight = 0;
  int width = 0, height = 0;
  bool closeRequested = false;
  std::deque<PointerEvent> pointer;
  size_t dropped = 0;

  ~Impl() {
    SdlAllocations sdl;
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    // Per subsystem: the audio device, opened through SDL on its own, stays. SDL's own state
    // (its D-Bus connection, hints) goes with the last subsystem.
    if (videoInit) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
  }

  void Push(PointerEvent e) {
    if (pointer.size() >= kMaxPointerEvents) {
      pointer.pop_front();
      ++dropped;
    }
    pointer.push_back(e);
  }

  // Whole-factor enlargements keep pixels square and sharp; any other scale is smoothed.
  void ChooseScaleMode() {
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) return;
    const double s =
        std::min(static_cast<double>(ow) / textureWidth, static_cast<double>(oh) / textureHeight);
    const SDL_ScaleMode mode =
        s >= 1 && std::abs(s - std::round(s)) < 1e-9 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear;
    if (mode != scaleMode && SDL_SetTextureScaleMode(texture, mode) == 0) scaleMode = mode;
  }

  void MakeTexture(int w, int h) {
    if ((maxTextureWidth > 0 && w > maxTextureWidth) ||
        (maxTextureHeight > 0 && h > maxTextureHeight))
      throw WindowError("a frame of " + std::to_string(w) + "x" + std::to_string(h) +
                        " is larger than the renderer's textures (" +
                        std::to_string(maxTextureWidth) + "x" + std::to_string(maxTextureHeight) +
                        ")");
    SDL_Texture* made =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!made) throw WindowError(std::string("cannot make the frame's texture: ") + SDL_GetError());
    if (texture) SDL_DestroyTexture(texture);
    texture = made;
    textureWidth = w;
    textureHeight = h;
    // The window is opaque: alpha is not blended, which shows premultiplied pixels over black.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    scaleMode = SDL_ScaleModeNearest;
    SDL_SetTextureScaleMode(texture, scaleMode);
    // Scaling and letterboxing by the renderer; it also maps mouse events to frame pixels.
    SDL_RenderSetLogicalSize(renderer, w, h);
  }
};

Window::Window(const std::string& title, int frameWidth, int frameHeight)
    : impl_(std::make_unique<Impl>()) {
  SdlAllocations sdl;
  if (frameWidth < 1 || frameHeight < 1 || frameWidth > kMaxFrameSide ||
      frameHeight > kMaxFrameSide)
    throw WindowError("a window's frame must be 1 to " + std::to_string(kMaxFrameSide) +
                      " pixels a side, got " + std::to_string(frameWidth) + "x" +
                      std::to_string(frameHeight));
  // Interrupting the process stays what it is in a headless run instead of a close request.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A touch screen loses no touch: the click that gives the window the focus counts too.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw WindowError(std::string("cannot open a window: ") + SDL_GetError());
  impl_->videoInit = true;
  // With no display SDL falls back to drivers that show nothing; only a user may ask for those.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked))
    throw WindowError("cannot open a window: no display was found");

  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {};
  const WindowFit fit = FitWindow(frameWidth, frameHeight, usable.w, usable.h);
  impl_->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   fit.width, fit.height, SDL_WINDOW_RESIZABLE);
  if (!impl_->window) throw WindowError(std::string("cannot open a window: ") + SDL_GetError());
  SDL_GetWindowSize(impl_->window, &impl_->width, &impl_->height);

  // The best renderer SDL has, else drawing in software (no GPU, no GL on the display).
  impl_->renderer = SDL_CreateRenderer(impl_->window, -1, 0);
  if (!impl_->renderer)
    impl_->renderer = SDL_CreateRenderer(impl_->window, -1, SDL_RENDERER_SOFTWARE);
  if (!impl_->renderer)
    throw WindowError(std::string("cannot draw in the window: ") + SDL_GetError());
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(impl_->renderer, &info) == 0) {
    impl_->maxTextureWidth = info.max_texture_width;
    impl_->maxTextureHeight = info.max_texture_height;
  }
  impl_->MakeTexture(frameWidth, frameHeight);
  // Black until the first frame, rather than whatever the window system leaves there.
  SDL_SetRenderDrawColor(impl_->renderer, 0, 0, 0, 255);
  SDL_RenderClear(impl_->renderer);
  SDL_RenderPresent(impl_->renderer);
}

Window::~Window() = default;

void Window::Present(const uint8_t* pixels, int width, int height, int stride) {
  if (width < 1 || height < 1 || width > kMaxFrameSide || height > kMaxFrameSide)
    throw WindowError("a frame must be 1 to " + std::to_string(kMaxFrameSide) +
                      " pixels a side, got " + std::to_string(width) + "x" +
                      std::to_string(height));
  if (!pixels || stride < width * 4)
    throw WindowError("a frame of width " + std::to_string(width) + " needs at least " +
                      std::to_string(width * 4) + " bytes a row, got " + std::to_string(stride));
  SdlAllocations sdl;
  Impl& im = *impl_;
  if (width != im.textureWidth || height != im.textureHeight) im.MakeTexture(width, height);
  if (SDL_UpdateTexture(im.texture, nullptr, pixels, stride) != 0)
    throw WindowError(std::string("cannot show the frame: ") + SDL_GetError());
  im.ChooseScaleMode();
  SDL_SetRenderDrawColor(im.renderer, 0, 0, 0, 255);
  SDL_RenderClear(im.renderer);
  SDL_RenderCopy(im.renderer, im.texture, nullptr, nullptr);
  SDL_RenderPresent(im.renderer);
}

void Window::Present(cairo_surface_t* surface) {
  if (!surface) return;
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
    throw WindowError("a frame must be a Cairo image surface");
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
    throw WindowError("a frame must be an ARGB32 or RGB24 surface");
  cairo_surface_flush(surface);
  Present(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
          cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface));
}

void Window::PumpEvents() {
  SdlAllocations sdl;
  Impl& im = *impl_;
  const Uint32 id = SDL_GetWindowID(im.window);
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        im.closeRequested = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID == id && e.window.event == SDL_WINDOWEVENT_CLOSE)
          im.closeRequested = true;
        break;
      // The mouse events SDL makes from touches come as touches already.
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.windowID != id) break;
        im.Push({e.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Kind::Down : PointerEvent::Kind::Up,
                 PointerEvent::Source::Mouse, e.button.button, static_cast<float>(e.button.x),
                 static_cast<float>(e.button.y)});
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || e.motion.windowID != id) break;
        im.Push({PointerEvent::Kind::Move, PointerEvent::Source::Mouse, 0,
                 static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)});
        break;
      // With a logical size the renderer has made touch positions fractions of the frame (clamped
      // to its edges).
      case SDL_FINGERDOWN:
      case SDL_FINGERUP:
      case SDL_FINGERMOTION:
        im.Push({e.type == SDL_FINGERDOWN ? PointerEvent::Kind::Down
                 : e.type == SDL_FINGERUP ? PointerEvent::Kind::Up
                                          : PointerEvent::Kind::Move,
                 PointerEvent::Source::Touch, static_cast<int64_t>(e.tfinger.fingerId),
                 e.tfinger.x * static_cast<float>(im.textureWidth),
                 e.tfinger.y * static_cast<float>(im.textureHeight)});
        break;
      default:
        break;
    }
  }
}

bool Window::closeRequested() const {
  return impl_->closeRequested;
}

std::vector<PointerEvent> Window::TakePointerEvents() {
  std::vector<PointerEvent> taken(impl_->pointer.begin(), impl_->pointer.end());
  impl_->pointer.clear();
  return taken;
}

size_t Window::droppedPointerEvents() const {
  return impl_->dropped;
}
int Window::width() const {
  return impl_->width;
}
int Window::height() const {
  return impl_->height;
}

bool Window::VideoInitialised() {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

}  // namespace hs
