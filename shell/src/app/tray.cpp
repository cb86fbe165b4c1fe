/*
 * Shows the tray icon through AppIndicator and turns menu clicks into calls of the owner's
 * TrayActions. The constructor writes the icon file, names it to the indicator and sets a two-item
 * menu; update_island later swaps in a four-item one. Both menus come from Impl::set_menu, whose
 * items carry a string id that on_item maps to an action. tray_host_present stands apart and asks
 * the session bus whether anything would display an icon.
 */
#include "tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <gtk/gtk.h>

#include <filesystem>

#include "vel/client/log.hpp"

namespace velmora {
namespace {

constexpr char kShowLabel[] = "显示 Velmora";
constexpr char kQuitLabel[] = "退出";
// Serves both as the file's name without .png and as the name the indicator looks up in its theme
// path, so the two must stay equal.
constexpr char kIconName[] = "velmora-tray";

// Writes the icon as <dir>/velmora-tray.png; the reason when it cannot.
std::expected<void, std::string> write_icon(const TrayOptions& o) {
  std::error_code ec;
  std::filesystem::create_directories(o.icon_dir, ec);
  if (ec) return std::unexpected("create " + o.icon_dir + ": " + ec.message());
  const int n = o.icon_size;
  // The pixbuf borrows the caller's pixels without copying or freeing them, so they must stay
  // valid until the save below is done. A row is n * 4 bytes: 128 for an icon 32 pixels wide.
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_data(o.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, n, n, n * 4, nullptr, nullptr);
  GError* error = nullptr;
  const std::string path = o.icon_dir + "/" + kIconName + ".png";
  const bool saved = gdk_pixbuf_save(icon, path.c_str(), "png", &error, nullptr);
  g_object_unref(icon);
  if (saved) return {};
  // The text is copied out before g_clear_error frees the error that holds it.
  std::string reason = error ? error->message : "cannot write " + path;
  g_clear_error(&error);
  return std::unexpected(reason);
}

}  // namespace

std::expected<void, std::string> tray_host_present() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string reason = std::string("no session bus: ") + (error ? error->message : "unknown");
    g_clear_error(&error);
    return std::unexpected(reason);
  }
  // Asks the bus daemon itself whether the watcher's name has an owner, which does not start one.
  // The call blocks the caller for at most 2000 ms.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  // Gives back only our reference; the session connection is shared within the process.
  g_object_unref(bus);
  if (!reply) {
    std::string reason = std::string("session bus: ") + (error ? error->message : "no answer");
    g_clear_error(&error);
    return std::unexpected(reason);
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  // The bus answered, but nobody owns the name: this is reported as an error like the two failures
  // above, with its own reason.
  if (!owned) return std::unexpected(std::string("no StatusNotifier host on the session bus"));
  return {};
}

// Menu items keep a raw pointer to this object as their signal data, so it lives behind a
// unique_ptr and its address stays fixed.
struct Tray::Impl {
  TrayActions actions;
  AppIndicator* indicator = nullptr;

  static void on_item(GtkMenuItem* item, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // The id, not the label, picks the action, so labels can change or be translated freely. An id
    // without a branch here does nothing.
    const std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velmora-id"));
    if (id == "show") {
      impl->actions.show();
    } else if (id == "island-running") {
      impl->actions.island_open("running");
    } else if (id == "island-pending") {
      impl->actions.island_open("pending");
    } else if (id == "quit") {
      impl->actions.quit();
    }
  }

  GtkWidget* item(const char* id, const std::string& label) {
    GtkWidget* w = gtk_menu_item_new_with_label(label.c_str());
    // The item owns a copy of the id, freed along with the widget, so the caller's string need not
    // outlive the call.
    g_object_set_data_full(G_OBJECT(w), "velmora-id", g_strdup(id), g_free);
    g_signal_connect(w, "activate", G_CALLBACK(&Impl::on_item), this);
    return w;
  }

  // A whole new menu; the indicator drops the old one.
  void set_menu(std::initializer_list<std::pair<const char*, std::string>> items) {
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* first = nullptr;
    for (const auto& [id, label] : items) {
      GtkWidget* w = item(id, label);
      // The first entry becomes the middle-click target, so callers must put show first.
      if (!first) first = w;
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    // Where the tray host supports it, a middle click on the icon shows the window.
    app_indicator_set_secondary_activate_target(indicator, first);
  }
};

Tray::Tray(TrayActions actions, TrayOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->actions = std::move(actions);
  // Starts with an empty icon name; the real one is set below once the PNG is on disk.
  impl_->indicator = app_indicator_new("main-tray", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (options.icon_rgba) {
    if (auto written = write_icon(options); written) {
      // The folder is set first, so that the name on the next line can be found in it.
      app_indicator_set_icon_theme_path(impl_->indicator, options.icon_dir.c_str());
      app_indicator_set_icon_full(impl_->indicator, kIconName, "Velmora");
    } else {
      // A failed write costs only the picture: the indicator still becomes active and gets its
      // menu.
      vel::log::get("velmora_lib")->warn("tray icon image not written error={}", written.error());
    }
  }
  app_indicator_set_title(impl_->indicator, "Velmora");
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  impl_->set_menu({{"show", kShowLabel}, {"quit", kQuitLabel}});
}

Tray::~Tray() {
  if (impl_->indicator) g_object_unref(impl_->indicator);
}

std::expected<void, std::string> Tray::update_island(const vel::commands::IslandTrayUpdate& update) {
  // The labels arrive as finished text from the page's update, and each update rebuilds all four
  // items.
  impl_->set_menu({{"show", kShowLabel},
                   {"island-running", update.running_label},
                   {"island-pending", update.pending_label},
                   {"quit", kQuitLabel}});
  app_indicator_set_title(impl_->indicator, update.tooltip.c_str());  // the hosts show it as the tooltip
  return {};
}

}  // namespace velmora
