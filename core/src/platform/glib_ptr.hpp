#pragma once

// Owning pointers for the GLib values the platform stand-ins hold: an error, a GObject, a
// variant, a g_malloc'd text.

#include <memory>

#include <glib-object.h>

namespace vel::platform::detail {

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};
using TextPtr = std::unique_ptr<gchar, GFree>;

}  // namespace vel::platform::detail
