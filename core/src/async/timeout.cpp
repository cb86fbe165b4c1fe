#include "vel/async/timeout.hpp"

#include <boost/asio/io_context.hpp>

namespace vel::async::detail {

namespace asio = boost::asio;

asio::any_io_executor make_race_strand(const asio::any_io_executor& ex) {
  using IoExecutor = asio::io_context::executor_type;
  // A caller already on a strand over the io_context keeps it: the race is serialised with the
  // caller, which waits for it anyway.
  if (const auto* strand = ex.target<asio::strand<IoExecutor>>()) return *strand;
  // A strand over the plain io_context executor fits inside the any_io_executor that carries it;
  // a strand over a type-erased executor is kept on the heap behind a reference count that is
  // copied with every resumption. Same serialisation, less traffic.
  if (const auto* io = ex.target<IoExecutor>()) return asio::make_strand(*io);
  return asio::make_strand(ex);
}

}  // namespace vel::async::detail
