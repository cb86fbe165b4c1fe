#pragma once

// A drag from another program, played over X with the drag-and-drop protocol desktop programs
// speak (XDND): the test is the drag's source, as a file manager is when the user drags files
// onto the window. No window manager or pointer is involved: the source tells the target
// window where the drag is, and the target answers with status messages and fetches the data
// from the source through the XdndSelection selection.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vel::testing {

class XdndDrag {
 public:
  struct Offer {
    std::string type;  // "text/uri-list"
    std::string data;
  };

  // The drag offers up to three types, with their data. Nothing is sent yet.
  XdndDrag(Display* x, Window target, std::vector<Offer> offers) : x_(x), target_(target), offers_(std::move(offers)) {
    if (offers_.empty() || offers_.size() > 3) throw std::invalid_argument("one to three offered types");
    source_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(x_, source_, PropertyChangeMask);
    time_ = server_time();
    XSetSelectionOwner(x_, atom("XdndSelection"), source_, time_);
    if (XGetSelectionOwner(x_, atom("XdndSelection")) != source_) throw std::runtime_error("cannot own XdndSelection");
    version_ = std::min(5L, aware_version());
    if (version_ < 3) throw std::runtime_error("the target window does not take drops (no XdndAware)");
  }
  ~XdndDrag() { XDestroyWindow(x_, source_); XFlush(x_); }
  XdndDrag(const XdndDrag&) = delete;
  XdndDrag& operator=(const XdndDrag&) = delete;

  // XdndEnter, then XdndPosition at a point of the screen; waits for the target's status
  // (answering its requests for the data meanwhile) and returns whether it accepts a drop.
  bool move_to(int x_root, int y_root) {
    if (!entered_) {
      long l[5] = {static_cast<long>(source_), version_ << 24, 0, 0, 0};
      for (std::size_t i = 0; i < offers_.size(); ++i) l[2 + i] = static_cast<long>(atom(offers_[i].type.c_str()));
      send("XdndEnter", l);
      entered_ = true;
    }
    long l[5] = {static_cast<long>(source_), 0, (static_cast<long>(x_root) << 16) | (y_root & 0xffff),
                 static_cast<long>(++time_), static_cast<long>(atom("XdndActionCopy"))};
    send("XdndPosition", l);
    const XClientMessageEvent status = wait_message("XdndStatus");
    return (status.data.l[1] & 1) != 0;
  }

  // Keeps the drag moving over a point (by a pixel to and fro, as a hand does) until the
  // target accepts a drop there: a target may decide only once it has read the data.
  bool hover_until_accepted(int x_root, int y_root) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
      if (move_to(x_root, y_root + (i % 2))) return true;
      ::poll(nullptr, 0, 20);
    }
    return false;
  }

  // XdndLeave: the drag goes away without a drop.
  void leave() {
    long l[5] = {static_cast<long>(source_), 0, 0, 0, 0};
    send("XdndLeave", l);
    XFlush(x_);
  }

  // XdndDrop; answers the target's requests for the data until it reports the drop finished;
  // whether it says the drop succeeded.
  bool drop() {
    long l[5] = {static_cast<long>(source_), 0, static_cast<long>(++time_), 0, 0};
    send("XdndDrop", l);
    const XClientMessageEvent finished = wait_message("XdndFinished");
    return version_ < 5 || (finished.data.l[1] & 1) != 0;
  }

  // The types the target asked the data of, in order (each request once per ask).
  const std::vector<std::string>& requested() const { return requested_; }

 private:
  Atom atom(const char* name) const { return XInternAtom(x_, name, False); }

  // A timestamp of the server's clock (a zero-length property change on our window).
  Time server_time() {
    const unsigned char none = 0;
    XChangeProperty(x_, source_, atom("VEL_TEST_TIME"), XA_STRING, 8, PropModeAppend, &none, 0);
    for (XEvent e;;) {
      XWindowEvent(x_, source_, PropertyChangeMask, &e);
      if (e.type == PropertyNotify) return e.xproperty.time;
    }
  }

  long aware_version() const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    long version = 0;
    if (XGetWindowProperty(x_, target_, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                           &value) == Success &&
        value && count == 1 && format == 32)
      version = static_cast<long>(*reinterpret_cast<Atom*>(value));
    if (value) XFree(value);
    return version;
  }

  void send(const char* message, const long (&l)[5]) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = x_;
    e.xclient.window = target_;
    e.xclient.message_type = atom(message);
    e.xclient.format = 32;
    for (int i = 0; i < 5; ++i) e.xclient.data.l[i] = l[i];
    XSendEvent(x_, target_, False, NoEventMask, &e);
    XFlush(x_);
  }

  // The data of one requested type into the requestor's property, or a refusal.
  void answer(const XSelectionRequestEvent& r) {
    char* name = XGetAtomName(x_, r.target);
    requested_.emplace_back(name ? name : "");
    if (name) XFree(name);
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = x_;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    const Atom property = r.property != None ? r.property : r.target;
    for (const auto& offer : offers_) {
      if (atom(offer.type.c_str()) != r.target) continue;
      XChangeProperty(x_, r.requestor, property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offer.data.data()), static_cast<int>(offer.data.size()));
      reply.xselection.property = property;
    }
    XSendEvent(x_, r.requestor, False, NoEventMask, &reply);
    XFlush(x_);
  }

  // The next client message of this kind to our window; requests for the data are answered
  // while waiting.
  XClientMessageEvent wait_message(const char* message) {
    const Atom wanted = atom(message);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(x_)) {
        XEvent e;
        XNextEvent(x_, &e);
        if (e.type == SelectionRequest && e.xselectionrequest.owner == source_) answer(e.xselectionrequest);
        if (e.type == ClientMessage && e.xclient.window == source_ && e.xclient.message_type == wanted)
          return e.xclient;
      }
      pollfd fd{ConnectionNumber(x_), POLLIN, 0};
      ::poll(&fd, 1, 50);
    }
    throw std::runtime_error(std::string("no ") + message + " from the target window");
  }

  Display* x_;
  Window target_;
  std::vector<Offer> offers_;
  Window source_ = 0;
  Time time_ = 0;
  long version_ = 0;
  bool entered_ = false;
  std::vector<std::string> requested_;
};

}  // namespace vel::testing
