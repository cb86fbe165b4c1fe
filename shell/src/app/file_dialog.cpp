#include "file_dialog.hpp"

#include <gtk/gtk.h>

#include <sstream>

#include "vel/client/log.hpp"

namespace velmora {
namespace {

struct Pending {
  std::function<void(vel::commands::ShellHandle::PickedFiles)> done;
  std::optional<std::string> scripted_answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      paths.emplace_back(static_cast<const char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->done(std::move(paths));
  delete pending;
}

// The scripted answer of a test run: select the files, then press "Open" (or "Cancel"). The
// chooser loads a folder and applies a selection asynchronously, so it is asked again on the
// next tick until it holds every file (a few seconds at most).
gboolean answer_by_script(gpointer data) {
  auto* dialog = static_cast<GtkDialog*>(data);
  auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(dialog), "velmora-pending"));
  const std::string answer = *pending->scripted_answer;
  if (answer.empty()) {
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }
  std::istringstream lines(answer);
  guint wanted = 0;
  for (std::string path; std::getline(lines, path);) {
    if (path.empty()) continue;
    ++wanted;
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
  }
  GSList* selected = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  const guint have = g_slist_length(selected);
  g_slist_free_full(selected, g_free);
  auto* tries = static_cast<int*>(g_object_get_data(G_OBJECT(dialog), "velmora-tries"));
  if (have < wanted && ++*tries < 50) return G_SOURCE_CONTINUE;
  gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  return G_SOURCE_REMOVE;
}

void on_map(GtkWidget* dialog, gpointer) {
  vel::log::get("velmora_lib")->info("file dialog shown");
  auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(dialog), "velmora-pending"));
  // The chooser fills its folder view after it is mapped; answer once that has settled.
  if (pending->scripted_answer) {
    g_object_set_data_full(G_OBJECT(dialog), "velmora-tries", new int(0), [](gpointer p) { delete static_cast<int*>(p); });
    g_timeout_add(200, &answer_by_script, dialog);
  }
}

}  // namespace

void show_attach_dialog(std::function<void(vel::commands::ShellHandle::PickedFiles)> done,
                        const FileDialogOptions& options) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Attach files", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // Every file, with or without an extension.
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "All Files");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);

  if (options.scripted_answer && !options.scripted_answer->empty()) {
    // A test's files all lie in one folder: open the dialog there, so that selecting them
    // adds to one selection instead of moving from folder to folder.
    const std::string first = options.scripted_answer->substr(0, options.scripted_answer->find('\n'));
    gchar* folder = g_path_get_dirname(first.c_str());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder);
    g_free(folder);
  }
  auto* pending = new Pending{std::move(done), options.scripted_answer};
  g_object_set_data(G_OBJECT(dialog), "velmora-pending", pending);
  g_signal_connect(dialog, "response", G_CALLBACK(&on_response), pending);
  g_signal_connect(dialog, "map", G_CALLBACK(&on_map), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace velmora
