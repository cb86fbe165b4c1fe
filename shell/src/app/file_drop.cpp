#include "file_drop.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "vel/client/log.hpp"
#include "vel/dispatch/dropped_files.hpp"

namespace velmora {
namespace {

constexpr gint64 kOverEveryUs = 100'000;

// The web view's drop handling lives in signal handlers it connects to itself when it is made;
// they run before any handler connected later and claim every drag over the view. These are
// the signals a drag goes through on the view (the dropped list comes back elsewhere, see
// on_drop).
constexpr const char* kViewSignals[] = {"drag-motion", "drag-leave", "drag-drop"};

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// Files from another program: a drag offering a URI list that did not start in our own page.
bool carries_files(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == nullptr &&
         g_list_find(gdk_drag_context_list_targets(context), uri_list()) != nullptr;
}

// A copy (or a link) of the files: the source never deletes what it let us have.
GdkDragAction drop_action(GdkDragContext* context) {
  const GdkDragAction offered = gdk_drag_context_get_actions(context);
  if (offered & GDK_ACTION_COPY) return GDK_ACTION_COPY;
  if (offered & GDK_ACTION_LINK) return GDK_ACTION_LINK;
  return static_cast<GdkDragAction>(0);
}

}  // namespace

struct FileDrop::Handlers {
  // Runs before every handler of an emission of drag-motion or drag-drop, on any widget: on
  // our view it decides who takes the drag, by blocking or unblocking the view's own handlers.
  static gboolean on_emission(GSignalInvocationHint*, guint n, const GValue* values, gpointer self) {
    auto* drop = static_cast<FileDrop*>(self);
    if (n >= 2 && g_value_get_object(&values[0]) == drop->view_)
      drop->choose(GDK_DRAG_CONTEXT(g_value_get_object(&values[1])));
    return TRUE;  // stay connected
  }

  // GTK has no enter signal: the first motion of a drag is its entry.
  static gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self) {
    auto* drop = static_cast<FileDrop*>(self);
    if (context != drop->drag_) return FALSE;
    drop->cancel_leave();
    const gint64 now = g_get_monotonic_time();
    if (!drop->entered_) {
      drop->entered_ = true;
      drop->last_told_ = now;
      drop->tell("enter");
    } else if (now - drop->last_told_ >= kOverEveryUs) {
      drop->last_told_ = now;
      drop->tell("over");
    }
    gdk_drag_status(context, drop_action(context), time);
    return TRUE;
  }

  // GTK sends a leave right before every drop as well: the page hears "leave" only when no
  // drop follows in the same turn of the main loop.
  static void on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer self) {
    auto* drop = static_cast<FileDrop*>(self);
    if (context != drop->drag_) return;
    g_signal_stop_emission_by_name(view, "drag-leave");
    if (drop->leave_source_) return;
    drop->leave_source_ = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* drop = static_cast<FileDrop*>(self);
          drop->leave_source_ = 0;
          if (drop->entered_) drop->tell("leave");
          drop->end_drag();
          return G_SOURCE_REMOVE;
        },
        drop);
  }

  // The list is asked for by a widget of our own outside the window, so it comes back to our
  // handler alone: not to the view's own, nor to the window's drop handling (the window is a
  // drop site too, one that would finish the drop without telling us).
  static gboolean on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self) {
    auto* drop = static_cast<FileDrop*>(self);
    if (context != drop->drag_) return FALSE;
    drop->cancel_leave();
    drop->dropping_ = true;
    gtk_drag_get_data(drop->receiver_, context, uri_list(), time);
    return TRUE;
  }

  static void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                      gpointer self) {
    auto* drop = static_cast<FileDrop*>(self);
    if (context != drop->drag_ || !drop->dropping_) return;
    gint length = -1;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::vector<std::string> paths;
    if (bytes && length > 0)
      paths = vel::dispatch::dropped_paths(std::string_view(reinterpret_cast<const char*>(bytes), length),
                                           g_get_host_name());
    vel::log::get("velmora_lib")->info("files dropped on the window paths={} received={}", paths.size(), length >= 0);
    drop->tell("drop", paths);
    gtk_drag_finish(context, length >= 0, FALSE, time);
    drop->end_drag();
  }
};

FileDrop::FileDrop(WebKitWebView* view, std::function<void(std::string_view payload)> tell_page)
    : view_(view), receiver_(GTK_WIDGET(g_object_ref_sink(gtk_invisible_new()))), tell_page_(std::move(tell_page)) {
  // The view's own handlers, found before ours exist: every unblocked one on each signal.
  for (const char* name : kViewSignals) {
    const guint id = g_signal_lookup(name, GTK_TYPE_WIDGET);
    const auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
    while (const gulong handler = g_signal_handler_find(view_, match, id, 0, nullptr, nullptr, nullptr)) {
      g_signal_handler_block(view_, handler);
      view_handlers_.push_back(handler);
    }
  }
  view_blocked_ = true;
  hand_to_view(true);

  motion_hook_ = g_signal_add_emission_hook(g_signal_lookup("drag-motion", GTK_TYPE_WIDGET), 0,
                                            &Handlers::on_emission, this, nullptr);
  drop_hook_ = g_signal_add_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0, &Handlers::on_emission,
                                          this, nullptr);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(&Handlers::on_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(&Handlers::on_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(&Handlers::on_drop), this);
  g_signal_connect(receiver_, "drag-data-received", G_CALLBACK(&Handlers::on_data), this);
}

FileDrop::~FileDrop() {
  g_signal_remove_emission_hook(g_signal_lookup("drag-motion", GTK_TYPE_WIDGET), motion_hook_);
  g_signal_remove_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), drop_hook_);
  g_signal_handlers_disconnect_by_data(view_, this);
  hand_to_view(true);
  cancel_leave();
  end_drag();
  gtk_widget_destroy(receiver_);
  g_object_unref(receiver_);
}

// A new drag over the view: a file drag becomes ours, any other goes to the view.
void FileDrop::choose(GdkDragContext* context) {
  if (context == drag_) return;
  if (!carries_files(context)) {
    hand_to_view(true);
    return;
  }
  if (leave_source_) {
    // The last file drag left and another came at once: the page hears the leave first.
    cancel_leave();
    if (entered_) tell("leave");
  }
  end_drag();
  drag_ = GDK_DRAG_CONTEXT(g_object_ref(context));
  hand_to_view(false);
  vel::log::get("velmora_lib")->debug("file drag over the window");
}

void FileDrop::hand_to_view(bool on) {
  if (on != view_blocked_) return;
  for (const gulong handler : view_handlers_) {
    if (on)
      g_signal_handler_unblock(view_, handler);
    else
      g_signal_handler_block(view_, handler);
  }
  view_blocked_ = !on;
}

void FileDrop::tell(std::string_view type, const std::vector<std::string>& paths) {
  tell_page_(vel::dispatch::drag_event_payload(type, paths));
}

void FileDrop::cancel_leave() {
  if (leave_source_) g_source_remove(leave_source_);
  leave_source_ = 0;
}

void FileDrop::end_drag() {
  if (drag_) g_object_unref(drag_);
  drag_ = nullptr;
  entered_ = false;
  dropping_ = false;
}

}  // namespace velmora
