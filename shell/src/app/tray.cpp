#include "tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <gtk/gtk.h>

namespace velmora {
namespace {

constexpr char kShowLabel[] = "显示 Velmora";
constexpr char kQuitLabel[] = "退出";

}  // namespace

struct Tray::Impl {
  TrayActions actions;
  AppIndicator* indicator = nullptr;

  static void on_item(GtkMenuItem* item, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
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
      if (!first) first = w;
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    // Where the tray host supports it, a middle click on the icon shows the window.
    app_indicator_set_secondary_activate_target(indicator, first);
  }
};

Tray::Tray(TrayActions actions) : impl_(std::make_unique<Impl>()) {
  impl_->actions = std::move(actions);
  // No icon of our own yet: the tray is built without an image.
  impl_->indicator = app_indicator_new("main-tray", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(impl_->indicator, "Velmora");
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  impl_->set_menu({{"show", kShowLabel}, {"quit", kQuitLabel}});
}

Tray::~Tray() {
  if (impl_->indicator) g_object_unref(impl_->indicator);
}

std::expected<void, std::string> Tray::update_island(const vel::commands::IslandTrayUpdate& update) {
  impl_->set_menu({{"show", kShowLabel},
                   {"island-running", update.running_label},
                   {"island-pending", update.pending_label},
                   {"quit", kQuitLabel}});
  app_indicator_set_title(impl_->indicator, update.tooltip.c_str());  // the hosts show it as the tooltip
  return {};
}

}  // namespace velmora
