#pragma once

// Files dragged onto the window from another program. WebKit would hand the page a drop
// without the files' paths (and, left to itself, load a dropped file); the window takes such
// drags off the web view and tells the page "window:drag" {type, paths}: "enter" when the drag
// comes over the window, "over" while it moves (at most one per 100 ms), "leave" when it
// goes without a drop, "drop" with the local paths of the dropped file: URIs. A drag is the
// window's when it offers text/uri-list and does not start in this program; every other drag
// (text or a link dragged inside the page) stays the web view's, as before.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GdkDragContext GdkDragContext;

namespace velmora {

class FileDrop {
 public:
  // `tell_page` hands the payload of one "window:drag" event to the page (main thread).
  FileDrop(WebKitWebView* view, std::function<void(std::string_view payload)> tell_page);
  ~FileDrop();
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

 private:
  struct Handlers;
  void choose(GdkDragContext* context);
  void hand_to_view(bool on);
  void tell(std::string_view type, const std::vector<std::string>& paths = {});
  void cancel_leave();
  void end_drag();

  WebKitWebView* view_;
  GtkWidget* receiver_;  // asks for a dropped list and hears the answer
  std::function<void(std::string_view)> tell_page_;
  std::vector<unsigned long> view_handlers_;  // the web view's own drag handlers
  bool view_blocked_ = false;
  unsigned long motion_hook_ = 0;
  unsigned long drop_hook_ = 0;
  GdkDragContext* drag_ = nullptr;  // the file drag over the window (a reference held), or none
  bool entered_ = false;            // "enter" told for drag_
  bool dropping_ = false;           // drag_ dropped, its list asked for
  long long last_told_ = 0;         // when "enter" or "over" was last told (monotonic µs)
  unsigned leave_source_ = 0;       // the pending "leave" (see on_leave)
};

}  // namespace velmora
